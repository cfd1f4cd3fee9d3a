// A site's deployment in miniature: a PostgreSQL primary and its streaming
// standby (pg_basebackup, on a cluster of the test's own), three qtr-server
// processes following the primary (both hosts in database/host), and
// clerks' clients receiving overlapping shipments
// through them, each client starting at a server of its own and moving to
// the next when its server goes away (logging in there with its ticket),
// confirming again whatever was not answered. While they work, a server
// is killed (SIGKILL), or stopped (SIGTERM) and started again, or the
// primary is stopped and the standby promoted. After each:
// every invoice received exactly once (one entry, its items, its moves, its
// stock) or still pending, no entry without its invoice marked nor the
// reverse, every lot's quantity where it belongs, and every call answered
// clearly: an answer, or a failure saying the server went away. A server
// stopped by SIGTERM answers in full every call it was running: none is
// cut, none stopped part way.
//
// QTR_DEPLOY_ROUNDS sets how many shipments each client receives (default
// 8); the long variant (label "deployment-long") runs many more.

#include "clerklogin.h"
#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "serverprocess.h"
#include "testdb.h"

#include "server/dbhealth.h"
#include "server/demodata.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/client.h"
#include "protocol/errors.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

using namespace server;
namespace codes = protocol::codes;

namespace {

const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QString secret = QStringLiteral("ana-deployment");
constexpr int Servers = 3;
constexpr int Clients = 16;
constexpr int Invoices = 96;
constexpr int ItemsPerInvoice = 3;
constexpr int Shipment = 12;   // invoices per receipt; each overlaps its neighbours'

QString entryKey(int n)
{
    return QStringLiteral("D%1").arg(n, 4, 10, QLatin1Char('0'));
}

bool pgCtl(const QStringList &arguments, QString *output)
{
    QProcess p;
    p.start(QStringLiteral(QTR_PG_CTL), arguments);
    const bool done = p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

quint16 portOf(const QString &clusterDir)
{
    QFile info(QDir(clusterDir).filePath(QStringLiteral("conninfo")));
    if (!info.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("port="))
            return quint16(line.mid(5).trimmed().toUInt());
    }
    return 0;
}

int rounds()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QTR_DEPLOY_ROUNDS", &ok);
    return ok && n > 0 ? n : 8;
}

// What a client makes of a failed call: the server went away (or its
// database did, "tente de novo"), so it goes on at the next one.
bool serverWentAway(const protocol::CallResult &r)
{
    return r.code == codes::Unreachable || r.code == codes::Disconnected || r.code == codes::NotConnected
           || r.code == codes::Timeout || r.code == codes::Shutdown || r.code == codes::Busy
           || (r.code == codes::Server && r.message.contains(QStringLiteral("tente de novo")));
}

struct Tally
{
    QMutex mutex;
    std::atomic<int> calls{0};
    std::atomic<int> received{0};    // receipts answered "OK"
    std::atomic<int> moved{0};       // times a client went on at the next server
    std::atomic<int> again{0};       // receipts answered but not whole, confirmed again
    std::atomic<qint64> longestOutMs{0}; // from a client's first failure to its next answer
    std::atomic<int> drainedAnswered{0}; // calls in flight at the server stopped gracefully, answered in full after it
    QStringList unclear;             // calls without a clear outcome
};

} // namespace

class TestDeployment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void serverKilledWhileReceiving();
    void serverRestartedWhileReceiving();
    // Last: the first primary does not come back.
    void primaryStoppedStandbyPromoted();

private:
    // Runs every client to its end, with `event` done once calls flow.
    // `serverGoes`: the event takes a server away, so the clients that had
    // work left on it must move on.
    // `drained`: the server the event stops gracefully (SIGTERM), whose
    // calls in flight must end answered in full; -1: none.
    void receiveThrough(const std::function<void()> &event, int servedAgainWithinMs, bool serverGoes = true, int drained = -1);
    void checkBooks();
    qint64 scalar(const QString &sql) { return Fixture(*m_c).scalar(sql); }
    void clerk(int index, const QString &ticket, Tally &tally);

    QTemporaryDir m_primary;
    QTemporaryDir m_standby;
    DatabaseSettings m_both;    // the test's database at either host
    std::optional<TestDatabase> m_db;
    std::unique_ptr<DbConnection> m_c;
    ServerProcess m_servers[Servers];
    std::atomic<bool> m_eventStarted{false};
    int m_drained = -1;
};

