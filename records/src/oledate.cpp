#include "records/oledate.h"

#include <cmath>

namespace records {

namespace {

const QDate OleEpoch(1899, 12, 30);
constexpr qint64 MsecsPerDay = 86400000;
// The whole parts of 1 January 100 and of the day after 31 December 9999.
constexpr double OleFirstDay = -657434.0;
constexpr double OleEndDay = 2958466.0;

} // namespace

double toOleDate(QDate date)
{
    if (!date.isValid())
        return 0;
    return double(OleEpoch.daysTo(date));
}

double toOleDate(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    const double days = double(OleEpoch.daysTo(value.date()));
    const double fraction = double(value.time().msecsSinceStartOfDay()) / double(MsecsPerDay);
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime fromOleDate(double days)
{
    // Checked before the day count becomes an integer, which it may not fit.
    if (days == 0 || !std::isfinite(days) || days <= OleFirstDay - 1 || days >= OleEndDay)
        return {};
    const double whole = std::trunc(days);
    qint64 msecs = std::llround(std::fabs(days - whole) * double(MsecsPerDay));
    QDate date = OleEpoch.addDays(qint64(whole));
    if (msecs >= MsecsPerDay) {
        msecs -= MsecsPerDay;
        date = date.addDays(1);
    }
    if (date.year() > 9999)
        return {};
    // An OLE date is a wall-clock value with no time zone. Held as local time
    // it could fall into a daylight-saving gap (Brazil moved its clocks at
    // midnight) and turn invalid, so it is held as UTC.
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(msecs)), Qt::UTC);
}

QDate oleDateToDate(double days)
{
    return fromOleDate(days).date();
}

} // namespace records
