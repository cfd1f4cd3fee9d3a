#include "host/fonts.h"

#include <QStringList>

#include <cstdlib>

namespace host {

namespace {
constexpr int defaultPixels = 11;
// Liberation Sans has Arial's metrics, close to the narrow Windows faces, so
// captions laid out for them fit; DejaVu Sans is the wider fallback.
const QStringList substitutes{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
// fonts-dejavu-core: its Sans has the check marks U+2713 and U+2714.
const QString symbolFace = QStringLiteral("DejaVu Sans");
} // namespace

void installFontSubstitutions()
{
    static const bool installed = [] {
        // The faces the platform's windows name; Qt uses a substitute only
        // when the face itself is missing.
        for (const char *face : {"MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma",
                                 "Arial", "Symbol"})
            QFont::insertSubstitutions(QString::fromLatin1(face), substitutes);
        return true;
    }();
    Q_UNUSED(installed)
}

QFont makeFont(const QString &family, int height, bool bold, bool symbol)
{
    installFontSubstitutions();
    QFont font(family);
    // The name no installed face has marks the character set; the face
    // after it draws the pictograms (Liberation Sans has none).
    if (symbol)
        font.setFamilies({symbolFamily(), symbolFace});
    font.setPixelSize(height == 0 ? defaultPixels : std::abs(height));
    font.setBold(bold);
    return font;
}

QString symbolFamily()
{
    return QStringLiteral("Symbol Charset");
}

bool isSymbolFont(const QFont &font)
{
    return font.families().value(0) == symbolFamily();
}

QString symbolText(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        if (c == QLatin1Char('4'))
            c = QChar(0x2714); // HEAVY CHECK MARK
    }
    return shown;
}

QFont defaultFont()
{
    return makeFont(QStringLiteral("MS Sans Serif"), -11);
}

} // namespace host
