#pragma once

#include "server/database.h"

#include <QList>
#include <QString>

namespace server {

// What a migration's step is written with.

// Runs one statement; false with *error naming its start and the
// database's reason.
bool runStatement(DbConnection &c, const QString &sql, QString *error);

// What one table's definition changes into: each pattern (a regular
// expression, case-insensitive) must match exactly once, or the table is
// not the one the migration knows.
struct Rewrite
{
    QString pattern, with;
};

// SQLite's way to drop or change a table constraint: a new table under the
// old definition rewritten, the rows copied, the old table dropped, the new
// one renamed, its own indexes made again. Columns the rewrite adds take
// their defaults. Runs inside the caller's transaction, with foreign keys
// off (Migration::rebuildsTables).
bool rebuildSqlite(DbConnection &c, const QString &table, const QList<Rewrite> &rewrites, QString *error);

} // namespace server
