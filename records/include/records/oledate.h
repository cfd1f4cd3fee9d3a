#pragma once

#include "records/export.h"

#include <QDate>
#include <QDateTime>

namespace records {

// A date as it travels between client and server: an OLE Automation date,
// days since 30 December 1899, the fraction being the time of day; 0 means
// no date. The one conversion of the system (client, server, record sets
// and date editor alike), with OLE Automation's own rule for the edges:
// - the whole part is the day and the fraction, whatever its sign, the time
//   of that day: -1.25 is 29 December 1899 06:00, -0.5 is 30 December 1899
//   12:00 (the day is truncated towards zero, never floored);
// - the time is rounded to the millisecond first, so a fraction within half
//   a millisecond of midnight is the next day at 00:00;
// - the dates are those of 1 January 100 to 31 December 9999: a day count
//   whose whole part is outside -657434 .. 2958465, or that rounds past the
//   last millisecond of 9999, is no date, as are NaN and the infinities.
struct OleDate
{
    double days = 0;
};

QTR_RECORDS_EXPORT QDateTime fromOleDate(double days); // invalid when no date; UTC, a wall-clock value
QTR_RECORDS_EXPORT QDate oleDateToDate(double days);   // the day of fromOleDate(); invalid when no date
QTR_RECORDS_EXPORT double toOleDate(const QDateTime &value); // 0 for an invalid value
QTR_RECORDS_EXPORT double toOleDate(QDate date);             // 0 for an invalid date

} // namespace records
