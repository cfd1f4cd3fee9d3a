#pragma once

#include <QDate>
#include <QVariant>

#include <optional>

namespace server {

// OLE Automation dates at the wire, QDate in the database. Day numbers are
// days since 30 December 1899; the time-of-day fraction is dropped (every
// date of this system is a calendar date).
std::optional<QDate> dateFromOle(double days);   // nothing for 0, NaN or out of 0100..9999
double oleFromDate(QDate date);                  // 0 for an invalid date

// A date argument: a protocol::OleDate or a plain number (OLE dates are
// numbers). False when the value is of another kind; *days then untouched.
bool oleDaysOf(const QVariant &value, double *days);

// A DATE column as the drivers give it back: QDate (PostgreSQL) or ISO text
// (SQLite). Invalid for null or anything unreadable.
QDate sqlDate(const QVariant &value);

} // namespace server
