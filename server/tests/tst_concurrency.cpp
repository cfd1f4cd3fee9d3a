// Many clerks confirming the same invoices at once, and the server killed
// (SIGKILL) at random moments of a large GeraEntrada: each invoice is
// received once, whole, or not at all.

#include "clerklogin.h"
#include "clerkreceipt.h"
#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "serverprocess.h"
#include "testdb.h"

#include "../../protocol/tests/rawpeer.h"

#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <functional>
#include <latch>
#include <random>
#include <thread>

using namespace server;

namespace {

const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QString secret = QStringLiteral("pw-concurrency");
constexpr int SharedInvoices = 30;
constexpr int KillInvoices = 800;
constexpr int ItemsPerInvoice = 3;
constexpr int GoneInvoices = 1500;
constexpr int TurnClients = 16;
constexpr int TurnInvoices = 20;             // each client's own
constexpr int CountedInvoices = 800;

QString key(const char *prefix, int n)
{
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(n, 4, 10, QLatin1Char('0'));
}

} // namespace

class TestConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sixteenClientsConfirmTheSameInvoices();
    void killedMidReceiptLeavesEachInvoiceWhole();
    void receiptStopsWhenTheClientGoes();
    void writersTakeTurns();
    void killedMidCountedReceiptKeepsEachInvoiceWithItsRows();

private:
    qint64 scalar(const QString &sql) { return Fixture(*m_c).scalar(sql); }
    // The invariants every invoice of `prefix` keeps, whatever happened.
    void checkWhole(const char *prefix);
    // Rounds of a server process killed (SIGKILL) in the middle of `method`
    // over `total` invoices of `prefix`, `check` after each; how many kills
    // landed in the middle (-1: the server did not start).
    int killRounds(const char *prefix, int total, const QString &method, const QVariantList &arguments,
                   const std::function<void()> &check);

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

void TestConcurrency::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.transferRoute(a, b, QStringLiteral("P1")));
    QVERIFY(m_c->db().transaction());
    const QDate exit(2025, 2, 10);
    for (const auto &[prefix, count] :
         {std::pair{"S", SharedInvoices}, std::pair{"K", KillInvoices}, std::pair{"G", GoneInvoices},
          std::pair{"W", TurnClients * TurnInvoices}, std::pair{"D", CountedInvoices}}) {
        for (int n = 1; n <= count; ++n)
            QVERIFY(f.invoiceWithItems(a, key(prefix, n), b, exit, ItemsPerInvoice, QStringLiteral("P1"), 1));
    }
    QVERIFY(m_c->db().commit());
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), secret, {b}, 10000, &error), qPrintable(error));
}

void TestConcurrency::checkWhole(const char *prefix)
{
    const QString like = QStringLiteral("'%1%'").arg(QLatin1String(prefix));
    // Marked received exactly when it has its entry.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF N WHERE N.NRLANCTONF LIKE %1 AND"
                                   " (CASE WHEN N.IDRECEBIDA = 'S' THEN 1 ELSE 0 END) <>"
                                   " (SELECT COUNT(*) FROM ENTRADA E WHERE E.CDFILIAL = N.CDFILIAL AND E.NRLANCTONF = N.NRLANCTONF)")
                        .arg(like)),
             0);
    // Each entry has every item of its invoice, and two moves per item.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA E WHERE E.NRLANCTONF LIKE %1 AND"
                                   " ((SELECT COUNT(*) FROM ITEMENTRADA I WHERE I.NRENTRADA = E.NRENTRADA) <> %2"
                                   "  OR (SELECT COUNT(*) FROM MOVESTOQUE M WHERE M.NRENTRADA = E.NRENTRADA) <> %3)")
                        .arg(like).arg(ItemsPerInvoice).arg(2 * ItemsPerInvoice)),
             0);
    // Every lot's stock is where it was or where it went, never both or neither.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT NRLOTEESTQ FROM ESTOQUE WHERE NRLOTEESTQ LIKE %1"
                                   " GROUP BY NRLOTEESTQ HAVING SUM(QTESTOQUE) <> 1000 OR MIN(QTESTOQUE) < 0) L")
                        .arg(like)),
             0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ESTOQUE WHERE NRLOTEESTQ LIKE %1 AND QTESTOQUE = 1000 AND"
                                   " CDALMOXARIFE <> 'TRANSF'")
                        .arg(like)),
             scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMENTRADA I JOIN ENTRADA E ON E.NRENTRADA = I.NRENTRADA"
                                   " WHERE E.NRLANCTONF LIKE %1")
                        .arg(like)));
    if (!TestDatabase::postgres()) {
        QSqlQuery q(m_c->db());
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
    }
}

