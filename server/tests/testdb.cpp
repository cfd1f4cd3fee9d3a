#include "testdb.h"

#include "server/demodata.h"
#include "server/migrations.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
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
}

bool TestDatabase::create(QString *error, bool migrated)
{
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
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                conn.insert(QString::fromUtf8(line.left(eq)).trimmed(), QString::fromUtf8(line.mid(eq + 1)).trimmed());
        }
        static QAtomicInteger<int> counter;
        m_pgName = QStringLiteral("qtr_t_%1_%2_%3")
                       .arg(QCoreApplication::applicationPid())
                       .arg(++counter)
                       .arg(QRandomGenerator::global()->bounded(1000000));
        const QString passwordFile = m_dir.filePath(QStringLiteral("pgpass"));
        QFile pw(passwordFile);
        if (!pw.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write %1").arg(passwordFile);
            return false;
        }
        pw.write(conn.value(QStringLiteral("password")).toUtf8() + '\n');
        pw.close();
        overrides.insert(QStringLiteral("database/driver"), QStringLiteral("postgresql"));
        overrides.insert(QStringLiteral("database/host"), conn.value(QStringLiteral("host")));
        overrides.insert(QStringLiteral("database/port"), conn.value(QStringLiteral("port")));
        overrides.insert(QStringLiteral("database/user"), conn.value(QStringLiteral("user")));
        overrides.insert(QStringLiteral("database/passwordFile"), passwordFile);
        m_passwordFile = passwordFile;
        overrides.insert(QStringLiteral("database/name"), QStringLiteral("postgres"));
        if (!server::loadSettings(QString(), overrides, &m_settings, error))
            return false;
        m_admin = m_settings.database;
        auto admin = server::DbConnection::open(m_admin, QStringLiteral("create"), 0, error);
        if (!admin)
            return false;
        QSqlQuery q(admin->db());
        if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(m_pgName))) {
            *error = QStringLiteral("cannot create the test database: %1").arg(server::describe(q.lastError()));
            m_pgName.clear();
            return false;
        }
        m_settings.database.name = m_pgName;
    } else {
        overrides.insert(QStringLiteral("database/path"), m_dir.filePath(QStringLiteral("test.db")));
        if (!server::loadSettings(QString(), overrides, &m_settings, error))
            return false;
    }
    auto c = connect(error);
    if (!c)
        return false;
    return !migrated || server::migrate(*c, nullptr, nullptr, error);
}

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
    return {QStringLiteral("--database-driver"), QStringLiteral("postgresql"), QStringLiteral("--database-host"), d.host,
            QStringLiteral("--database-port"), QString::number(d.port), QStringLiteral("--database-name"), d.name,
            QStringLiteral("--database-user"), d.user, QStringLiteral("--database-password-file"), m_passwordFile};
}
