#pragma once

// The host's basic components, for windows that use several of them.
#include "host/align.h"
#include "host/colors.h"
#include "host/commandbutton.h"
#include "host/dateeditor.h"
#include "host/edit.h"
#include "host/fonts.h"
#include "host/groupbox.h"
#include "host/image.h"
#include "host/label.h"
#include "host/maskedit.h"
#include "host/panel.h"
#include "host/radiobutton.h"
