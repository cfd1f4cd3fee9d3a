// qtr-server serve stopped by SIGTERM while a receipt is running: the
// receipt is held in the database (the test keeps the lock it needs) until
// the test lets it go. Within the grace it ends and is answered, and the
// server exits cleanly; past the grace, or at a second signal, the server
// stops at once and the database rolls the receipt back whole. Meanwhile
// the listening socket is closed, so newcomers go to another server.

#include "clerklogin.h"
#include "fixture.h"
#include "outbound.h"
#include "serverprocess.h"
#include "testdb.h"

#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/client.h"
#include "protocol/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

using namespace server;
namespace codes = protocol::codes;

namespace {

const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QString secret = QStringLiteral("ana-graceful");
// More than the first batch of a receipt: a server that stopped it at a
// safe point would answer part of it.
constexpr int Invoices = 120;

QString entryKey(int n)
{
    return QStringLiteral("E%1").arg(n, 3, 10, QLatin1Char('0'));
}

// What `qtr-server health` says of the server on `port`: its line, exit status 1 when not ok.
QString healthOf(const TestDatabase &db, quint16 port, int *status)
{
    QProcess health;
    health.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtr-server")),
                 QStringList{QStringLiteral("health"), QStringLiteral("--server-port"), QString::number(port)}
                     + db.commandLine());
    *status = health.waitForFinished(60000) && health.exitStatus() == QProcess::NormalExit ? health.exitCode() : -1;
    return QString::fromUtf8(health.readAllStandardOutput());
}

// Until nothing accepts connections on the port.
bool portClosesWithin(quint16 port, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        const bool up = probe.waitForConnected(1000);
        probe.abort();
        if (!up)
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

// What a clerk's call came back with.
struct Outcome
{
    std::atomic<bool> done{false};
    bool ok = false;
    QString answer; // the receipt's outcome, or the failure's code
};

} // namespace

class TestGracefulStop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void stopWithReceiptInFlight_data();
    void stopWithReceiptInFlight();

private:
    // Takes the lock the receipt needs, so it waits for it.
    bool holdReceipt(QString *error);
    void releaseReceipt();
    qint64 scalar(const QString &sql) { return Fixture(*m_c).scalar(sql); }

    std::optional<TestDatabase> m_db;
    std::unique_ptr<DbConnection> m_c;    // the test's books
    std::unique_ptr<DbConnection> m_lock; // the connection holding the receipt back
};

void TestGracefulStop::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QString error;
    m_db.emplace();
    m_c = m_db->open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
}

void TestGracefulStop::init()
{
    QString error;
    QVERIFY2(m_db->clear(&error), qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.transferRoute(a, b, QStringLiteral("P1")));
    QVERIFY(m_c->db().transaction());
    for (int n = 1; n <= Invoices; ++n)
        QVERIFY(f.invoiceWithItems(a, entryKey(n), b, QDate(2025, 3, 3), 2, QStringLiteral("P1"), 1));
    QVERIFY(m_c->db().commit());
    QVERIFY2(OperatorStore(*m_c).setOperator(QStringLiteral("ana"), secret, {b}, 10000, &error), qPrintable(error));
}

bool TestGracefulStop::holdReceipt(QString *error)
{
    m_lock = m_db->connect(error);
    if (!m_lock)
        return false;
    QSqlQuery q(m_lock->db());
    // SQLite: the file's write lock; PostgreSQL: the invoices' rows.
    const bool ok = TestDatabase::postgres()
                        ? q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT 1 FROM NOTATRANSF FOR UPDATE"))
                        : q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!ok)
        *error = q.lastError().text();
    return ok;
}

void TestGracefulStop::releaseReceipt()
{
    if (!m_lock)
        return;
    QSqlQuery q(m_lock->db());
    q.exec(QStringLiteral("ROLLBACK"));
    m_lock.reset();
}

void TestGracefulStop::stopWithReceiptInFlight_data()
{
    QTest::addColumn<int>("graceSec");
    QTest::addColumn<int>("signalCount");
    QTest::addColumn<bool>("answered");
    // Let go within the grace: answered in full, a clean exit.
    QTest::newRow("finishes within the grace") << 30 << 1 << true;
    // Still held when the grace ends: cut, rolled back whole.
    QTest::newRow("cut when the grace ends") << 1 << 1 << false;
    // An administrator who means it: the second signal does not wait.
    QTest::newRow("second signal stops at once") << 600 << 2 << false;
}

