/*
 * Opens, sets up and reopens one named Qt connection to SQLite or PostgreSQL, and runs
 * transactions on it. DbConnection::open() checks the settings and fills in the driver's options,
 * then connect() opens the session and applies the session settings. restoreIfLost() goes through
 * the same connect() with the stored settings, so a reopened session is configured like the first.
 * Transaction and ReadSnapshot send their SQL over that connection and roll back in their
 * destructors, so the connection has to outlive them. The free functions turn driver errors and
 * file ownership into messages, or into decisions about retries and duplicates.
 */
#include "server/database.h"

#include "server/pghosts.h"

#include "protocol/fileaccess.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QSqlDriver>

#include <libpq-fe.h>

namespace server {

namespace {

// Qt keeps connections in a process-wide registry by name, and adding a name again replaces the
// earlier one. The atomic counter keeps names distinct even when several threads open connections
// at once.
QAtomicInteger<quint64> connectionCounter;

// The owner's bits are left out, and so are the ReadUser-style flags Qt reports for the current
// user: a file of mode 0600 gives zero against this mask, one of mode 0640 does not.
constexpr QFileDevice::Permissions othersAndGroup =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;

// SQLite creates its file with the umask's mode, and its -wal and -shm files
// with the mode of the database file: made here first, owner only, they all
// stay so.
bool createOwnerOnly(const QString &path, QString *error)
{
    QFile file(path);
    if (file.exists())
        return true;
    // NewOnly fails if another process made the file after the check above. The second exists()
    // accepts that case as success and leaves the mode of that file alone.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && !file.exists()) {
        *error = QStringLiteral("cannot create the database file %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// What keeps this process from a SQLite database, in words that say whose
// files are in the way and what to run; empty when nothing does. SQLite
// itself only says "unable to open database file".
QString sqliteAccessProblem(const QString &path)
{
    const QString user = protocol::processUserName();
    for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        // A file that is missing is no obstacle: the -wal and -shm files come and go, and open()
        // creates the database file itself after this check.
        if (!QFileInfo::exists(file))
            continue;
        const QString why = protocol::fileAccessProblem(file, true);
        if (why.isEmpty())
            continue;
        // The arg() overload with several strings substitutes them in one pass, so a "%2" that
        // happens to be in the path is not replaced in turn.
        return QStringLiteral("cannot open the database %1: %2. It was made by another user (root, when "
                              "\"qtr-server init\" ran without runuser): give it and its -wal and -shm files to "
                              "%3, as root (chown %3: %1 %1-wal %1-shm, for those that exist), or make it again "
                              "as %3 (runuser -u %3 -- qtr-server init ...)")
            .arg(path, why, user);
    }
    // Reached only when no existing file is in the way. This also covers a database that does not
    // exist yet, whose folder must allow its creation.
    const QString folder = QFileInfo(path).absolutePath();
    if (const QString why = protocol::folderAccessProblem(folder); !why.isEmpty())
        return QStringLiteral("cannot open the database %1: its folder %2: %3. SQLite writes its -wal and -shm "
                              "files beside the database: the folder must be writable by %4 "
                              "(install -d -o %4 -g %4 -m 0750 %2, as root)")
            .arg(path, folder, why, user);
    return QString();
}

bool run(QSqlDatabase &db, const QString &sql, QSqlError *error)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        if (error)
            *error = q.lastError();
        return false;
    }
    return true;
}

} // namespace

// Registers nothing with Qt: m_db stays an invalid handle until open() assigns it.
DbConnection::DbConnection(const QString &name, const DatabaseSettings &settings, int defaultStatementTimeoutMs)
    : m_name(name), m_postgres(settings.usesPostgres()), m_settings(settings),
      m_defaultStatementTimeoutMs(defaultStatementTimeoutMs)
{
}

