#include "records/mask.h"

#include <QList>

namespace records {

namespace {

enum class Case { Keep, Upper, Lower };

struct Position
{
    QChar literal;        // set for a literal
    char accepts = 0;     // the mask character, for an input position
    Case letterCase = Case::Keep;
};

bool accepts(char kind, QChar c)
{
    switch (kind) {
    case 'A': case 'a': return c.isLetter();
    case 'N': case 'n': return c.isLetterOrNumber();
    case 'X': case 'x': return !c.isNull();
    case '9': case '0': return c.isDigit();
    case 'D': case 'd': return c.isDigit() && c != QLatin1Char('0');
    case '#': return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-');
    case 'H': case 'h': return c.isDigit() || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
    case 'B': case 'b': return c == QLatin1Char('0') || c == QLatin1Char('1');
    default: return false;
    }
}

QList<Position> parseMask(const QString &mask)
{
    // ";c" at the end names the blank character, which a display does not use.
    QString body = mask;
    const qsizetype semicolon = body.lastIndexOf(QLatin1Char(';'));
    if (semicolon >= 0 && semicolon >= body.size() - 2
        && (semicolon == 0 || body.at(semicolon - 1) != QLatin1Char('\\')))
        body.truncate(semicolon);

    static const QString inputChars = QStringLiteral("AaNnXx90Dd#HhBb");
    QList<Position> positions;
    Case letterCase = Case::Keep;
    bool escaped = false;
    for (const QChar c : std::as_const(body)) {
        if (escaped) {
            positions.append({c, 0, letterCase});
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char('>')) {
            letterCase = Case::Upper;
        } else if (c == QLatin1Char('<')) {
            letterCase = Case::Lower;
        } else if (c == QLatin1Char('!')) {
            letterCase = Case::Keep;
        } else if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('{')
                   || c == QLatin1Char('}')) {
            // Reserved in the notation; they show nothing.
        } else if (inputChars.contains(c)) {
            positions.append({QChar(), char(c.unicode()), letterCase});
        } else {
            positions.append({c, 0, letterCase});
        }
    }
    return positions;
}

} // namespace

QString formatThroughMask(const QString &mask, const QString &raw)
{
    if (mask.isEmpty() || raw.isEmpty())
        return raw;
    const QList<Position> positions = parseMask(mask);
    // Each position adds one character to `out` until the raw text runs out.
    QString out;
    out.reserve(positions.size());
    qsizetype next = 0;
    qsizetype lastPlacedEnd = 0; // length of `out` after the last raw character
    bool unfilled = false;       // an input position was left empty
    for (const Position &p : positions) {
        if (p.accepts == 0) {
            out += p.literal;
            continue;
        }
        if (next == raw.size()) {
            unfilled = true;
            break;
        }
        QChar c = raw.at(next++);
        if (!accepts(p.accepts, c))
            return raw;
        if (p.letterCase == Case::Upper)
            c = c.toUpper();
        else if (p.letterCase == Case::Lower)
            c = c.toLower();
        out += c;
        lastPlacedEnd = out.size();
    }
    if (next < raw.size())
        return raw;
    // Literals after the last character show only when the mask is filled.
    if (unfilled)
        out.truncate(lastPlacedEnd);
    return out;
}

} // namespace records
