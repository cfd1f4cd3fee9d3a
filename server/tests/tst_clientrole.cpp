// The clients' own PostgreSQL role as `qtr-server init` sets it up: the
// host's two lookups work, nothing else does.

#include "fixture.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

namespace {

QString program(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

} // namespace

class TestClientRole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookupsWork();
    void nothingElse_data();
    void nothingElse();

private:
    bool init(QString *output);

    TestDatabase m_db;
    std::unique_ptr<server::DbConnection> m_c;
    QString m_role;
    QString m_passwordFile;
    QSqlDatabase m_client;
};

bool TestClientRole::init(QString *output)
{
    QProcess p;
    p.start(program("qtr-server"), QStringList{QStringLiteral("init"), QStringLiteral("--database-client-user"), m_role,
                                               QStringLiteral("--database-client-password-file"), m_passwordFile}
                                       + m_db.commandLine());
    p.waitForFinished(60000);
    *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestClientRole::initTestCase()
{
    QString error;
    QVERIFY2(m_db.create(&error), qPrintable(error));
    m_c = m_db.connect(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.branch(QStringLiteral("0001"), QStringLiteral("Matriz")));
    QVERIFY(f.operationType(QStringLiteral("51")));
    m_role = QStringLiteral("qtr_client_t%1").arg(QCoreApplication::applicationPid());
    m_passwordFile = QDir(m_db.folder()).filePath(QStringLiteral("client-password"));
    QFile pw(m_passwordFile);
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("it's a clerk\n");
    pw.close();

    QString output;
    QVERIFY2(init(&output), qPrintable(output));
    QVERIFY2(init(&output), qPrintable(output));   // again: nothing changes, nothing fails
    QVERIFY2(output.contains(m_role), qPrintable(output));

    const server::DatabaseSettings &d = m_db.settings().database;
    m_client = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("client"));
    m_client.setHostName(d.host);
    m_client.setPort(d.port);
    m_client.setDatabaseName(d.name);
    m_client.setUserName(m_role);
    m_client.setPassword(QStringLiteral("it's a clerk"));
    QVERIFY2(m_client.open(), qPrintable(m_client.lastError().text()));
}

void TestClientRole::cleanupTestCase()
{
    m_client.close();
    m_client = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("client"));
    if (m_c && !m_role.isEmpty()) {
        QSqlQuery q(m_c->db());
        q.exec(QStringLiteral("DROP OWNED BY %1").arg(m_role));
        q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_role));
    }
}

void TestClientRole::lookupsWork()
{
    QSqlQuery branches(m_client);
    QVERIFY2(branches.exec(QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = '0001'")),
             qPrintable(branches.lastError().text()));
    QVERIFY(branches.next());
    QCOMPARE(branches.value(1).toString(), QStringLiteral("Matriz"));
    QSqlQuery types(m_client);
    QVERIFY2(types.exec(QStringLiteral("SELECT * FROM TIPOOPERAC")), qPrintable(types.lastError().text()));
    QVERIFY(types.next());
}

void TestClientRole::nothingElse_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("read the operators") << "SELECT * FROM OPERADOR";
    QTest::newRow("read their rights") << "SELECT * FROM OPERFILIAL";
    QTest::newRow("read stock") << "SELECT * FROM ESTOQUE";
    QTest::newRow("read invoices") << "SELECT * FROM NOTATRANSF";
    QTest::newRow("add a branch") << "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0999', 'x')";
    QTest::newRow("rename a branch") << "UPDATE FILIAL SET NMFILIAL = 'x'";
    QTest::newRow("drop the types") << "DELETE FROM TIPOOPERAC";
    QTest::newRow("create a table") << "CREATE TABLE public.MINE (A INTEGER)";
    QTest::newRow("drop a table") << "DROP TABLE FILIAL";
}

void TestClientRole::nothingElse()
{
    QFETCH(QString, sql);
    QSqlQuery q(m_client);
    QVERIFY2(!q.exec(sql), qPrintable(sql));
    QVERIFY2(q.lastError().nativeErrorCode() == QLatin1String("42501"),
             qPrintable(q.lastError().nativeErrorCode() + u' ' + q.lastError().text()));
}

QTEST_GUILESS_MAIN(TestClientRole)
#include "tst_clientrole.moc"