DbConnection::~DbConnection()
{
    // The order matters: removeDatabase() warns and leaves queries unusable while a QSqlDatabase
    // copy still refers to the name, so the member is reset first. Queries made on this connection
    // must be gone by then too.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

// Every failure returns null with *error set, and destroying `c` on the way out takes the name off
// Qt's registry again.
std::unique_ptr<DbConnection> DbConnection::open(const DatabaseSettings &settings, const QString &purpose,
                                                 int defaultStatementTimeoutMs, QString *error)
{
    // The first connection of the process, opened for "health", is named "qtr-health-1".
    const QString name = QStringLiteral("qtr-%1-%2").arg(purpose).arg(++connectionCounter);
    std::unique_ptr<DbConnection> c(new DbConnection(name, settings, defaultStatementTimeoutMs));
    if (settings.usesPostgres()) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            *error = QStringLiteral("the Qt PostgreSQL driver (QPSQL) is not installed");
            return nullptr;
        }
        c->m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const PgHosts hosts = pgHosts(settings.host, settings.port);
        if (!hosts.problem.isEmpty()) {
            *error = QStringLiteral("database/host: %1").arg(hosts.problem);
            return nullptr;
        }
        c->m_db.setHostName(hosts.hosts);
        // With -1 the driver puts no port in the connection string, which leaves the ports to the
        // options added below.
        c->m_db.setPort(hosts.several ? -1 : settings.port);
        c->m_db.setDatabaseName(settings.name);
        c->m_db.setUserName(settings.user);
        c->m_db.setPassword(settings.password);
        QStringList options{QStringLiteral("connect_timeout=10")};
        // Several hosts: one port each, and the primary among them.
        if (hosts.several)
            options << pgHostOptions(hosts, settings.options);
        // The configured options go last: libpq keeps the last value of a repeated keyword, so
        // they can replace the connect_timeout set above.
        if (!settings.options.trimmed().isEmpty())
            options << settings.options.trimmed();
        c->m_db.setConnectOptions(options.join(u';'));
    } else {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
            *error = QStringLiteral("the Qt SQLite driver (QSQLITE) is not installed");
            return nullptr;
        }
        const QFileInfo file(settings.path);
        if (!file.absoluteDir().exists()) {
            *error = QStringLiteral("the folder of the database file %1 does not exist").arg(settings.path);
            return nullptr;
        }
        // This looks at files that are already there, so it comes before createOwnerOnly() adds
        // one. That in turn has to precede connect(), where SQLite would create the file itself.
        if (const QString why = sqliteAccessProblem(settings.path); !why.isEmpty()) {
            *error = why;
            return nullptr;
        }
        if (!createOwnerOnly(settings.path, error))
            return nullptr;
        c->m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        c->m_db.setDatabaseName(settings.path);
        // SQLite waits this many milliseconds for a lock before it fails with the busy code that
        // isRetryable() recognises.
        c->m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(settings.busyTimeoutMs));
    }
    if (!c->connect(error))
        return nullptr;
    return c;
}

// Session settings end with the session, so they are applied here after each opening, not once in
// open(). The && chains stop at the first statement that fails, and sqlError then holds its
// reason. On failure the connection is left closed, which lost() reads as lost on PostgreSQL.
bool DbConnection::connect(QString *error)
{
    const DatabaseSettings &settings = m_settings;
    if (!m_db.open()) {
        // The password never appears here: only the driver's reason and where.
        *error = QStringLiteral("cannot open the database %1: %2").arg(settings.where(), describe(m_db.lastError()));
        return false;
    }
    QSqlError sqlError;
    bool ok = true;
    if (settings.usesPostgres()) {
        // A positive configured timeout wins over the default given to open(). With 0 configured
        // and a default of 10000 the session gets 10000 ms; with 0 for both it gets 0, which
        // PostgreSQL takes as no limit. The max() keeps a negative default from becoming an
        // invalid setting.
        const int timeout = settings.statementTimeoutMs > 0 ? settings.statementTimeoutMs : m_defaultStatementTimeoutMs;
        ok = run(m_db, QStringLiteral("SET statement_timeout = %1").arg(std::max(0, timeout)), &sqlError)
             && run(m_db, QStringLiteral("SET client_encoding = 'UTF8'"), &sqlError);
    } else {
        // WAL mode is stored in the database file; the other three hold for this connection only.
        // With WAL, synchronous = NORMAL can lose the latest commits in a power cut but does not
        // corrupt the file. SQLite normally leaves foreign keys unchecked unless a connection
        // turns them on.
        ok = run(m_db, QStringLiteral("PRAGMA journal_mode = WAL"), &sqlError)
             && run(m_db, QStringLiteral("PRAGMA synchronous = NORMAL"), &sqlError)
             && run(m_db, QStringLiteral("PRAGMA foreign_keys = ON"), &sqlError)
             && run(m_db, QStringLiteral("PRAGMA temp_store = MEMORY"), &sqlError);
    }
    if (!ok) {
        // A file that is not a database is found here, by the first statement.
        *error = QStringLiteral("cannot use the database %1: %2. Check that database/%3 names a database made by "
                                "\"qtr-server init\".")
                     .arg(settings.where(), describe(sqlError),
                          settings.usesPostgres() ? QStringLiteral("name") : QStringLiteral("path"));
        m_db.close();
        return false;
    }
    return true;
}