void TestConcurrency::sixteenClientsConfirmTheSameInvoices()
{
    protocol::BackgroundServer server;
    QString error;
    protocol::ServerOptions listen = m_db.settings().listen;
    constexpr int clients = 16;
    listen.maxConnectionsPerOperator = clients;   // one operator on every connection
    QVERIFY2(server.start(listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
    std::latch ready(clients);
    const std::vector<ClerkReceipt> done = clerksAtOnce(clients, [&](int i) {
        QStringList keys;
        for (int n = 1; n <= SharedInvoices; ++n)
            keys << a + u'/' + key("S", n);
        std::shuffle(keys.begin(), keys.end(), std::mt19937(unsigned(i)));   // each in its own order
        return confirmAs(clerkLogin(server.port(), QStringLiteral("ana"), secret, {}, 120000), keys, b,
                         [&] { ready.arrive_and_wait(); });
    });
    for (const ClerkReceipt &d : done) {
        QCOMPARE(d.outcome, QStringLiteral("OK"));
        QCOMPARE(d.generated.size(), SharedInvoices);   // each told every invoice is received
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE NRLANCTONF LIKE 'S%'")), qint64(SharedInvoices));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF WHERE NRLANCTONF LIKE 'S%' AND IDRECEBIDA = 'S'")),
             qint64(SharedInvoices));
    checkWhole("S");
}

// Sixteen clients logging in and receiving invoices of their own at once,
// with a lock timeout far shorter than any write: on SQLite the server's
// writers take turns rather than race for the file's lock, so none fails.
void TestConcurrency::writersTakeTurns()
{
    Settings settings = m_db.settings();
    settings.database.busyTimeoutMs = 1;
    settings.listen.maxConnectionsPerOperator = TurnClients;
    protocol::BackgroundServer server;
    QString error;
    QVERIFY2(server.start(settings.listen, receiptSessionFactory(settings), &error), qPrintable(error));
    std::latch ready(TurnClients);
    const std::vector<ClerkReceipt> done = clerksAtOnce(TurnClients, [&](int i) {
        QStringList keys;
        for (int n = 1; n <= TurnInvoices; ++n)
            keys << a + u'/' + key("W", i * TurnInvoices + n);
        ready.arrive_and_wait();
        return confirmAs(clerkLogin(server.port(), QStringLiteral("ana"), secret, {}, 120000), keys, b);
    });
    for (const ClerkReceipt &d : done) {
        QCOMPARE(d.outcome, QStringLiteral("OK"));
        QCOMPARE(d.generated.size(), qsizetype(TurnInvoices));
    }
    checkWhole("W");
}

