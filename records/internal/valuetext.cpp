/*
 * Turns typed text into numbers and dates, and values back into text for display. Both parsers
 * trim the input, try the accepted forms in a fixed order and report failure by an empty or
 * invalid result rather than an exception. parseDateTime accepts both forms that dateTimeText
 * writes.
 */
#include "records/internal/valuetext.h"

#include <QLocale>

#include <cmath>

namespace records::internal {

std::optional<double> parseNumber(const QString &text)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    // Whichever of ',' and '.' comes last is the decimal separator; the
    // other one can only be grouping.
    const qsizetype comma = s.lastIndexOf(QLatin1Char(','));
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    if (comma >= 0 && dot >= 0) {
        if (comma > dot) {
            s.remove(QLatin1Char('.'));
            s.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            s.remove(QLatin1Char(','));
        }
    } else if (comma >= 0) {
        // A single comma is a decimal separator, so "1,234" reads as 1.234. Several of them, as in
        // "1,234,567", are refused.
        if (s.count(QLatin1Char(',')) > 1)
            return std::nullopt;
        s.replace(QLatin1Char(','), QLatin1Char('.'));
    } else if (dot >= 0 && s.count(QLatin1Char('.')) > 1) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(s, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString generalNumberText(double value, const QLocale &locale)
{
    // Negative zero also lands here and shows no sign.
    if (value == 0)
        return QStringLiteral("0");
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 gives "0.3". From 1e15 up the text
    // takes an exponent.
    QString s = QString::number(value, 'g', 15);
    const QString point = locale.decimalPoint();
    if (point != QLatin1String("."))
        s.replace(QLatin1Char('.'), point);
    return s;
}

QString dateTimeText(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    QString s = value.date().toString(u"dd/MM/yyyy");
    if (value.time().msecsSinceStartOfDay() != 0)
        s += value.time().toString(u" HH:mm:ss");
    return s;
}

QDateTime parseDateTime(const QString &text)
{
    const QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    static const char *const formats[] = {
        "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy",
        "d/M/yyyy H:mm:ss",    "d/M/yyyy H:mm",    "d/M/yyyy",
    };
    // The first format that fits wins, day before month: "03/04/2024" is 3 April.
    for (const char *format : formats) {
        const QString f = QString::fromLatin1(format);
        if (f.contains(QLatin1Char('H'))) {
            const QDateTime dt = QDateTime::fromString(s, f);
            if (dt.isValid())
                return dt;
        } else {
            const QDate d = QDate::fromString(s, f);
            if (d.isValid())
                return QDateTime(d, QTime(0, 0));
        }
    }
    QDateTime iso = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (iso.isValid())
        return iso;
    const QDate isoDate = QDate::fromString(s, Qt::ISODate);
    if (isoDate.isValid())
        return QDateTime(isoDate, QTime(0, 0));
    return {};
}

} // namespace records::internal
