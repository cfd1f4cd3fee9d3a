#pragma once

#include "server/database.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace server {

// One step of the schema. Statements use unquoted identifiers (PostgreSQL
// folds them to lower case), so the same SQL runs on both databases; the few
// words that differ are the placeholders {ID} (a generated key column) and
// {BIGINT}.
struct Migration
{
    int version;
    QString description;
    QStringList statements;
    // What SQL text alone cannot do, run after the statements in the same
    // transaction; false with *error rolls the migration back.
    std::function<bool(DbConnection &, QString *)> step = {};
    // SQLite: the step rebuilds tables, so foreign keys are off around the
    // transaction (SQLite cannot switch them inside one) and every key is
    // checked before it commits.
    bool rebuildsTables = false;
};

const QList<Migration> &migrations();
int latestSchemaVersion();

// The schema version the database holds: 0 for an empty database, -1 (with
// *error) when it cannot be read.
int schemaVersion(DbConnection &connection, QString *error);

// Applies every migration newer than the database, each in a transaction of
// its own, and records it. A database newer than this program is refused
// untouched. On failure the migrations applied so far stay, the failing one
// is rolled back.
bool migrate(DbConnection &connection, int *fromVersion, int *toVersion, QString *error);
// The same, up to `version` only: a database as an older program left it.
bool migrateTo(DbConnection &connection, int version, int *fromVersion, int *toVersion, QString *error);

// For serving: the database must be at exactly this program's version.
bool requireCurrentSchema(DbConnection &connection, QString *error);

} // namespace server
