#pragma once

#include "host/export.h"

#include <QFont>
#include <QString>

namespace host {

// A font given as the platform gives it: `height` negative is the character
// height in pixels (-11 -> 11 pixels), positive a cell height taken the same
// way here. "MS Sans Serif" and the other Windows faces are substituted by a
// sans family that Debian has ("Liberation Sans", else "DejaVu Sans"), set up
// once for the whole application. `symbol` asks for the symbol character set; with no symbol
// face installed the text is drawn in the substituted family.
QTR_HOST_EXPORT QFont makeFont(const QString &family, int height, bool bold = false,
                               bool symbol = false);

// The default font of the host's windows: "MS Sans Serif", height -11.
QTR_HOST_EXPORT QFont defaultFont();

// Installs the face substitutions; called by makeFont, idempotent.
QTR_HOST_EXPORT void installFontSubstitutions();

} // namespace host
