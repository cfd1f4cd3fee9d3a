#include "server/oledate.h"

#include "protocol/value.h"

#include <cmath>

namespace server {

namespace {

const QDate oleEpoch(1899, 12, 30);
// 1 January 100 and the day after 31 December 9999: the range OLE dates are
// defined for. A day count outside it is refused before it becomes an
// integer, which it may not even fit.
constexpr double OleFirstDay = -657434.0;
constexpr double OleEndDay = 2958466.0;

} // namespace

std::optional<QDate> dateFromOle(double days)
{
    if (!std::isfinite(days) || days == 0 || days < OleFirstDay || days >= OleEndDay)
        return std::nullopt;
    const QDate date = oleEpoch.addDays(qint64(std::floor(days)));
    if (!date.isValid() || date.year() < 100 || date.year() > 9999)
        return std::nullopt;
    return date;
}

double oleFromDate(QDate date)
{
    return date.isValid() ? double(oleEpoch.daysTo(date)) : 0.0;
}

bool oleDaysOf(const QVariant &value, double *days)
{
    if (value.metaType() == QMetaType::fromType<protocol::OleDate>()) {
        *days = value.value<protocol::OleDate>().days;
        return true;
    }
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        *days = value.toDouble();
        return true;
    default:
        return false;
    }
}

QDate sqlDate(const QVariant &value)
{
    if (value.isNull())
        return QDate();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().date();
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

} // namespace server
