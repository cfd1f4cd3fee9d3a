// Two qtr-server processes on one PostgreSQL database, as branches that
// outgrew one machine run them: a session ticket one gives is good at the
// other (and revoked at both at once), and clerks confirming the same
// invoices through both servers at once make exactly one receiving entry
// of each invoice.

#include "clerklogin.h"
#include "clerkreceipt.h"
#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "serverprocess.h"
#include "testdb.h"

#include "server/operatoradmin.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/client.h"
#include "protocol/errors.h"

#include <QTest>

#include <latch>
#include <random>
#include <thread>

using namespace server;
namespace codes = protocol::codes;

namespace {

// The invoices go from a to b. Both clerks are given rights on b alone, and b is the branch they
// confirm for.
const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QString anaSecret = QStringLiteral("ana-two-servers");
const QString biaSecret = QStringLiteral("bia-two-servers");
// The expected counts follow from these two: 40 invoices of 3 items make 120 received items and
// 240 stock movements.
constexpr int Invoices = 40;
constexpr int ItemsPerInvoice = 3;

// Pads the number to four digits, so 7 gives T0007 and 40 gives T0040.
QString entryKey(int n)
{
    return QStringLiteral("T%1").arg(n, 4, 10, QLatin1Char('0'));
}

} // namespace

// The tests share one database and two running servers, and they run in the order declared. The
// first disables ana and must enable her again, because the second logs her in with her password.
class TestTicketServers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ticketOfOneGoodAtTheOther();
    void clerksConfirmThroughBothAtOnce();

private:
    // Fills in a login by secret or by ticket. A ticket login passes an empty secret, so its
    // success can only come from the ticket.
    protocol::ClientOptions options(quint16 port, const QString &op, const QString &secret, const QString &ticket = {}) const;
    // Reads through the test's own connection, which sees only what the servers have committed.
    qint64 scalar(const QString &sql) { return Fixture(*m_c).scalar(sql); }

    // Declared first and so destroyed last, after the server processes and the connection that use
    // the database.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    ServerProcess m_first;
    ServerProcess m_second;
};

void TestTicketServers::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the tests at all, so without PostgreSQL
    // the program fails instead of passing with nothing checked.
    QVERIFY2(TestDatabase::postgres(), "two servers share a PostgreSQL database");
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.transferRoute(a, b, QStringLiteral("P1")));
    // One transaction for all the invoices; it has to be committed before the servers, on
    // connections of their own, can see them.
    QVERIFY(m_c->db().transaction());
    const QDate exit(2025, 3, 3);
    for (int n = 1; n <= Invoices; ++n)
        QVERIFY(f.invoiceWithItems(a, entryKey(n), b, exit, ItemsPerInvoice, QStringLiteral("P1"), 1));
    QVERIFY(m_c->db().commit());
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), anaSecret, {b}, 10000, &error), qPrintable(error));
    QVERIFY2(operators.setOperator(QStringLiteral("bia"), biaSecret, {b}, 10000, &error), qPrintable(error));
    QVERIFY2(m_first.start(m_db, QStringLiteral("first")), qPrintable(m_first.log()));
    QVERIFY2(m_second.start(m_db, QStringLiteral("second")), qPrintable(m_second.log()));
    // Different ports show that the two logins of a test reach two processes and not the same one
    // twice.
    QVERIFY(m_first.port() != m_second.port());
}

protocol::ClientOptions TestTicketServers::options(quint16 port, const QString &op, const QString &secret,
                                                   const QString &ticket) const
{
    return clerkLogin(port, op, secret, ticket, 120000);
}