int TestConcurrency::killRounds(const char *prefix, int total, const QString &method, const QVariantList &arguments,
                                const std::function<void()> &check)
{
    const QString entries = QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE NRLANCTONF LIKE '%1%'").arg(QLatin1String(prefix));
    QRandomGenerator random(20261218);
    int midway = 0;
    for (int round = 0; round < 20 && midway < 4; ++round) {
        ServerProcess serve;
        if (!serve.start(m_db, QStringLiteral("serve-%1%2").arg(QLatin1String(prefix)).arg(round))) {
            qWarning("the server did not start");
            return -1;
        }
        const quint16 port = serve.port();
        const qint64 before = scalar(entries);
        std::thread caller([&] {
            protocol::Client client;
            const protocol::ClientOptions o = clerkLogin(port, QStringLiteral("ana"), secret, {}, 300000);
            if (client.connectToServer(o, nullptr, nullptr))
                client.call(RemoteObjectName, method, arguments);
        });
        // Killed a random moment after the first invoices of this round are
        // committed: a receipt of many invoices takes only tens of
        // milliseconds, too short to be hit by a wait from the start.
        QDeadlineTimer started(60000);
        while (scalar(entries) == before && !started.hasExpired())
            QThread::msleep(1);
        QThread::msleep(ulong(random.bounded(0, 20)));
        serve.kill();
        caller.join();
        const qint64 after = scalar(entries);
        if (after > before && after < total)
            ++midway;
        check();
        if (QTest::currentTestFailed())
            return midway;
        if (after == total)
            break;
    }
    return midway;
}

