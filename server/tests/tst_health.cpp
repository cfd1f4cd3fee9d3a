// The health of a server's database, as qtr-call ping and qtr-server health
// report it: the database answers and (PostgreSQL) is the primary; several
// database hosts, the first out of reach, still find it.

#include "fixture.h"
#include "testdb.h"

#include "server/dbhealth.h"
#include "server/operatorstore.h"
#include "server/pghosts.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

using namespace server;

namespace {

QString program(const char *name)
{
    // The programs under test have to sit in the same folder as this test's executable; PATH is
    // not searched.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// A port nothing listens on.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The number is read while the probe still listens,
    // and the probe's destructor closes it on return, so the port is refused afterwards. Nothing
    // reserves it, so call this just before use.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Checks the health report at three levels: the function called directly, the host list parser
// under it, and the two command line programs run as child processes. initTestCase fills one
// database and starts one server in this process, and the tests after it share both.
class TestHealth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void databaseAnswers();
    void hostList_data();
    void hostList();
    void severalHostsFindThePrimary();
    void pingSaysWhetherTheDatabaseTakesWork();
    void healthCommand_data();
    void healthCommand();

private:
    // Declared before the server so that it is destroyed after it: the server goes down while its
    // database still exists.
    TestDatabase m_db;
    protocol::BackgroundServer m_server;
};

void TestHealth::initTestCase()
{
    QString error;
    auto c = m_db.open(&error);
    QVERIFY2(c, qPrintable(error));
    QVERIFY(Fixture(*c).transferRoute(QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("P1")));
    QVERIFY2(OperatorStore(*c).setOperator(QStringLiteral("ana"), QStringLiteral("ana-secret-1"), {QStringLiteral("0002")},
                                           1000, &error),
             qPrintable(error));
    QVERIFY2(m_server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
}

void TestHealth::databaseAnswers()
{
    const DatabaseHealth health = checkDatabaseHealth(m_db.settings().database);
    QVERIFY2(health.ok, qPrintable(health.line));
    QVERIFY2(health.line.contains(TestDatabase::postgres() ? QStringLiteral("primary") : QStringLiteral("answers")),
             qPrintable(health.line));
}

void TestHealth::hostList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hosts");
    QTest::addColumn<QString>("ports");  // empty: the text is refused
    QTest::addColumn<bool>("several");

    QTest::newRow("one") << "db1" << "db1" << "5432" << false;
    // One host, yet "several" is true: the flag also covers a lone entry that carries its own
    // port, so it is no count of hosts.
    QTest::newRow("one with its port") << "db1:6000" << "db1" << "6000" << true;
    QTest::newRow("two") << "db1, db2" << "db1,db2" << "5432,5432" << true;
    QTest::newRow("two with ports") << "db1:5432,db2:5433" << "db1,db2" << "5432,5433" << true;
    // Brackets part an IPv6 address from its port and are dropped from the result; the bare ::2 is
    // all address and takes the default 5432.
    QTest::newRow("IPv6") << "[::1]:5433,::2" << "::1,::2" << "5433,5432" << true;
    QTest::newRow("bad port") << "db1:99999" << "" << "" << false;
    QTest::newRow("empty entry") << "db1,,db2" << "" << "" << false;
    QTest::newRow("quote") << "db1' port=1" << "" << "" << false;
}

void TestHealth::hostList()
{
    QFETCH(QString, text);
    QFETCH(QString, hosts);
    QFETCH(QString, ports);
    QFETCH(bool, several);
    // 5432 is the default for entries without a port: "db1, db2" gives "5432,5432".
    const PgHosts parsed = pgHosts(text, 5432);
    if (ports.isEmpty()) {
        QVERIFY(!parsed.problem.isEmpty());
        return;
    }
    QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem));
    QCOMPARE(parsed.hosts, hosts);
    QCOMPARE(parsed.ports, ports);
    QCOMPARE(parsed.several, several);
    const QString options = pgHostOptions(parsed, QString());
    // A comma in the expected hosts means more than one, and only then must a writable server be
    // asked for. "db1:6000" has none, so the option must be absent there.
    QCOMPARE(options.contains(QLatin1String("target_session_attrs=read-write")), hosts.contains(u','));
    // A target_session_attrs given by the user wins over the default, however many hosts there
    // are.
    QVERIFY(!pgHostOptions(parsed, QStringLiteral("target_session_attrs=any")).contains(QLatin1String("read-write")));
}

