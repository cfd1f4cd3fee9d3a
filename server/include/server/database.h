#pragma once

#include "server/settings.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <memory>

struct pg_conn;
struct sqlite3;

namespace server {

// One database connection, owned by the thread that opened it (Qt SQL
// connections may not cross threads). SQLite runs in WAL mode with foreign
// keys on and a busy timeout; PostgreSQL with a statement timeout. The
// connection is closed and unregistered when the owner goes.
class DbConnection
{
public:
    // Opens a new uniquely named connection; nullptr and *error on failure
    // (no connection is left registered). `purpose` goes into the name.
    static std::unique_ptr<DbConnection> open(const DatabaseSettings &settings, const QString &purpose,
                                              int defaultStatementTimeoutMs, QString *error);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    QSqlDatabase &db() { return m_db; }
    bool isPostgres() const { return m_postgres; }
    QString name() const { return m_name; }
    // The database's own handle under Qt's driver, for the statements that
    // go through libpq or SQLite's API; nullptr on the other database or
    // when the driver gives none (not open).
    pg_conn *libpq();
    sqlite3 *sqlite();

    // PostgreSQL: whether the server has dropped this connection (a restart,
    // an administrator's pg_terminate_backend) or it is closed. Reads only
    // what the socket already holds: no round trip. Never on SQLite.
    bool lost();
    // When lost, opens the connection again with the same settings (the
    // same QSqlDatabase, so whoever holds this object keeps it); true when
    // the connection is usable. Anything of the old session (temporary
    // tables, prepared statements, an open transaction) is gone. A database
    // that is not back yet (restarting) is tried again for up to
    // `patienceMs`.
    bool restoreIfLost(QString *error, int patienceMs = 0);

private:
    DbConnection(const QString &name, const DatabaseSettings &settings, int defaultStatementTimeoutMs);
    bool connect(QString *error);
    QString m_name;
    bool m_postgres;
    DatabaseSettings m_settings;
    int m_defaultStatementTimeoutMs = 0;
    QSqlDatabase m_db;
};

// SQLite: a warning for the log when the database file may be read or
// written by others than its owner (it holds the operators' password
// hashes); empty when it may not, when it does not exist yet, and on
// PostgreSQL.
QString looseModeWarning(const DatabaseSettings &settings);

// SQLite: a warning for the log when this process runs as root on a database
// (or the folder of one) that belongs to another user, the service's own as
// a rule: what root makes there is root's, and the service cannot open it
// afterwards. Empty otherwise.
QString rootOwnershipWarning(const DatabaseSettings &settings);

// A database error as one line for the log (never shown to clients).
QString describe(const QSqlError &error);

// Write transaction. begin() takes the write lock at once on SQLite (BEGIN
// IMMEDIATE), so two writers queue instead of failing late; PostgreSQL uses
// row locks inside. A transaction that is neither committed nor rolled back
// is rolled back when the guard goes.
class Transaction
{
public:
    explicit Transaction(DbConnection &connection) : m_connection(connection) {}
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool begin(QSqlError *error);
    bool commit(QSqlError *error);
    void rollback();
    bool active() const { return m_active; }

private:
    DbConnection &m_connection;
    bool m_active = false;
};

// A consistent read of several statements: a read-only repeatable-read
// transaction on PostgreSQL, a deferred (snapshot) transaction on SQLite in
// WAL mode. Ended when the guard goes.
class ReadSnapshot
{
public:
    explicit ReadSnapshot(DbConnection &connection) : m_connection(connection) {}
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot &) = delete;
    ReadSnapshot &operator=(const ReadSnapshot &) = delete;

    bool begin(QSqlError *error);

private:
    DbConnection &m_connection;
    bool m_active = false;
};

// A failure worth repeating the whole transaction for: a PostgreSQL deadlock
// or serialization failure, or SQLite still busy after its timeout.
bool isRetryable(const QSqlError &error, bool postgres);
// A unique or primary key violation.
bool isUniqueViolation(const QSqlError &error, bool postgres);

} // namespace server