void TestConcurrency::killedMidReceiptLeavesEachInvoiceWhole()
{
    QStringList all;
    for (int n = 1; n <= KillInvoices; ++n)
        all << a + u'/' + key("K", n);
    const QByteArray invoices = invoicesPacket(all);
    const int midway = killRounds("K", KillInvoices, QStringLiteral("GeraEntrada"),
                                  {invoices, itemsPacket({}), b, QStringLiteral("ana")}, [this] { checkWhole("K"); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(midway >= 0, "the server did not start");
    QVERIFY2(midway >= 1, "no kill landed in the middle of the receipt");
    qInfo() << midway << "kills in the middle of the receipt";

    // What is left is received afterwards, once.
    protocol::BackgroundServer server;
    QString error;
    QVERIFY2(server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
    protocol::Client client;
    const protocol::ClientOptions o = clerkLogin(server.port(), QStringLiteral("ana"), secret, {}, 300000);
    QVERIFY(client.connectToServer(o, nullptr, nullptr));
    const protocol::CallResult r =
        client.call(RemoteObjectName, QStringLiteral("GeraEntrada"), {invoices, itemsPacket({}), b, QStringLiteral("ana")});
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.answer.toList().value(0).toString(), QStringLiteral("OK"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE NRLANCTONF LIKE 'K%'")), qint64(KillInvoices));
    checkWhole("K");
}

// A client that sends a large GeraEntrada and goes: the server stops at
// the next invoice instead of receiving them all for nobody, and each one
// it did is whole.
void TestConcurrency::receiptStopsWhenTheClientGoes()
{
    protocol::BackgroundServer server;
    QString error;
    QVERIFY2(server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
    QStringList all;
    for (int n = 1; n <= GoneInvoices; ++n)
        all << a + u'/' + key("G", n);
    {
        RawPeer peer;
        QVERIFY(peer.connectTo(server.port()));
        QVERIFY(peer.handshake(1 << 28));
        QVERIFY(peer.login(QStringLiteral("ana"), secret));
        peer.send(protocol::Message::call(1, RemoteObjectName, QStringLiteral("GeraEntrada"),
                                          {invoicesPacket(all), itemsPacket({}), b, QStringLiteral("ana")}));
        // Gone once the first invoices are committed: the whole receipt
        // takes little more than a hundred milliseconds.
        QDeadlineTimer started(60000);
        while (scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE NRLANCTONF LIKE 'G%'")) == 0 && !started.hasExpired())
            QThread::msleep(1);
        peer.close();
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 0, 20000);
    const qint64 received = scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE NRLANCTONF LIKE 'G%'"));
    qInfo() << received << "of" << GoneInvoices << "invoices received before the client's going was seen";
    QVERIFY2(received < GoneInvoices, "the receipt ran to its end for a client that had gone");
    checkWhole("G");
}

// The counted receipt killed in the middle: each invoice received with its
// one register row and the short quantity moved, or untouched; then the
// rest received once.
void TestConcurrency::killedMidCountedReceiptKeepsEachInvoiceWithItsRows()
{
    QStringList all, items;
    records::Packet lines;
    lines.fields = records::layouts::cdsDivergencia().fields;
    for (int n = 1; n <= CountedInvoices; ++n) {
        all << a + u'/' + key("D", n);
        items << a + u'/' + key("D", n) + QStringLiteral("/0001");
        lines.rows << QVariantList{a, key("D", n), QStringLiteral("0001"), QStringLiteral("F"), 0.25, QString()};
    }
    const QVariantList arguments{invoicesPacket(all), itemsPacket(items), records::encodePacket(lines), b,
                                 QStringLiteral("ana")};
    auto check = [this] {
        // Marked received exactly when it has its entry, which has every
        // item and one move more than two per item: the short quantity's.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF N WHERE N.NRLANCTONF LIKE 'D%' AND"
                                       " (CASE WHEN N.IDRECEBIDA = 'S' THEN 1 ELSE 0 END) <>"
                                       " (SELECT COUNT(*) FROM ENTRADA E WHERE E.CDFILIAL = N.CDFILIAL"
                                       " AND E.NRLANCTONF = N.NRLANCTONF)")),
                 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA E WHERE E.NRLANCTONF LIKE 'D%' AND"
                                       " ((SELECT COUNT(*) FROM ITEMENTRADA I WHERE I.NRENTRADA = E.NRENTRADA) <> %1"
                                       "  OR (SELECT COUNT(*) FROM MOVESTOQUE M WHERE M.NRENTRADA = E.NRENTRADA) <> %2)")
                            .arg(ItemsPerInvoice)
                            .arg(2 * ItemsPerInvoice + 1)),
                 0);
        // Every lot's stock is all where it was or all where it went.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT NRLOTEESTQ FROM ESTOQUE WHERE NRLOTEESTQ LIKE 'D%'"
                                       " GROUP BY NRLOTEESTQ HAVING SUM(QTESTOQUE) <> 1000 OR MIN(QTESTOQUE) < 0) L")),
                 0);
        // One register row exactly for each invoice received, none for the others.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF N WHERE N.NRLANCTONF LIKE 'D%' AND"
                                       " (CASE WHEN N.IDRECEBIDA = 'S' THEN 1 ELSE 0 END) <>"
                                       " (SELECT COUNT(*) FROM DIVERGENCIA D WHERE D.CDFILIAL = N.CDFILIAL"
                                       " AND D.NRLANCTONF = N.NRLANCTONF)")),
                 0);
        // The short quantity at the sender's DIVERG for each, no more.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ESTOQUE WHERE NRLOTEESTQ LIKE 'D%' AND CDALMOXARIFE = 'DIVERG'"
                                       " AND QTESTOQUE = 250")),
                 scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE NRLANCTONF LIKE 'D%'")));
    };
    const int midway = killRounds("D", CountedInvoices, QStringLiteral("GeraEntradaConferida"), arguments, check);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(midway >= 0, "the server did not start");
    QVERIFY2(midway >= 1, "no kill landed in the middle of the receipt");

    protocol::BackgroundServer server;
    QString error;
    QVERIFY2(server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
    protocol::Client client;
    protocol::ClientOptions o;
    o.port = server.port();
    o.operatorName = QStringLiteral("ana");
    o.secret = secret;
    o.callTimeoutMs = 300000;
    QVERIFY(client.connectToServer(o, nullptr, nullptr));
    const protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("GeraEntradaConferida"), arguments);
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.answer.toList().value(0).toString(), QStringLiteral("OK"));
    QCOMPARE(DecodedPacket(r.answer.toList().value(4).toByteArray()).rows(), qsizetype(CountedInvoices));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE NRLANCTONF LIKE 'D%'")), qint64(CountedInvoices));
    check();
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