void TestDeployment::initTestCase()
{
    QVERIFY2(TestDatabase::postgres(), "the servers share a PostgreSQL database");
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QString output;
    QVERIFY(m_primary.isValid() && m_standby.isValid());
    QVERIFY2(pgCtl({QStringLiteral("start"), m_primary.path()}, &output), qPrintable(output));
    qputenv("QTR_PG_CONNINFO_FILE", QDir(m_primary.path()).filePath(QStringLiteral("conninfo")).toLocal8Bit());
    QString error;
    m_db.emplace();
    QVERIFY2(m_db->create(&error), qPrintable(error));
    QVERIFY2(pgCtl({QStringLiteral("standby"), m_standby.path(), m_primary.path()}, &output), qPrintable(output));
    m_both = m_db->settings().database;
    m_both.host = QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(portOf(m_primary.path())).arg(portOf(m_standby.path()));
    m_c = DbConnection::open(m_both, QStringLiteral("books"), 60000, &error);
    QVERIFY2(m_c, qPrintable(error));
    for (int s = 0; s < Servers; ++s)
        QVERIFY2(m_servers[s].start(*m_db, QStringLiteral("server%1").arg(s), {QStringLiteral("--database-host"), m_both.host}),
                 qPrintable(m_servers[s].log()));
}

void TestDeployment::cleanupTestCase()
{
    for (ServerProcess &server : m_servers)
        server.stop();
    m_c.reset();
    m_db.reset();
    QString output;
    pgCtl({QStringLiteral("stop"), m_standby.path()}, &output);
    pgCtl({QStringLiteral("stop"), m_primary.path()}, &output);
}

void TestDeployment::init()
{
    QString error;
    QVERIFY2(clearAllData(*m_c, &error), qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.transferRoute(a, b, QStringLiteral("P1")));
    QVERIFY(m_c->db().transaction());
    for (int n = 1; n <= Invoices; ++n)
        QVERIFY(f.invoiceWithItems(a, entryKey(n), b, QDate(2025, 3, 3), ItemsPerInvoice, QStringLiteral("P1"), 1));
    QVERIFY(m_c->db().commit());
    QVERIFY2(OperatorStore(*m_c).setOperator(QStringLiteral("ana"), secret, {b}, 10000, &error), qPrintable(error));
}

