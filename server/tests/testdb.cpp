/*
 * Sets up a database for a test program, hands out connections to it and removes it at the end.
 * create() fills m_settings, from which connect() and commandLine() both work, so the test and the
 * servers it starts reach the same database. On PostgreSQL it first connects as the cluster's
 * superuser to make a role and a database, then points the settings at these; the superuser's
 * settings stay in m_admin for the destructor. On SQLite the file lies in the temporary folder and
 * goes with it.
 */
#include "testdb.h"

#include "server/demodata.h"
#include "server/migrations.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlQuery>

bool TestDatabase::postgres()
{
#ifdef QTR_TEST_PG
    return true;
#else
    return false;
#endif
}

// Connects through m_admin because PostgreSQL can't drop the database a session is connected to.
// FORCE ends sessions still open on it, such as those of a killed server. The database goes before
// the role, since a role that owns a database can't be dropped.
TestDatabase::~TestDatabase()
{
    if (m_pgName.isEmpty())
        return;
    QString error;
    auto admin = server::DbConnection::open(m_admin, QStringLiteral("drop"), 0, &error);
    if (!admin)
        return;
    QSqlQuery q(admin->db());
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
    if (!m_pgRole.isEmpty())
        q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_pgRole));
}

std::unique_ptr<server::DbConnection> TestDatabase::open(QString *error, Log log)
{
    qInfo() << "backend:" << backendName();
    // The filter rules hold for the whole process and replace rules set earlier by the same call.
    if (log == Log::Quiet)
        QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    if (!create(error))
        return nullptr;
    return connect(error);
}

