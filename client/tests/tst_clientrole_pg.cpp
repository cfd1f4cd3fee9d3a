// The client warns when its shared connection's PostgreSQL role could
// pass the server's rules: read the operators, or write.

#include "clientsettings.h"
#include "hostsetup.h"
#include "pgcluster.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// Opens the client's shared connection under PostgreSQL roles with different rights and checks
// when sharedDatabaseRoleWarning returns a text. initTestCase creates a throwaway database and
// login role as the cluster's owner, and cleanupTestCase drops them. Each data row may grant the
// role one extra right, which is taken back before the next row, or connect as the owner instead.
class ClientRolePgTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void warnsAboutARoleThatCanWrite_data();
    void warnsAboutARoleThatCanWrite();

private:
    // The owner's login with the test database's name; each row works on a copy.
    ClientSettings m_settings;
    QString m_database;
    QString m_role;
};

void ClientRolePgTest::initTestCase()
{
    m_settings = clienttest::clusterOwner();
    QVERIFY2(!m_settings.dbHost.isEmpty(), "QTR_PG_CONNINFO_FILE names no readable file");
    // Process id and time keep parallel runs apart. Digits and underscores need no quoting in the
    // SQL below.
    const QString suffix = QStringLiteral("%1_%2").arg(QCoreApplication::applicationPid()).arg(QDateTime::currentMSecsSinceEpoch());
    m_database = QStringLiteral("qtr_role_") + suffix;
    m_role = QStringLiteral("qtr_clerk_") + suffix;
    QString error;
    // The new database cannot be connected to before it exists, so this runs in "postgres" and the
    // tables are made by a second call.
    QVERIFY2(clienttest::runAsOwner(QStringLiteral("postgres"), {QStringLiteral("CREATE DATABASE %1").arg(m_database)}, &error), qPrintable(error));
    QVERIFY2(clienttest::runAsOwner(m_database,
                   {QStringLiteral("CREATE TABLE FILIAL (CDFILIAL VARCHAR(4))"),
                    QStringLiteral("CREATE TABLE TIPOOPERAC (CDTIPOOPER VARCHAR(2))"),
                    QStringLiteral("CREATE TABLE OPERADOR (CDOPERADOR VARCHAR(30))"),
                    QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'clerk-pw'").arg(m_role),
                    QStringLiteral("GRANT SELECT ON FILIAL, TIPOOPERAC TO %1").arg(m_role)},
                   &error),
             qPrintable(error));
    m_settings.dbName = m_database;
}

void ClientRolePgTest::cleanupTestCase()
{
    QString error;
    // Goes first: PostgreSQL will not drop a role that still holds rights in a database.
    clienttest::runAsOwner(m_database, {QStringLiteral("DROP OWNED BY %1").arg(m_role)}, &error);
    clienttest::runAsOwner(QStringLiteral("postgres"),
          {QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_database), QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_role)},
          &error);
}

void ClientRolePgTest::warnsAboutARoleThatCanWrite_data()
{
    QTest::addColumn<QString>("grant");     // given to the clerk's role first; "superuser": the server's user
    QTest::addColumn<bool>("warned");
    QTest::newRow("reads the lookups only") << "" << false;
    QTest::newRow("may add branches") << "GRANT INSERT ON FILIAL TO %1" << true;
    QTest::newRow("may read the operators") << "GRANT SELECT ON OPERADOR TO %1" << true;
    QTest::newRow("the server's own user") << "superuser" << true;
}

void ClientRolePgTest::warnsAboutARoleThatCanWrite()
{
    QFETCH(QString, grant);
    QFETCH(bool, warned);
    QString error;
    ClientSettings s = m_settings;
    // A "superuser" row keeps the owner's login and grants nothing.
    if (grant != QLatin1String("superuser")) {
        s.dbUser = m_role;
        s.dbPassword = QStringLiteral("clerk-pw");
        if (!grant.isEmpty())
            QVERIFY2(clienttest::runAsOwner(m_database, {grant.arg(m_role)}, &error), qPrintable(error));
    }
    QVERIFY2(openSharedDatabase(s, &error), qPrintable(error));
    const QString warning = sharedDatabaseRoleWarning();
    closeSharedDatabase();
    // REVOKE ALL also removes the SELECT on FILIAL that initTestCase gave, so that one is granted
    // again.
    if (!grant.isEmpty() && grant != QLatin1String("superuser"))
        QVERIFY2(clienttest::runAsOwner(m_database, {QStringLiteral("REVOKE ALL ON FILIAL, OPERADOR FROM %1").arg(m_role),
                                    QStringLiteral("GRANT SELECT ON FILIAL TO %1").arg(m_role)},
                       &error),
                 qPrintable(error));
    // Compared last, so a failing row has already closed its connection and restored the rights.
    QCOMPARE(!warning.isEmpty(), warned);
}

QTEST_GUILESS_MAIN(ClientRolePgTest)
#include "tst_clientrole_pg.moc"
