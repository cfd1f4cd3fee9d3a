#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// Settles the open row `number` of the discrepancy register (table
// DIVERGENCIA) by `who`, with `note` (at most 200 characters, no control
// character). False with *why, in English for the administrator, when the
// note is refused, the row does not exist or is settled already, or the
// database fails; nothing changes then.
bool settleDiscrepancy(DbConnection &connection, qint64 number, const QString &who, const QString &note, QString *why);

} // namespace server
