#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// Schema version 2: every money and quantity column (server/decimal.h)
// turns from DOUBLE PRECISION into BIGINT units of its scale. Each stored
// double is rounded by unitsFromDouble(), so a value reads as it displayed
// before. PostgreSQL changes the columns' type in place; SQLite, which
// cannot, rebuilds the six tables under their own definitions with the
// type changed (its caller runs this with foreign keys off, as SQLite asks
// for a rebuild, and checks them afterwards). A stored value that is not
// finite or has more than 15 digits stops the conversion with *error naming
// the table, the row's key and the column; the caller's transaction then
// rolls everything back. Runs inside the caller's transaction.
bool storeAmountsAsUnits(DbConnection &connection, QString *error);

} // namespace server
