#include "records/field.h"

#include <cmath>

namespace records {

namespace {

// OLE Automation dates count days from 30 December 1899; the fraction is the
// time of day, taken as an absolute value for days before the epoch.
const QDate OleEpoch(1899, 12, 30);
constexpr qint64 MsecsPerDay = 86400000;
// 1 January 100 .. 31 December 9999, the range OLE dates are defined for.
constexpr double OleMin = -657434.0;
constexpr double OleMax = 2958466.0;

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
    if (days == 0 || !std::isfinite(days) || days <= OleMin || days >= OleMax)
        return {};
    double whole = std::trunc(days);
    qint64 msecs = std::llround(std::fabs(days - whole) * double(MsecsPerDay));
    QDate date = OleEpoch.addDays(qint64(whole));
    if (msecs >= MsecsPerDay) {
        msecs -= MsecsPerDay;
        date = date.addDays(1);
    }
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