void TestHealth::severalHostsFindThePrimary()
{
    if (!TestDatabase::postgres())
        QSKIP("PostgreSQL's host list");
    DatabaseSettings settings = m_db.settings().database;
    // The settings are a copy, so the shared database keeps its own. The closed port comes first
    // in the list, so the connection has to move on to the second entry.
    settings.host = QStringLiteral("127.0.0.1:%1,%2:%3").arg(closedPort()).arg(settings.host).arg(settings.port);
    const DatabaseHealth health = checkDatabaseHealth(settings);
    QVERIFY2(health.ok, qPrintable(health.line));
    // The line must name the real server's port, which shows that the first entry was passed over.
    QVERIFY2(health.line.contains(QStringLiteral(":%1 ").arg(m_db.settings().database.port)), qPrintable(health.line));
}

void TestHealth::pingSaysWhetherTheDatabaseTakesWork()
{
    QProcess ping;
    // setProcessEnvironment replaces the child's whole environment, so the secret is added to a
    // copy of the system's.
    ping.setProcessEnvironment([] {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("QTR_SECRET"), QStringLiteral("ana-secret-1"));
        return e;
    }());
    ping.start(program("qtr-call"), {QStringLiteral("ping"), QStringLiteral("--port"), QString::number(m_server.port()),
                                     QStringLiteral("--operator"), QStringLiteral("ana")});
    // This blocks without running the thread's event loop, so the server has to answer without it.
    QVERIFY(ping.waitForFinished(30000));
    const QString out = QString::fromUtf8(ping.readAllStandardOutput());
    QCOMPARE(ping.exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("takes writes")) || out.contains(QStringLiteral("answers")), qPrintable(out));
    // A client is not told where the database is.
    QVERIFY2(!out.contains(QStringLiteral(" at ")), qPrintable(out));
}

void TestHealth::healthCommand_data()
{
    QTest::addColumn<bool>("serving");   // the port of a running server, else a closed one
    QTest::addColumn<bool>("database");  // the test's database, else one out of reach
    QTest::addColumn<QString>("says");

    QTest::newRow("both") << true << true << "ok: serving on 127.0.0.1:";
    QTest::newRow("not serving") << false << true << "not ok: nothing listens on 127.0.0.1:";
    QTest::newRow("no database") << true << false << "not ok: serving on";
}

void TestHealth::healthCommand()
{
    QFETCH(bool, serving);
    QFETCH(bool, database);
    QFETCH(QString, says);
    QStringList args{QStringLiteral("health")};
    args << m_db.commandLine();
    if (!database) {
        // SQLite can create a missing file but not a missing folder, hence the "none" folder in
        // the path.
        if (TestDatabase::postgres())
            args << QStringLiteral("--database-port") << QString::number(closedPort());
        else
            args << QStringLiteral("--database-path") << QDir(m_db.folder()).filePath(QStringLiteral("none/x.db"));
    }
    args << QStringLiteral("--server-port") << QString::number(serving ? m_server.port() : closedPort());
    QProcess health;
    health.start(program("qtr-server"), args);
    QVERIFY(health.waitForFinished(60000));
    const QString out = QString::fromUtf8(health.readAllStandardOutput());
    // Rows give only the start of the line, as the port after it varies; error output is added
    // just to explain a failure.
    QVERIFY2(out.startsWith(says), qPrintable(out + QString::fromUtf8(health.readAllStandardError())));
    QCOMPARE(out.count(u'\n'), 1);
    // Only the row with both server and database up expects 0.
    QCOMPARE(health.exitCode(), serving && database ? 0 : 1);
}

// No display is needed, but the application object is: applicationDirPath() depends on it.
QTEST_GUILESS_MAIN(TestHealth)
#include "tst_health.moc"