void TestGracefulStop::stopWithReceiptInFlight()
{
    QFETCH(int, graceSec);
    QFETCH(int, signalCount);
    QFETCH(bool, answered);

    ServerProcess serving;
    QVERIFY2(serving.start(*m_db, QStringLiteral("graceful"),
                           {QStringLiteral("--server-shutdown-grace-sec"), QString::number(graceSec),
                            QStringLiteral("--database-busy-timeout-ms"), QStringLiteral("300000")}),
             qPrintable(serving.log()));
    const quint16 port = serving.port();
    QStringList keys;
    for (int n = 1; n <= Invoices; ++n)
        keys << a + u'/' + entryKey(n);
    Outcome outcome;
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> go{false};
    std::thread clerk([&] {
        protocol::Client client;
        QString code, message;
        // The login writes its ticket: before the receipt is held back.
        if (!client.connectToServer(clerkLogin(port, QStringLiteral("ana"), secret, {}, 600000), &code, &message)) {
            outcome.answer = code + u' ' + message;
            outcome.done = true;
            return;
        }
        loggedIn = true;
        while (!go)
            QThread::msleep(5);
        const protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"),
                                                   {invoicesPacket(keys), itemsPacket({}), b, QStringLiteral("ana")});
        outcome.ok = r.ok;
        outcome.answer = r.ok ? r.answer.toList().value(0).toString() : r.code;
        outcome.done = true;
    });
    const auto joinClerk = qScopeGuard([&] {
        go = true;
        releaseReceipt();
        serving.kill();
        clerk.join();
    });
    QTRY_VERIFY_WITH_TIMEOUT(loggedIn || outcome.done, 10000);
    QVERIFY2(loggedIn, qPrintable(outcome.answer));
    QString error;
    QVERIFY2(holdReceipt(&error), qPrintable(error));
    go = true;
    // The receipt is running, waiting on the lock.
    QTest::qWait(500);
    QVERIFY(!outcome.done);

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    serving.signal(SIGTERM);
    // Nothing listens any more: a health check or a client goes elsewhere.
    QVERIFY(portClosesWithin(port, 5000));
    if (graceSec > 1) {
        int status = 0;
        const QString health = healthOf(*m_db, port, &status);
        QVERIFY2(health.startsWith(QStringLiteral("not ok")) && health.contains(QStringLiteral("nothing listens on")),
                 qPrintable(health));
        QCOMPARE(status, 1);
    }
    if (graceSec > 1)
        QVERIFY(!outcome.done);
    if (signalCount > 1)
        serving.signal(SIGTERM);

    if (answered) {
        QVERIFY(!serving.waitForExit(1000)); // waiting for its call, not stopped
        releaseReceipt();
        QVERIFY(serving.waitForExit(20000));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
        QVERIFY2(outcome.ok, qPrintable(outcome.answer));
        QCOMPARE(outcome.answer, QStringLiteral("OK")); // every invoice, none left for later
        QCOMPARE(serving.exitCode(), 0);
        QVERIFY2(serving.log().contains(QStringLiteral("stopped")), qPrintable(serving.log()));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA")), qint64(Invoices));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF WHERE IDRECEBIDA = 'S'")), qint64(Invoices));
        return;
    }
    // It stops with the receipt still held: at the grace's end, or at once.
    QVERIFY(serving.waitForExit(20000));
    const qint64 stoppedAfter = sinceSignal.elapsed();
    QVERIFY2(stoppedAfter >= qint64(signalCount > 1 ? 0 : graceSec * 1000) - 100, qPrintable(QString::number(stoppedAfter)));
    if (signalCount > 1)
        QVERIFY2(stoppedAfter < 20000, qPrintable(QString::number(stoppedAfter)));
    QCOMPARE(serving.exitCode(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.done, 10000);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.answer, codes::Disconnected);
    QVERIFY2(serving.log().contains(QStringLiteral("calls still running are cut")), qPrintable(serving.log()));
    releaseReceipt();
    // Nothing of it was kept.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMENTRADA")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF WHERE IDRECEBIDA = 'S'")), 0);
}

QTEST_GUILESS_MAIN(TestGracefulStop)
#include "tst_gracefulstop.moc"
