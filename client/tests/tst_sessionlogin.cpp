// The client's one login against the real server on loopback: it keeps the
// session ticket in the host values and forgets the secret, the module's
// server link then logs in with the ticket (no key derivation), and a
// ticket refused later reaches the clerk in words; without a server or with
// a wrong secret the host values stay as they were.

#include "sessionlogin.h"

#include "../../server/tests/fixture.h"
#include "../../server/tests/testdb.h"

#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/serverlink.h"

#include "server/operatoradmin.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "testsupport/logcapture.h"

#include "protocol/backgroundserver.h"

#include <QTcpServer>
#include <QTest>

#include <optional>

namespace {

// The log check searches each line for this text, so it must not be something a log line could
// hold by chance.
const QString secret = QStringLiteral("ana-client-secret");

} // namespace

// Calls openServerSession directly, with the values a clerk would have typed already in the host
// values; those values are the state that passes from the login to the server link.
class TestSessionLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void ticketKeptSecretForgotten();
    void noTicketLeavesTheSecret_data();
    void noTicketLeavesTheSecret();

private:
    TestDatabase m_db;
    std::unique_ptr<server::DbConnection> m_c;
    protocol::BackgroundServer m_server;
    // Optional so that the capture can begin in initTestCase and end in cleanupTestCase, not with
    // the life of the test object.
    std::optional<testsupport::LogCapture> m_log;
};

void TestSessionLogin::initTestCase()
{
    QString error;
    QVERIFY2(m_db.create(&error), qPrintable(error));
    m_c = m_db.connect(&error);
    QVERIFY2(m_c, qPrintable(error));
    QVERIFY(Fixture(*m_c).branch(QStringLiteral("0002")));
    QVERIFY2(server::OperatorStore(*m_c).setOperator(QStringLiteral("ana"), secret, {QStringLiteral("0002")}, 10000, &error),
             qPrintable(error));
    // Put in place before the server starts and removed after it has stopped, so the server is not
    // running while the capture is set up or taken down.
    m_log.emplace();
    QVERIFY2(m_server.start(m_db.settings().listen, server::receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
}

// Puts back the state just before a login: name and secret present, no ticket.
void TestSessionLogin::init()
{
    host::HostValues &v = host::hostValues();
    v.serverHost = QStringLiteral("127.0.0.1");
    v.serverPort = m_server.port();
    v.currentOperator = QStringLiteral("ana");
    v.operatorSecret = secret;
    v.sessionTicket.clear();
    QString error;
    // ticketKeptSecretForgotten leaves "ana" inactive; without this the wrong-secret row could be
    // refused for that and prove nothing about the secret.
    QVERIFY2(server::OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), true, &error), qPrintable(error));
    // The count of ticket logins must start from zero for each test.
    m_log->clear();
}

void TestSessionLogin::cleanupTestCase()
{
    m_server.stop();
    m_log.reset();
    host::hostValues() = host::HostValues();
}

// Follows one ticket through its life: obtained with the secret, used by a link, then refused once
// the operator is made inactive.
void TestSessionLogin::ticketKeptSecretForgotten()
{
    QString error;
    QVERIFY2(openServerSession(&error), qPrintable(error));
    // Kept in a local so that the log can be searched for it at the end.
    const QString ticket = host::hostValues().sessionTicket;
    QCOMPARE(ticket.size(), 43);
    QVERIFY(host::hostValues().operatorSecret.isEmpty());

    // The link is given an address but no credential, and the secret is already gone, so the
    // ticket in the host values is what it can log in with.
    host::ServerLink link;
    link.setServerName(server::RemoteObjectName);
    link.setHost(QStringLiteral("127.0.0.1"));
    link.setPort(m_server.port());
    link.Open();
    QVERIFY(link.Connected());
    link.Close();
    // The server writes its log line in its own time, so the test waits up to five seconds for it.
    QTRY_VERIFY_WITH_TIMEOUT(m_log->containing(QStringLiteral("logged in as ana (ticket)")).size() == 1, 5000);

    // Revoked while the client runs: the next connection tells the clerk.
    QVERIFY2(server::OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), false, &error), qPrintable(error));
    // Stays empty if Open does not throw, and the comparison below then fails.
    QString clerkText;
    try {
        link.Open();
    } catch (const host::Failure &failure) {
        clerkText = failure.clerkText();
    }
    QVERIFY(!link.Connected());
    QVERIFY2(clerkText.startsWith(QStringLiteral("O servidor de aplicação recusou a entrada: A sessão do operador expirou "
                                                 "ou foi encerrada. Saia do sistema e entre de novo.")),
             qPrintable(clerkText));

    // Twelve characters of the ticket are enough to look for, so a line that shows it shortened is
    // caught as well.
    for (const QString &line : m_log->lines()) {
        QVERIFY2(!line.contains(ticket.left(12)), qPrintable(line));
        QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

// Each word names the one value that the test spoils after init has set good ones.
void TestSessionLogin::noTicketLeavesTheSecret_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("no server listening") << "closed";
    QTest::newRow("wrong secret") << "secret";
    QTest::newRow("no server set") << "unset";
}

// A failed login must change nothing: no ticket appears and the secret stays as it was, where a
// successful one would have cleared it.
void TestSessionLogin::noTicketLeavesTheSecret()
{
    QFETCH(QString, why);
    host::HostValues &v = host::hostValues();
    if (why == QLatin1String("closed")) {
        QTcpServer closed;   // a port known to be free, then given back
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        v.serverPort = closed.serverPort();
        closed.close();
    } else if (why == QLatin1String("secret")) {
        v.operatorSecret = QStringLiteral("not-ana-secret");
    } else {
        // Reached by "unset": port zero stands for a server that was not configured.
        v.serverPort = 0;
    }
    // Read after the branches above, so in the wrong-secret row it holds "not-ana-secret", the
    // text that must survive and stay out of the error.
    const QString before = v.operatorSecret;
    QString error;
    QVERIFY(!openServerSession(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(!error.contains(before), qPrintable(error));
    QVERIFY(v.sessionTicket.isEmpty());
    QCOMPARE(v.operatorSecret, before);
}

QTEST_MAIN(TestSessionLogin)
#include "tst_sessionlogin.moc"
