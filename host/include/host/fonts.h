#pragma once

#include "host/export.h"

#include <QFont>
#include <QString>

namespace host {

// A font given as the platform gives it: `height` negative is the character
// height in pixels (-11 -> 11 pixels), positive a cell height taken the same
// way here. "MS Sans Serif" and the other Windows faces are substituted by a
// sans family that Debian has ("Liberation Sans", else "DejaVu Sans"), set up
// once for the whole application. `symbol` asks for the symbol character set: the font
// is then a symbol font (isSymbolFont), whatever `family` says.
QTR_HOST_EXPORT QFont makeFont(const QString &family, int height, bool bold = false,
                               bool symbol = false);

// The symbol character set. Windows draws a font asked for in it with a
// symbol face, whose single-byte codes stand for pictograms instead of
// letters; a caption "4" in it shows a check mark. Here a symbol font is
// one of the family symbolFamily(), which is drawn in "DejaVu Sans" (a face
// that has the pictograms), and whoever draws a text in it shows
// symbolText(text) instead of the text itself.
QTR_HOST_EXPORT QString symbolFamily();
QTR_HOST_EXPORT bool isSymbolFont(const QFont &font);
// `text` as a symbol face shows it, in Unicode: "4" becomes the heavy check
// mark U+2714. Codes without a pictogram of their own here stay as they are.
QTR_HOST_EXPORT QString symbolText(const QString &text);

// The default font of the host's windows: "MS Sans Serif", height -11.
QTR_HOST_EXPORT QFont defaultFont();

// Installs the face substitutions; called by makeFont, idempotent.
QTR_HOST_EXPORT void installFontSubstitutions();

} // namespace host
