/*
 * Converts between OLE day numbers, Qt dates and variants, reporting input it cannot convert
 * through an empty optional, false or an invalid date.
 */
#include "server/oledate.h"

#include "protocol/value.h"
#include "records/oledate.h"

namespace server {

std::optional<QDate> dateFromOle(double days)
{
    const QDate date = records::oleDateToDate(days);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

double oleFromDate(QDate date)
{
    return records::toOleDate(date);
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
    // Text is refused even when it holds digits, and *days keeps its old value.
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
    // Ten characters cover the date part of an ISO timestamp: "2025-03-01 10:00:00.123" gives
    // 2025-03-01; other text gives an invalid date.
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

} // namespace server
