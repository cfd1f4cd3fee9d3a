/*
 * Turns a number into display text by a pattern. formatNumber() splits the pattern into sections,
 * picks one by the sign of the rounded value, and has it parsed into a Section and rendered.
 * Rendering sees only the magnitude, so a minus sign is added just where the positive section
 * stands in for a missing negative one. Nothing is kept between calls.
 */
#include "internal/numberformat.h"

#include "internal/valuetext.h"

#include <QStringList>

#include <cmath>

namespace records::internal {

namespace {

// For "#,##0.0#" this holds minInteger 1, grouping on, minDecimals 1 and maxDecimals 2.
struct Section
{
    QString prefix;
    QString suffix;
    int minInteger = 0;
    bool grouping = false;
    int minDecimals = 0;
    int maxDecimals = 0;
};

bool isPlaceholder(QChar c)
{
    return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',')
        || c == QLatin1Char('.');
}

// Quotes stay in the text for parseSection() to remove. The result has at least one entry, and
// empty sections are kept, so "0;;0.0" gives three.
QStringList splitSections(const QString &pattern)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (const QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            current += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            current += c;
        } else if (c == QLatin1Char(';')) {
            sections.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    sections.append(current);
    return sections;
}

// Goes from prefix to number to suffix and not back: once the suffix has begun, '0' or '#' is
// literal. '.' and ',' start the number too, so in a prefix they need quotes.
Section parseSection(const QString &text)
{
    Section s;
    enum { Prefix, Number, Suffix } part = Prefix;
    bool afterPoint = false;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (part == Prefix ? s.prefix : s.suffix) += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            if (part == Number)
                part = Suffix;
            quote = c;
            continue;
        }
        if (part != Suffix && isPlaceholder(c)) {
            part = Number;
            if (c == QLatin1Char('.')) {
                afterPoint = true;
            } else if (c == QLatin1Char(',')) {
                if (!afterPoint)
                    s.grouping = true;
            } else if (afterPoint) {
                ++s.maxDecimals;
                // A '0' also fixes the decimals before it: ".#0" shows at least two.
                if (c == QLatin1Char('0'))
                    s.minDecimals = s.maxDecimals;
            } else if (c == QLatin1Char('0')) {
                ++s.minInteger;
            }
            continue;
        }
        if (part == Number)
            part = Suffix;
        (part == Prefix ? s.prefix : s.suffix) += c;
    }
    return s;
}

QString render(double magnitude, const Section &s, const QLocale &locale)
{
    QString digits = QString::number(magnitude, 'f', s.maxDecimals);
    QString integer = digits;
    QString fraction;
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        integer = digits.left(point);
        fraction = digits.mid(point + 1);
    }
    // 1.5 under "0.00##" comes as "1.5000" and is cut back to "1.50".
    while (fraction.size() > s.minDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    while (integer.size() > 1 && integer.startsWith(QLatin1Char('0')))
        integer.remove(0, 1);
    // Under "#.00", 0.5 becomes ".50".
    if (integer == QLatin1String("0") && s.minInteger == 0)
        integer.clear();
    while (integer.size() < s.minInteger)
        integer.prepend(QLatin1Char('0'));
    if (s.grouping && integer.size() > 3) {
        const QString group = locale.groupSeparator();
        // Goes from right to left so that the positions still to come stay valid: 1234567 is split
        // at 4, then at 1.
        for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
            integer.insert(i, group);
    }
    QString out = s.prefix + integer;
    if (!fraction.isEmpty())
        out += locale.decimalPoint() + fraction;
    return out + s.suffix;
}

} // namespace

QString formatNumber(double value, const QString &pattern, const QLocale &locale)
{
    if (pattern.isEmpty() || !std::isfinite(value))
        return generalNumberText(value, locale);
    const QStringList parts = splitSections(pattern);
    const Section positive = parseSection(parts.at(0));
    const double magnitude = std::fabs(value);

    // Zero is decided after rounding, so -0.001 with two decimals is "0,00".
    const bool roundsToZero =
        QString::number(magnitude, 'f', positive.maxDecimals).count(QLatin1Char('0'))
            + (positive.maxDecimals > 0 ? 1 : 0)
        == QString::number(magnitude, 'f', positive.maxDecimals).size();
    // Holds when all but the point are zeros: "0.00" has three, and one more makes its size of 4.
    // The positive section's decimals decide this for negative values too.
    if (roundsToZero) {
        // Renders 0, not the magnitude, as the zero section may have more decimals: 0.4 under
        // "0;;0.0" gives "0.0".
        if (parts.size() >= 3 && !parts.at(2).isEmpty())
            return render(0, parseSection(parts.at(2)), locale);
        return render(0, positive, locale);
    }
    if (value < 0) {
        if (parts.size() >= 2 && !parts.at(1).isEmpty())
            return render(magnitude, parseSection(parts.at(1)), locale);
        return locale.negativeSign() + render(magnitude, positive, locale);
    }
    return render(magnitude, positive, locale);
}

} // namespace records::internal