void TestDeployment::clerk(int index, const QString &ticket, Tally &tally)
{
    int at = index % Servers;
    protocol::Client client;
    protocol::ClientOptions options;
    options.operatorName = QStringLiteral("ana");
    options.ticket = ticket;
    options.connectTimeoutMs = 3000;
    options.callTimeoutMs = 60000;
    QDeadlineTimer deadline(120000);
    const auto unclear = [&](const QString &what) {
        QMutexLocker lock(&tally.mutex);
        tally.unclear << QStringLiteral("client %1: %2").arg(index).arg(what);
    };
    for (int round = 0; round < rounds(); ++round) {
        // Neighbouring clients' shipments overlap by half.
        QStringList keys;
        const int first = (index * Shipment / 2 + round * Shipment) % Invoices;
        for (int k = 0; k < Shipment; ++k)
            keys << a + u'/' + entryKey((first + k) % Invoices + 1);
        const QVariantList arguments{invoicesPacket(keys), itemsPacket({}), b, QStringLiteral("ana")};
        QElapsedTimer out;   // running while the client has no server
        const auto servedAgain = [&] {
            if (!out.isValid())
                return;
            const qint64 ms = out.elapsed();
            for (qint64 seen = tally.longestOutMs.load(); ms > seen && !tally.longestOutMs.compare_exchange_weak(seen, ms);)
                ;
            out.invalidate();
        };
        const auto failed = [&] {
            if (!out.isValid())
                out.start();
        };
        for (;;) {
            if (deadline.hasExpired()) {
                unclear(QStringLiteral("no server took the receipt in time"));
                return;
            }
            QString code, message;
            if (!client.isConnected()) {
                options.port = m_servers[at].port();
                if (!client.connectToServer(options, &code, &message)) {
                    // "server": it has no database connection to serve with.
                    if (code != codes::Unreachable && code != codes::Timeout && code != codes::Disconnected
                        && code != codes::Shutdown && code != codes::Busy && code != codes::Server) {
                        unclear(QStringLiteral("login: %1 %2").arg(code, message));
                        return;
                    }
                    failed();
                    at = (at + 1) % Servers;
                    ++tally.moved;
                    QThread::msleep(20);
                    continue;
                }
            }
            const bool sentBefore = !m_eventStarted.load();
            const int sentTo = at;
            const protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"), arguments);
            ++tally.calls;
            // Sent to the server stopped gracefully before it was told to
            // stop, and answered after: whole, or refused as not started.
            if (sentBefore && sentTo == m_drained && m_eventStarted.load()) {
                const bool whole = r.ok && r.answer.toList().value(0).toString() == QLatin1String("OK");
                if (whole) {
                    ++tally.drainedAnswered;
                } else if (r.ok || r.code != codes::Shutdown) {
                    unclear(QStringLiteral("a receipt in flight at SIGTERM was cut: %1 %2")
                                .arg(r.ok ? r.answer.toList().value(0).toString() : r.code, r.message));
                    return;
                }
            }
            if (r.ok) {
                servedAgain();
                const QString outcome = r.answer.toList().value(0).toString();
                if (outcome == QLatin1String("OK")) {
                    ++tally.received;
                    break;
                }
                if (outcome.isEmpty()) {
                    unclear(QStringLiteral("an empty answer"));
                    return;
                }
                // Stopped part way (a server stopping): the clerk confirms again.
                ++tally.again;
                continue;
            }
            if (!serverWentAway(r)) {
                unclear(QStringLiteral("%1 %2").arg(r.code, r.message));
                return;
            }
            failed();
            client.disconnectFromServer();
            at = (at + 1) % Servers;
            ++tally.moved;
        }
    }
}

void TestDeployment::receiveThrough(const std::function<void()> &event, int servedAgainWithinMs, bool serverGoes, int drained)
{
    m_eventStarted = false;
    m_drained = drained;
    // One login by secret; every later one with the ticket, at any server.
    protocol::Client login;
    const protocol::ClientOptions options = clerkLogin(m_servers[0].port(), QStringLiteral("ana"), secret);
    QString code, message;
    QVERIFY2(login.connectToServer(options, &code, &message), qPrintable(message));
    const QString ticket = login.sessionTicket();
    QVERIFY(!ticket.isEmpty());
    login.disconnectFromServer();

    Tally tally;
    std::vector<std::thread> threads;
    for (int i = 0; i < Clients; ++i)
        threads.emplace_back([this, i, &ticket, &tally] { clerk(i, ticket, tally); });
    QDeadlineTimer flowing(10000);
    while (tally.calls.load() < Clients / 2 && !flowing.hasExpired())
        QThread::msleep(2);
    QElapsedTimer clock;
    clock.start();
    m_eventStarted = true;
    event();
    const qint64 eventMs = clock.elapsed();
    for (auto &t : threads)
        t.join();
    qInfo("event %lld ms, clients done %lld ms after it", eventMs, clock.elapsed());

    QVERIFY2(tally.unclear.isEmpty(), qPrintable(tally.unclear.join(u'\n')));
    QCOMPARE(tally.received.load(), Clients * rounds());
    // The clients of the server that went had work left: they moved on.
    // When only the database's primary goes, a client may as well wait for
    // its own server to find the promoted standby.
    if (serverGoes)
        QVERIFY(tally.moved.load() > 0);
    qInfo("%d calls, %d moves to another server, %d receipts confirmed again, longest without a server %lld ms",
          tally.calls.load(), tally.moved.load(), tally.again.load(), qint64(tally.longestOutMs.load()));
    QVERIFY(tally.longestOutMs.load() < servedAgainWithinMs);
    if (drained >= 0) {
        // Its clients were receiving when it was told to stop, and it let
        // them finish: nobody anywhere was stopped part way.
        qInfo("%d receipts in flight at SIGTERM answered in full", tally.drainedAnswered.load());
        QVERIFY(tally.drainedAnswered.load() > 0);
        QCOMPARE(tally.again.load(), 0);
    }
    checkBooks();
}

