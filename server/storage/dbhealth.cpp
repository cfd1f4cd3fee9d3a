/*
 * Runs one small query and turns the outcome into a verdict with a sentence for people. The
 * overload that takes settings opens a connection for the length of the check and hands it to the
 * other, which works on a connection the caller already has. On PostgreSQL a server that answers
 * but is in recovery still counts as unhealthy.
 */
#include "server/dbhealth.h"

#include "server/database.h"

#include <QSqlQuery>

namespace server {

DatabaseHealth checkDatabaseHealth(DbConnection &connection, bool nameIt)
{
    QSqlQuery query(connection.db());
    if (!connection.isPostgres()) {
        // Counting the schema's rows makes SQLite read the database file, which a constant SELECT
        // would not.
        if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !query.next())
            return {false, QStringLiteral("the SQLite database does not answer: %1").arg(describe(query.lastError()))};
        return {true, nameIt ? QStringLiteral("the SQLite database %1 answers").arg(connection.db().databaseName())
                             : QStringLiteral("the SQLite database answers")};
    }
    // The address the connection reached: of several hosts, the one it took.
    if (!query.exec(QStringLiteral("SELECT pg_is_in_recovery(), COALESCE(host(inet_server_addr()), 'local'), "
                                   "COALESCE(inet_server_port(), 0)"))
        || !query.next())
        return {false, QStringLiteral("the PostgreSQL database does not answer: %1").arg(describe(query.lastError()))};
    // Over a Unix socket both server functions give null, and this becomes " at local:0".
    const QString where = nameIt ? QStringLiteral(" at %1:%2").arg(query.value(1).toString()).arg(query.value(2).toInt())
                                 : QString();
    if (query.value(0).toBool())
        return {false, QStringLiteral("the PostgreSQL database%1 is a standby in recovery: it takes no writes").arg(where)};
    return {true, QStringLiteral("the PostgreSQL database%1 is the primary and takes writes").arg(where)};
}

DatabaseHealth checkDatabaseHealth(const DatabaseSettings &settings)
{
    QString error;
    // The 10000 ms apply only when the settings give no positive statement timeout, and only on
    // PostgreSQL.
    auto connection = DbConnection::open(settings, QStringLiteral("health"), 10000, &error);
    if (!connection)
        return {false, error};
    return checkDatabaseHealth(*connection, true);
}

} // namespace server