bool TestDatabase::create(QString *error, bool migrated)
{
    // Few hash iterations and no delay after a failed login keep logins quick in tests; port 0
    // lets the system pick a free port, so test programs can run side by side.
    QMap<QString, QString> overrides{
        {QStringLiteral("security/pbkdf2Iterations"), QStringLiteral("10000")},
        {QStringLiteral("limits/loginFailureDelayMs"), QStringLiteral("0")},
        {QStringLiteral("server/port"), QStringLiteral("0")},
    };
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    if (postgres()) {
        const QString file = qEnvironmentVariable("QTR_PG_CONNINFO_FILE");
        QFile info(file);
        if (file.isEmpty() || !info.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the PostgreSQL fixture is missing: QTR_PG_CONNINFO_FILE=\"%1\" cannot be read "
                                    "(run the tests through ctest, which starts the cluster)")
                         .arg(file);
            return false;
        }
        QMap<QString, QString> conn;
        for (const QByteArray &line : info.readAll().split('\n')) {
            // Each line is split at its first equals sign only, so a value may contain more of
            // them. Lines without one, or with nothing before it, are skipped.
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                conn.insert(QString::fromUtf8(line.left(eq)).trimmed(), QString::fromUtf8(line.mid(eq + 1)).trimmed());
        }
        static QAtomicInteger<int> counter;
        // The process id separates test programs running at once, the counter separates databases
        // within one program, and the random number guards against a process id used again. The
        // name has only lower-case letters, digits and underscores, so the statements can use it
        // unquoted.
        m_pgName = QStringLiteral("qtr_t_%1_%2_%3")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++counter)
                       .arg(QRandomGenerator::global()->bounded(1000000));
        // The cluster's superuser only sets the test up; the tests work as a
        // site's server does, as a role with the rights docs/install.md
        // names: LOGIN and CREATEROLE, owning its database.
        const QString adminPasswordFile = m_dir.filePath(QStringLiteral("pgpass-admin"));
        const QString passwordFile = m_dir.filePath(QStringLiteral("pgpass"));
        // Two 64-bit numbers in hexadecimal: the digits 0-9 and a-f can't end the quoted literal
        // in CREATE ROLE, where the password is inserted as text.
        const QString rolePassword = QString::number(QRandomGenerator::system()->generate64(), 16)
                                     + QString::number(QRandomGenerator::system()->generate64(), 16);
        // Each QFile closes at the end of its round, so both passwords are on disk before the
        // settings that name a password file are loaded.
        for (const auto &[path, secret] : {std::pair{adminPasswordFile, conn.value(QStringLiteral("password"))},
                                           std::pair{passwordFile, rolePassword}}) {
            QFile pw(path);
            if (!pw.open(QIODevice::WriteOnly)) {
                *error = QStringLiteral("cannot write %1").arg(path);
                return false;
            }
            pw.write(secret.toUtf8() + '\n');
        }
        overrides.insert(QStringLiteral("database/driver"), QStringLiteral("postgresql"));
        overrides.insert(QStringLiteral("database/host"), conn.value(QStringLiteral("host")));
        overrides.insert(QStringLiteral("database/port"), conn.value(QStringLiteral("port")));
        overrides.insert(QStringLiteral("database/user"), conn.value(QStringLiteral("user")));
        overrides.insert(QStringLiteral("database/passwordFile"), adminPasswordFile);
        overrides.insert(QStringLiteral("database/name"), QStringLiteral("postgres"));
        if (!server::loadSettings(QString(), overrides, &m_settings, error))
            return false;
        // Copied before m_settings is turned to the test's own database below; the destructor
        // needs the superuser's access.
        m_admin = m_settings.database;
        auto admin = server::DbConnection::open(m_admin, QStringLiteral("create"), 0, error);
        if (!admin)
            return false;
        QSqlQuery q(admin->db());
        const QString role = m_pgName + QStringLiteral("_srv");
        if (!q.exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD '%2'").arg(role, rolePassword))) {
            *error = QStringLiteral("cannot create the test's server role: %1").arg(server::describe(q.lastError()));
            // With no name the destructor returns at once, as there is no database to drop.
            m_pgName.clear();
            return false;
        }
        m_pgRole = role;
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2 ENCODING 'UTF8'").arg(m_pgName, role))) {
            *error = QStringLiteral("cannot create the test database: %1").arg(server::describe(q.lastError()));
            m_pgName.clear();
            return false;
        }
        // Host and port stay as loaded; only name, user and password change. From here on,
        // connect() works as the new role and no longer as the superuser.
        m_settings.database.name = m_pgName;
        m_settings.database.user = role;
        m_settings.database.password = rolePassword;
        m_passwordFile = passwordFile;
    } else {
        overrides.insert(QStringLiteral("database/path"), m_dir.filePath(QStringLiteral("test.db")));
        if (!server::loadSettings(QString(), overrides, &m_settings, error))
            return false;
    }
    // Connecting even when no migration is wanted shows at once whether the new database can be
    // reached with the final settings.
    auto c = connect(error);
    if (!c)
        return false;
    return !migrated || server::migrate(*c, nullptr, nullptr, error);
}

// Uses a connection of its own, closed on return, so the caller need not hold one.
bool TestDatabase::clear(QString *error)
{
    auto c = connect(error);
    return c && server::clearAllData(*c, error);
}

std::unique_ptr<server::DbConnection> TestDatabase::connect(QString *error) const
{
    return server::DbConnection::open(m_settings.database, QStringLiteral("test"), 60000, error);
}

QStringList TestDatabase::commandLine() const
{
    const server::DatabaseSettings &d = m_settings.database;
    if (!postgres())
        return {QStringLiteral("--database-driver"), QStringLiteral("sqlite"), QStringLiteral("--database-path"), d.path};
    // The password travels as the path of its file, so it doesn't show in the process list.
    return {QStringLiteral("--database-driver"), QStringLiteral("postgresql"), QStringLiteral("--database-host"), d.host,
            QStringLiteral("--database-port"), QString::number(d.port), QStringLiteral("--database-name"), d.name,
            QStringLiteral("--database-user"), d.user, QStringLiteral("--database-password-file"), m_passwordFile};
}