void TestDeployment::checkBooks()
{
    // After a promotion the books are read at the new primary.
    QString error;
    QVERIFY2(m_c->restoreIfLost(&error, 30000), qPrintable(error));
    const qint64 entries = scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA"));
    // Each invoice once at most, and (every shipment answered "OK") all of
    // those the clients sent.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT NRLANCTONF) FROM ENTRADA")), entries);
    const int sent = std::min(Invoices, (Clients - 1) * Shipment / 2 + rounds() * Shipment);
    QVERIFY2(entries >= sent || entries == Invoices, qPrintable(QString::number(entries)));
    // No entry without its invoice marked received, and no invoice marked
    // without its entry.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF N WHERE N.IDRECEBIDA = 'S' AND NOT EXISTS"
                                   " (SELECT 1 FROM ENTRADA E WHERE E.NRLANCTONF = N.NRLANCTONF)")),
             0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA E WHERE NOT EXISTS (SELECT 1 FROM NOTATRANSF N"
                                   " WHERE N.NRLANCTONF = E.NRLANCTONF AND N.IDRECEBIDA = 'S')")),
             0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF WHERE IDRECEBIDA = 'S'")), entries);
    // Its items and moves, once each.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMENTRADA")), entries * ItemsPerInvoice);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM MOVESTOQUE")), 2 * entries * ItemsPerInvoice);
    // Every lot whole: in transit, or moved out of it into its place.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT NRLOTEESTQ FROM ESTOQUE GROUP BY NRLOTEESTQ"
                                   " HAVING SUM(QTESTOQUE) <> 1000 OR MIN(QTESTOQUE) < 0) L")),
             0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT NRLOTEESTQ) FROM ESTOQUE")), qint64(Invoices * ItemsPerInvoice));
}

void TestDeployment::serverKilledWhileReceiving()
{
    receiveThrough([this] { m_servers[0].kill(); }, 10000);
    // Back for the next scenario.
    QVERIFY2(m_servers[0].restart(), qPrintable(m_servers[0].log()));
}

void TestDeployment::primaryStoppedStandbyPromoted()
{
    // The standby tells it takes no writes.
    DatabaseSettings standby = m_both;
    standby.host = QStringLiteral("127.0.0.1");
    standby.port = portOf(m_standby.path());
    const DatabaseHealth before = checkDatabaseHealth(standby);
    QVERIFY2(!before.ok && before.line.contains(QStringLiteral("standby")), qPrintable(before.line));

    receiveThrough([this] {
        QString output;
        QVERIFY2(pgCtl({QStringLiteral("stop"), m_primary.path()}, &output), qPrintable(output));
        QVERIFY2(pgCtl({QStringLiteral("promote"), m_standby.path()}, &output), qPrintable(output));
    }, 30000, false);
    const DatabaseHealth after = checkDatabaseHealth(m_both);
    QVERIFY2(after.ok && after.line.contains(QStringLiteral(":%1 ").arg(standby.port)), qPrintable(after.line));
}

void TestDeployment::serverRestartedWhileReceiving()
{
    receiveThrough(
        [this] {
            // Calls in flight finish within the grace: a clean exit.
            QVERIFY(m_servers[1].terminate());
            QCOMPARE(m_servers[1].exitCode(), 0);
            QVERIFY2(m_servers[1].restart(), qPrintable(m_servers[1].log()));
        },
        10000, true, 1);
}

QTEST_GUILESS_MAIN(TestDeployment)
#include "tst_deployment.moc"
