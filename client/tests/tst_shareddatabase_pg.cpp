// The shared database connection on PostgreSQL, as a setting chooses it:
// opened with the settings given, refused with a clear message, and closed
// without leaving a registered connection behind. It connects as a clerk's
// machine does: as the clients' own role, which the server's init sets up
// on a database of the server's schema.

#include "clientsettings.h"
#include "hostsetup.h"
#include "pgcluster.h"

#include "host/hostcontext.h"

#include "server/clientrole.h"
#include "server/database.h"
#include "server/migrations.h"

#include <QFile>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// Needs a running PostgreSQL cluster whose owner may create databases and roles. The owner
// prepares a database of its own for the run, and the tests then connect with the lesser role.
class SharedDatabasePgTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensPostgresBySetting();
    void refusalIsClearAndLeavesNothing();
    void missingSqliteFile();

private:
    // Holds the owner's login until the end of initTestCase and the clerk role's from then on.
    ClientSettings m_settings;
    // This name and the role's stay empty until they are built, which is how cleanupTestCase knows
    // whether there is something to drop.
    QString m_database;
    QString m_role;
};

void SharedDatabasePgTest::initTestCase()
{
    m_settings = clienttest::clusterOwner();
    // An empty host is the sign that no cluster was given; stopping here leaves both names empty,
    // so nothing is dropped later.
    QVERIFY2(!m_settings.dbHost.isEmpty(), "QTR_PG_CONNINFO_FILE names no readable file");
    // Process id and milliseconds keep parallel and repeated runs apart. With process 4711 the
    // name has 29 characters, and 35 with "_clerk", well within PostgreSQL's limit of 63 bytes;
    // being lower case, it needs no quotes.
    m_database = QStringLiteral("qtr_client_%1_%2")
                     .arg(QCoreApplication::applicationPid())
                     .arg(QDateTime::currentMSecsSinceEpoch());
    QString error;
    // Sent through the "postgres" database, since one cannot connect to a database that does not
    // exist yet.
    QVERIFY2(clienttest::runAsOwner(QStringLiteral("postgres"), {QStringLiteral("CREATE DATABASE %1").arg(m_database)}, &error), qPrintable(error));
    m_settings.dbName = m_database;

    // What the server's init does: its schema, then the clients' role.
    server::DatabaseSettings owner;
    // A separate copy of the owner's login, so the change of user at the end does not touch it.
    owner.driver = QStringLiteral("postgresql");
    owner.host = m_settings.dbHost;
    owner.port = m_settings.dbPort;
    owner.name = m_database;
    owner.user = m_settings.dbUser;
    owner.password = m_settings.dbPassword;
    // Roles belong to the whole cluster, not to one database, so this one needs a unique name too
    // and has to be dropped separately.
    m_role = m_database + QStringLiteral("_clerk");
    const QString rolePassword = QStringLiteral("clerk-%1").arg(QDateTime::currentMSecsSinceEpoch());
    {
        // Lives in this block alone, so the owner's connection is not held while the tests run;
        // the query declared after it is destroyed first.
        auto connection = server::DbConnection::open(owner, QStringLiteral("init"), 0, &error);
        QVERIFY2(connection, qPrintable(error));
        int from = 0, to = 0;
        QVERIFY2(server::migrate(*connection, &from, &to, &error), qPrintable(error));
        QVERIFY2(server::ensureClientRole(*connection, m_role, rolePassword, 8, &error), qPrintable(error));
        QSqlQuery branch(connection->db());
        // The row that opensPostgresBySetting looks up as the clerk role.
        QVERIFY(branch.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0002', 'Filial 2')")));
    }
    m_settings.dbUser = m_role;
    m_settings.dbPassword = rolePassword;
}

// The database goes first: PostgreSQL refuses to drop a role that still has privileges on objects
// in it. A failed drop is a warning, not a failed test.
void SharedDatabasePgTest::cleanupTestCase()
{
    QString error;
    // The name is set before the database is created, so IF EXISTS covers a run that stopped in
    // between.
    if (!m_database.isEmpty() && !clienttest::runAsOwner(QStringLiteral("postgres"), {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_database)}, &error))
        qWarning("could not drop %s: %s", qPrintable(m_database), qPrintable(error));
    if (!m_role.isEmpty() && !clienttest::runAsOwner(QStringLiteral("postgres"), {QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_role)}, &error))
        qWarning("could not drop %s: %s", qPrintable(m_role), qPrintable(error));
}

void SharedDatabasePgTest::opensPostgresBySetting()
{
    QString error;
    QVERIFY2(openSharedDatabase(m_settings, &error), qPrintable(error));
    {
        // The host's branch lookup works as the clients' role, and the role
        // is one the client has nothing to warn about.
        QSqlQuery query(QSqlDatabase::database(host::hostValues().databaseConnection));
        QVERIFY2(query.exec(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0002'")),
                 qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("Filial 2"));
        // This one has to fail: the clerk role may read the branches but not the operators.
        QVERIFY(!query.exec(QStringLiteral("SELECT COUNT(*) FROM OPERADOR")));
        QVERIFY2(sharedDatabaseRoleWarning().isEmpty(), qPrintable(sharedDatabaseRoleWarning()));
    }
    closeSharedDatabase();
    // Looks for the registered name, so a connection that was closed but not removed would still
    // fail here.
    QVERIFY(!QSqlDatabase::contains(host::hostValues().databaseConnection));
}

void SharedDatabasePgTest::refusalIsClearAndLeavesNothing()
{
    // A copy with just the database name changed: host and login stay valid, so the missing
    // database is the reason for the refusal.
    ClientSettings wrong = m_settings;
    wrong.dbName = QStringLiteral("no_such_database_qtr");
    QString error;
    QVERIFY(!openSharedDatabase(wrong, &error));
    QVERIFY2(error.contains(QStringLiteral("no_such_database_qtr")), qPrintable(error));
    // A failed opening has to remove the connection it registered, as a normal close does.
    QVERIFY(!QSqlDatabase::contains(host::hostValues().databaseConnection));
}

void SharedDatabasePgTest::missingSqliteFile()
{
    ClientSettings sqlite;
    // With the path alone set, the settings lead to SQLite. The folder does not exist either, and
    // SQLite creates no folders, so the opening cannot succeed by making a new file.
    sqlite.dbPath = QStringLiteral("/nonexistent/qtr41000.db");
    QString error;
    QVERIFY(!openSharedDatabase(sqlite, &error));
    QVERIFY2(error.contains(sqlite.dbPath), qPrintable(error));
    QVERIFY(!QSqlDatabase::contains(host::hostValues().databaseConnection));
}

QTEST_GUILESS_MAIN(SharedDatabasePgTest)
#include "tst_shareddatabase_pg.moc"
