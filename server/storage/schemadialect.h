#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// What a schema change writes differently for each database; the
// migrations are written once around these.

// A migration's statement for the connection's database: "{ID}" becomes its
// auto-numbered key column, "{BIGINT}" its 64-bit integer.
QString schemaStatement(const DbConnection &connection, QString sql);

// Whether a migration that rebuilds tables runs with foreign keys off and
// checks them before it commits: SQLite, which rebuilds a table by copying
// it and can switch its keys only outside a transaction. PostgreSQL alters
// its tables in place with the keys on.
bool rebuildsWithForeignKeysOff(const DbConnection &connection);

// Whether a column's type is changed in place (ALTER COLUMN ... TYPE, as
// PostgreSQL does); otherwise the table is rebuilt with the new type.
bool altersColumnTypes(const DbConnection &connection);

} // namespace server
