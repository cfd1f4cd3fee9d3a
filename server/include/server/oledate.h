#pragma once

#include <QDate>
#include <QVariant>

#include <optional>

namespace server {

// OLE Automation dates at the wire, QDate in the database, converted by the
// records library's one rule (records/oledate.h); the time of day is
// dropped (every date of this system is a calendar date).
std::optional<QDate> dateFromOle(double days);   // nothing where records::oleDateToDate() has no date
double oleFromDate(QDate date);                  // 0 for an invalid date

// A date argument: a protocol::OleDate or a plain number (OLE dates are
// numbers). False when the value is of another kind; *days then untouched.
bool oleDaysOf(const QVariant &value, double *days);

// A DATE column as the drivers give it back: QDate (PostgreSQL) or ISO text
// (SQLite). Invalid for null or anything unreadable.
QDate sqlDate(const QVariant &value);

} // namespace server
