/*
 * Converts numbers and date-times to and from text. Parsing takes either decimal separator and
 * day-first or ISO dates; what it cannot read comes back as nullopt or an invalid QDateTime, not
 * as a default value.
 */
#include "internal/valuetext.h"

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
        // "1.234,56" has its comma last, so the dot goes and the result is 1234.56; "1,234.56"
        // gives the same through the other branch.
        if (comma > dot) {
            s.remove(QLatin1Char('.'));
            s.replace(QLatin1Char(','), QLatin1Char('.'));
        } else {
            s.remove(QLatin1Char(','));
        }
    } else if (comma >= 0) {
        // A lone separator counts as the decimal one, so "1,234" is 1.234; "1,234,567" is refused
        // rather than guessed at.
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
    // Negative zero compares equal to 0 and so loses its sign here.
    if (value == 0)
        return QStringLiteral("0");
    // Fifteen digits hide binary rounding: 0.1 + 0.2 shows as 0.3. From 1e15 up the 'g' form uses
    // an exponent.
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
    // Dates and times are parsed apart and joined as UTC: a wall-clock value
    // must not be refused for falling into a daylight-saving gap.
    const QString s = text.trimmed();
    if (s.isEmpty())
        return {};
    const auto join = [](QDate date, QTime time) {
        return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
    };
    const qsizetype isoSplit = s.indexOf(QLatin1Char('T'));
    // Once a T splits the text there is no second try: a bad half makes the whole value invalid.
    if (isoSplit > 0)
        return join(QDate::fromString(s.left(isoSplit), Qt::ISODate),
                    QTime::fromString(s.mid(isoSplit + 1), Qt::ISODateWithMs));
    const qsizetype blank = s.indexOf(QLatin1Char(' '));
    const QString datePart = blank < 0 ? s : s.left(blank);
    const QString timePart = blank < 0 ? QString() : s.mid(blank + 1).trimmed();
    QDate date;
    // Day comes before month: "5/3/2024" fails the first format and is read by the second as 5
    // March.
    for (const char *format : {"dd/MM/yyyy", "d/M/yyyy"}) {
        date = QDate::fromString(datePart, QString::fromLatin1(format));
        if (date.isValid())
            break;
    }
    if (!date.isValid() && blank < 0)
        date = QDate::fromString(datePart, Qt::ISODate);
    if (timePart.isEmpty())
        return join(date, QTime(0, 0));
    for (const char *format : {"HH:mm:ss", "HH:mm", "H:mm:ss", "H:mm"}) {
        const QTime time = QTime::fromString(timePart, QString::fromLatin1(format));
        if (time.isValid())
            return join(date, time);
    }
    // Text after the date that is no time refuses the whole value instead of being dropped.
    return {};
}

} // namespace records::internal
