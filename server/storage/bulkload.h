#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// Readies `connection` for a load of many rows in a row (imports): on
// SQLite a page cache large enough for the indexes they touch all over the
// tables; PostgreSQL keeps its own. On failure `error` says why and the
// connection is as it was.
bool prepareBulkLoad(DbConnection &connection, QString *error);

} // namespace server