// The driver hands out its handle as a QVariant, so the type name is compared before the cast;
// PGconn is a typedef of pg_conn, and either spelling is accepted. The pointer belongs to the
// driver: callers must not finish it, and must fetch it again after restoreIfLost() has reopened
// the connection.
pg_conn *DbConnection::libpq()
{
    const QVariant handle = m_db.driver() ? m_db.driver()->handle() : QVariant();
    if (m_postgres && handle.isValid()
        && (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0))
        return *static_cast<pg_conn *const *>(handle.constData());
    return nullptr;
}

// Works like libpq() for the SQLite driver. It gives null on PostgreSQL, and DiscrepancySet relies
// on that to choose its branch.
sqlite3 *DbConnection::sqlite()
{
    const QVariant handle = m_db.driver() ? m_db.driver()->handle() : QVariant();
    if (!m_postgres && handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

// Sends nothing to the server: it only looks at what has already reached this side, so it costs no
// round trip. A SQLite connection never counts as lost.
bool DbConnection::lost()
{
    if (!m_postgres)
        return false;
    // This is the state after a failed connect(), so a later restoreIfLost() tries again.
    if (!m_db.isOpen())
        return true;
    const QVariant handle = m_db.driver()->handle();
    // With a handle of another type the state cannot be examined, and the connection is taken as
    // still there.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return false;
    pg_conn *pg = libpq();
    if (!pg)
        return true;
    // libpq's socket never blocks: this takes in what has arrived and marks
    // the connection bad when the stream ended. A server that went sent its
    // farewell first, and one read that takes data does not look for the
    // end behind it, so a few reads.
    if (PQtransactionStatus(pg) != PQTRANS_ACTIVE) {
        // At most four reads, ending early once the status is bad. They are skipped while a
        // command is active, whose results are left for its own reader.
        for (int i = 0; i < 4 && PQstatus(pg) == CONNECTION_OK; ++i) {
            if (!PQconsumeInput(pg))
                break;
        }
    }
    return PQstatus(pg) == CONNECTION_BAD;
}

// Tries at least once, even with a patience of 0, and tests the deadline only after a failed
// attempt. With 500 ms and attempts that fail at once, it tries at about 0, 200, 400 and 600 ms,
// then gives up. It blocks the calling thread throughout. When it succeeds after failures, *error
// still holds the text of the last one, so only the return value counts. Transactions and prepared
// statements of the lost session are gone.
bool DbConnection::restoreIfLost(QString *error, int patienceMs)
{
    if (!lost())
        return true;
    QDeadlineTimer patience(std::max(0, patienceMs));
    for (;;) {
        m_db.close();
        if (connect(error))
            return true;
        if (patience.hasExpired())
            return false;
        QThread::msleep(200);
    }
}

// Returns an empty text when there is nothing to warn about: PostgreSQL, no file yet, or no rights
// for group and others.
QString looseModeWarning(const DatabaseSettings &settings)
{
    if (settings.usesPostgres() || !QFile::exists(settings.path))
        return QString();
    if (!(QFile::permissions(settings.path) & othersAndGroup))
        return QString();
    return QStringLiteral("the database file %1 holds the operators' password hashes and may be read by other users; "
                          "restrict it (chmod 600, and its -wal and -shm files)").arg(settings.path);
}

QString rootOwnershipWarning(const DatabaseSettings &settings)
{
    if (settings.usesPostgres() || !protocol::runsAsRoot())
        return QString();
    const QString folder = QFileInfo(settings.path).absolutePath();
    // The file is checked before its folder. If the file is missing or belongs to root, the
    // folder's owner can still cause the warning.
    for (const QString &place : {settings.path, folder}) {
        const QFileInfo info(place);
        if (!info.exists() || info.ownerId() == 0)
            continue;
        // A user id without an account has no name, so its number is shown.
        const QString owner = info.owner().isEmpty() ? QString::number(info.ownerId()) : info.owner();
        return QStringLiteral("qtr-server runs as root on %1, which belongs to %2: the files it makes there "
                              "belong to root and a server running as %2 cannot open them; run it as %2 "
                              "(runuser -u %2 -- qtr-server ...)")
            .arg(place, owner);
    }
    return QString();
}

// Prefers the database's own message to the driver's and appends the native code. simplified()
// then folds line breaks and runs of spaces, so a two-line message with code 23505 becomes one
// line ending in "[23505]".
QString describe(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (!error.nativeErrorCode().isEmpty())
        text += QStringLiteral(" [%1]").arg(error.nativeErrorCode());
    return text.simplified();
}

// Any return between begin() and commit() therefore undoes the work.
Transaction::~Transaction()
{
    if (m_active)
        rollback();
}

bool Transaction::begin(QSqlError *error)
{
    // BEGIN IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would start as a reader and
    // could fail as busy halfway through, at its first write.
    if (!run(m_connection.db(), m_connection.isPostgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"),
             error))
        return false;
    m_active = true;
    return true;
}

// Without a successful begin() this returns false and leaves *error untouched. When COMMIT fails,
// SQLite can keep the transaction open, so it is rolled back here; the rollback passes no error
// pointer, and *error keeps the reason of the COMMIT.
bool Transaction::commit(QSqlError *error)
{
    if (!m_active)
        return false;
    if (!run(m_connection.db(), QStringLiteral("COMMIT"), error)) {
        rollback();
        return false;
    }
    m_active = false;
    return true;
}

void Transaction::rollback()
{
    if (!m_active)
        return;
    // Cleared before the statement runs, so that a second call or the destructor does nothing,
    // whether or not ROLLBACK succeeds.
    m_active = false;
    run(m_connection.db(), QStringLiteral("ROLLBACK"), nullptr);
}

// The snapshot is for reading, so there is nothing to commit and ROLLBACK simply ends it.
ReadSnapshot::~ReadSnapshot()
{
    if (m_active)
        run(m_connection.db(), QStringLiteral("ROLLBACK"), nullptr);
}

// REPEATABLE READ gives all statements of the transaction one state of the data; by default
// PostgreSQL gives each statement its own. On SQLite the plain BEGIN is deferred, and the first
// SELECT fixes the state. It cannot start inside an open Transaction on SQLite, which refuses a
// nested BEGIN; m_active then stays false and the outer transaction is not rolled back here.
bool ReadSnapshot::begin(QSqlError *error)
{
    m_active = run(m_connection.db(),
                   m_connection.isPostgres() ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                                             : QStringLiteral("BEGIN"),
                   error);
    return m_active;
}

// The PostgreSQL codes are deadlock detected and serialization failure. Both abort the
// transaction, so a retry has to repeat it from its beginning, not just the last statement.
bool isRetryable(const QSqlError &error, bool postgres)
{
    const QString code = error.nativeErrorCode();
    if (postgres)
        return code == QLatin1String("40P01") || code == QLatin1String("40001");
    return code == QLatin1String("5") || code == QLatin1String("6");   // SQLITE_BUSY, SQLITE_LOCKED
}

// Code 19 covers all kinds of constraint, so the text decides: "UNIQUE constraint failed" counts,
// "NOT NULL constraint failed" does not.
bool isUniqueViolation(const QSqlError &error, bool postgres)
{
    const QString code = error.nativeErrorCode();
    if (postgres)
        return code == QLatin1String("23505");
    // SQLite reports the extended codes 1555 (primary key) and 2067 (unique)
    // or the plain constraint code 19 depending on the build.
    return code == QLatin1String("2067") || code == QLatin1String("1555")
           || (code == QLatin1String("19") && error.databaseText().contains(QLatin1String("UNIQUE")));
}

} // namespace server