void TestTicketServers::ticketOfOneGoodAtTheOther()
{
    QString code, message;
    // Runs both ways round, so that neither server is good only as the issuer or only as the
    // checker.
    for (const auto &[issuer, checker] : {std::pair{&m_first, &m_second}, std::pair{&m_second, &m_first}}) {
        protocol::Client login;
        QVERIFY2(login.connectToServer(options(issuer->port(), QStringLiteral("ana"), anaSecret), &code, &message),
                 qPrintable(message));
        const QString ticket = login.sessionTicket();
        QVERIFY(!ticket.isEmpty());
        // The issuing connection is closed first: the ticket has to outlive the login that gave
        // it.
        login.disconnectFromServer();

        protocol::Client elsewhere;
        QVERIFY2(elsewhere.connectToServer(options(checker->port(), QStringLiteral("ana"), QString(), ticket), &code, &message),
                 qPrintable(message));
        // OLE dates count days from 1899-12-30, so 45719 is 2025-03-03, the exit date of every
        // invoice here. It is passed as both ends of the first date range.
        const QVariant day = QVariant::fromValue(protocol::OleDate{45719});
        const QVariant none = QVariant::fromValue(protocol::OleDate{0});
        const protocol::CallResult r = elsewhere.call(RemoteObjectName, QStringLiteral("getNotas"),
                                                      {a, b, QStringLiteral("T"), day, day, none, none, QStringLiteral("T")});
        QVERIFY2(r.ok, qPrintable(r.message));
        // Calling a method shows that the ticket login carries ana's rights on b, not merely that
        // it connects: all 40 invoices must come back.
        QCOMPARE(DecodedPacket(r.answer.toList().value(0).toByteArray()).rows(), qsizetype(Invoices));
    }

    // Disabled once, refused by both.
    protocol::Client login;
    QVERIFY(login.connectToServer(options(m_first.port(), QStringLiteral("ana"), anaSecret), &code, &message));
    const QString ticket = login.sessionTicket();
    QString error;
    // Changed through the test's own connection and not through either server, so both must look
    // at the database when a ticket is shown instead of trusting what they knew when it was
    // issued. The ticket itself was taken while ana was still active.
    QVERIFY2(OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), false, &error), qPrintable(error));
    for (const ServerProcess *server : {&m_first, &m_second}) {
        protocol::Client client;
        QVERIFY(!client.connectToServer(options(server->port(), QStringLiteral("ana"), QString(), ticket), &code, &message));
        QCOMPARE(code, codes::Auth);
    }
    // Undone before the logs are checked, so a failure there still leaves ana able to log in for
    // the next test.
    QVERIFY2(OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), true, &error), qPrintable(error));
    for (const ServerProcess *server : {&m_first, &m_second})
        QVERIFY2(server->log().contains(QStringLiteral("ticket login refused for operator ana")), qPrintable(server->log()));
}

void TestTicketServers::clerksConfirmThroughBothAtOnce()
{
    // Each clerk logs in once, at one server, and confirms through both.
    QString tickets[2];
    const QString names[2] = {QStringLiteral("ana"), QStringLiteral("bia")};
    const QString secrets[2] = {anaSecret, biaSecret};
    const ServerProcess *issuers[2] = {&m_first, &m_second};
    for (int i = 0; i < 2; ++i) {
        protocol::Client login;
        QString code, message;
        QVERIFY2(login.connectToServer(options(issuers[i]->port(), names[i], secrets[i]), &code, &message), qPrintable(message));
        tickets[i] = login.sessionTicket();
        QVERIFY(!tickets[i].isEmpty());
    }

    constexpr int clients = 4;
    // Opens at the fourth arrival, so the count must equal the number of clients that wait on it.
    // Without it the first client could be done before the last one connects, and nothing would
    // collide.
    std::latch ready(clients);
    const std::vector<ClerkReceipt> done = clerksAtOnce(clients, [&](int i) {
        // The remainder picks the server and the quotient the clerk: clients 0 and 1 are ana at
        // the first and second server, 2 and 3 are bia at the same two. Every ticket is thus used
        // at its issuer and at the other server.
        const quint16 port = (i % 2 == 0 ? m_first : m_second).port();
        const int clerk = i / 2;
        QStringList keys;
        for (int n = 1; n <= Invoices; ++n)
            keys << a + u'/' + entryKey(n);
        // Seeds 7 to 10 give each client its own order, the same on every run. Different orders
        // make the clients meet on the same invoices while holding different ones.
        std::shuffle(keys.begin(), keys.end(), std::mt19937(unsigned(i + 7)));
        return confirmAs(options(port, names[clerk], QString(), tickets[clerk]), keys, b, [&] { ready.arrive_and_wait(); });
    });
    // The four clients report 160 receipts between them for 40 entries, so an invoice that another
    // client received first must still be reported as received and not as an error.
    for (const ClerkReceipt &d : done) {
        QCOMPARE(d.outcome, QStringLiteral("OK"));
        QCOMPARE(d.generated.size(), Invoices);   // each told every invoice is received
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA")), qint64(Invoices));
    // Together with the count before it, this shows that no entry number was given out twice by
    // the two servers.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT NRLANCTONF) FROM ENTRADA")), qint64(Invoices));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF WHERE IDRECEBIDA = 'S'")), qint64(Invoices));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ITEMENTRADA")), qint64(Invoices * ItemsPerInvoice));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM MOVESTOQUE")), qint64(2 * Invoices * ItemsPerInvoice));
    // Every lot moved once: out of transit, into its place.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT NRLOTEESTQ FROM ESTOQUE GROUP BY NRLOTEESTQ"
                                   " HAVING SUM(QTESTOQUE) <> 1000 OR MIN(QTESTOQUE) < 0) L")),
             0);
    // Who received them is one of the two clerks, each entry once.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE CDOPERADOR NOT IN ('ana', 'bia')")), 0);
}

QTEST_GUILESS_MAIN(TestTicketServers)
#include "tst_ticketservers.moc"
