#pragma once

#include <QtCore/qglobal.h>

// The module is built with hidden visibility: only what carries this mark
// (the entry point and the module variables) is visible to the host.
#define QTR_MODULE_EXPORT Q_DECL_EXPORT
