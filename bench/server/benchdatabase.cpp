/*
 * Sets up a database for a bench, fills it and removes it again. Creation turns a map of overrides
 * into settings, makes the PostgreSQL database through an administrative connection if one is
 * wanted, then opens and migrates the result. Loading opens a new connection from those same
 * settings, so it has to follow a successful create. The stored PostgreSQL name doubles as the
 * mark that there is something to drop at the end.
 */
#include "benchdatabase.h"

#include "server/migrations.h"
#include "server/operatorstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>

// An empty name means SQLite, or that no PostgreSQL database was made; the temporary folder
// removes itself. The drop goes through m_admin because PostgreSQL refuses to drop the database a
// session is connected to, and FORCE ends sessions still open on it.
BenchDatabase::~BenchDatabase()
{
    if (m_pgName.isEmpty())
        return;
    QString error;
    auto admin = server::DbConnection::open(m_admin, QStringLiteral("drop"), 0, &error);
    if (admin)
        QSqlQuery(admin->db()).exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
}

bool BenchDatabase::create(bool postgres, const QString &conninfoFile, QString *error)
{
    QMap<QString, QString> overrides{{QStringLiteral("security/pbkdf2Iterations"), QStringLiteral("10000")},
                                     {QStringLiteral("limits/maxFrameBytes"), QString::number(512 * 1024 * 1024)},
                                     {QStringLiteral("server/port"), QStringLiteral("0")},
                                     {QStringLiteral("limits/callTimeoutSec"), QStringLiteral("3600")}};
    if (postgres) {
        QFile info(conninfoFile);
        if (!info.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the conninfo file \"%1\"").arg(conninfoFile);
            return false;
        }
        QMap<QString, QString> conn;
        for (const QByteArray &line : info.readAll().split('\n')) {
            // Only the first equals sign splits, so "user=a=b" yields "a=b". Lines without one, or
            // with nothing before it, are skipped, and trimming also removes a carriage return.
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                conn.insert(QString::fromUtf8(line.left(eq)).trimmed(), QString::fromUtf8(line.mid(eq + 1)).trimmed());
        }
        overrides.insert(QStringLiteral("database/driver"), QStringLiteral("postgresql"));
        overrides.insert(QStringLiteral("database/host"), conn.value(QStringLiteral("host")));
        overrides.insert(QStringLiteral("database/port"), conn.value(QStringLiteral("port")));
        overrides.insert(QStringLiteral("database/user"), conn.value(QStringLiteral("user")));
        overrides.insert(QStringLiteral("database/password"), conn.value(QStringLiteral("password")));
        // CREATE DATABASE has to be sent from a session on an existing database.
        overrides.insert(QStringLiteral("database/name"), QStringLiteral("postgres"));
        if (!server::loadSettings(QString(), overrides, &m_settings, error))
            return false;
        // Copied before the name is replaced below, so the destructor can still reach the cluster
        // by its administrative database.
        m_admin = m_settings.database;
        auto admin = server::DbConnection::open(m_admin, QStringLiteral("create"), 0, error);
        if (!admin)
            return false;
        // The process id keeps benches running side by side apart: process 4711 gets
        // qtr_bench_4711.
        m_pgName = QStringLiteral("qtr_bench_%1").arg(QCoreApplication::applicationPid());
        QSqlQuery q(admin->db());
        // Process ids come round again, so a killed run may have left a database of this name,
        // which would make the creation fail.
        q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(m_pgName))) {
            *error = server::describe(q.lastError());
            // Nothing was created, so the destructor must have nothing to drop.
            m_pgName.clear();
            return false;
        }
        m_settings.database.name = m_pgName;
    } else {
        overrides.insert(QStringLiteral("database/path"), m_dir.filePath(QStringLiteral("bench.db")));
        if (!server::loadSettings(QString(), overrides, &m_settings, error))
            return false;
    }
    // Both kinds meet here. If migrating fails, m_pgName stays set and the destructor still drops
    // the new database.
    auto c = server::DbConnection::open(m_settings.database, QStringLiteral("bench"), 0, error);
    return c && server::migrate(*c, nullptr, nullptr, error);
}

std::unique_ptr<server::DbConnection> BenchDatabase::loadDemo(const server::DemoOptions &options, const QString &name,
                                                              const QString &secret, QString *error,
                                                              server::DemoSummary *summary, int iterations) const
{
    auto c = server::DbConnection::open(m_settings.database, QStringLiteral("bench"), 0, error);
    if (!c)
        return nullptr;
    server::DemoSummary loaded;
    // The local summary stands in when the caller passes none. The operator is written only after
    // the data has loaded.
    if (!server::loadDemoData(*c, options, summary ? summary : &loaded, error)
        || !server::OperatorStore(*c).setOperator(name, secret, {QStringLiteral("0001"), QStringLiteral("0002")},
                                                  iterations, error))
        return nullptr;
    return c;
}
