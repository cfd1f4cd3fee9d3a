// Session tickets through the real session on loopback: a login by secret
// gives one, a later login presents it instead of the secret, and it is
// refused once expired, forged, another operator's or revoked; only its
// hash is stored, and it is never logged.

#include "clerklogin.h"
#include "fixture.h"
#include "testdb.h"

#include "../../protocol/tests/rawpeer.h"

#include "server/operatoradmin.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"
#include "server/sessiontickets.h"

#include "testsupport/logcapture.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <optional>

using namespace server;
namespace codes = protocol::codes;

namespace {

const QString anaSecret = QStringLiteral("ana-secret-1");
const QString biaSecret = QStringLiteral("bia-secret-1");
// Compared whole for each kind of refusal, so the operator gets the same words whether the ticket
// expired, was forged or belongs to someone else.
const QString refusedText = QStringLiteral("A sessão do operador expirou ou foi encerrada. Saia do sistema e entre de novo.");

} // namespace

// The server answers on loopback from the settings of m_db, while m_c reaches the same database
// directly. So a case can change or inspect stored rows behind the server's back and then see how
// the next login fares.
class TestSessionTicket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void goodTicketAccepted();
    void ticketRefused_data();
    void ticketRefused();
    void onlyTheHashAtRest();
    void expiredRowsCleanedUp();
    void goodUntilTheLastSecond();
    void versionOnePeerGetsNoTicket();
    void ticketsNeverLogged();

private:
    protocol::ClientOptions options(const QString &op, const QString &secret, const QString &ticket = {}) const;
    // A fresh ticket of a login by secret; empty (and a failure) when none came.
    QString ticketOf(const QString &op, const QString &secret);
    bool ticketLogin(const QString &op, const QString &ticket, QString *code = nullptr, QString *message = nullptr);

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    protocol::BackgroundServer m_server;
    std::optional<testsupport::LogCapture> m_log;
};

void TestSessionTicket::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.branch(QStringLiteral("0001")));
    QVERIFY(f.branch(QStringLiteral("0002")));
    // Capturing starts before the server does, so its first lines are caught too.
    m_log.emplace();
    QVERIFY2(m_server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
}

void TestSessionTicket::init()
{
    // Every case starts from the same two operators and no tickets.
    QString error;
    Fixture f(*m_c);
    QVERIFY(f.exec(QStringLiteral("DELETE FROM SESSAOOPER")));
    OperatorStore operators(*m_c);
    // A previous data row may have left ana disabled, removed or with another secret; setting both
    // operators again undoes that. The branches differ on purpose: ana has 0002 and bia 0001, so a
    // session's rights tell whose it is.
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), anaSecret, {QStringLiteral("0002")}, 10000, &error), qPrintable(error));
    QVERIFY2(operators.setOperator(QStringLiteral("bia"), biaSecret, {QStringLiteral("0001")}, 10000, &error), qPrintable(error));
}

void TestSessionTicket::cleanupTestCase()
{
    // The server stops first, so that whatever it still logs while stopping finds the capture in
    // place.
    m_server.stop();
    m_log.reset();
}

protocol::ClientOptions TestSessionTicket::options(const QString &op, const QString &secret, const QString &ticket) const
{
    return clerkLogin(m_server.port(), op, secret, ticket);
}

// The client goes out of scope on return, which ends its connection, but the ticket outlives it
// because it is kept as a row in the database. Callers check for an empty result before they rely
// on it.
QString TestSessionTicket::ticketOf(const QString &op, const QString &secret)
{
    protocol::Client client;
    QString code, message;
    if (!client.connectToServer(options(op, secret), &code, &message)) {
        qWarning() << code << message;
        return QString();
    }
    return client.sessionTicket();
}

// The secret is left empty, so a successful login can only be due to the ticket.
bool TestSessionTicket::ticketLogin(const QString &op, const QString &ticket, QString *code, QString *message)
{
    protocol::Client client;
    return client.connectToServer(options(op, QString(), ticket), code, message);
}

void TestSessionTicket::goodTicketAccepted()
{
    const QString ticket = ticketOf(QStringLiteral("ana"), anaSecret);
    // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, with the trailing =
    // left off.
    QCOMPARE(ticket.size(), 43);   // 32 random bytes, base64url
    QVERIFY(ticket != ticketOf(QStringLiteral("ana"), anaSecret));   // each login its own

    // No secret at all: the ticket alone logs in, as the operator it was issued to.
    protocol::Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(options(QStringLiteral("ana"), QString(), ticket), &code, &message), qPrintable(message));
    QVERIFY(client.sessionTicket().isEmpty());   // a ticket login gives no new one
    // OLE dates count days from 30 December 1899, so 45663 is 6 January 2025.
    const QVariant day = QVariant::fromValue(protocol::OleDate{45663});
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    // This call and the next differ only in their first two arguments, which are swapped. With
    // ana's branch 0002 in second place the call passes; with 0001 there it is denied, so the
    // right is checked on the second argument.
    const protocol::CallResult own = client.call(RemoteObjectName, QStringLiteral("getNotas"),
                                                 {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), day,
                                                  day, none, none, QStringLiteral("T")});
    QVERIFY2(own.ok, qPrintable(own.message));
    const protocol::CallResult other = client.call(RemoteObjectName, QStringLiteral("getNotas"),
                                                   {QStringLiteral("0002"), QStringLiteral("0001"), QStringLiteral("T"),
                                                    day, day, none, none, QStringLiteral("T")});
    QCOMPARE(other.code, codes::Denied);   // ana's rights, not more

    // Good again and again until it expires.
    QVERIFY(ticketLogin(QStringLiteral("ana"), ticket));
}

void TestSessionTicket::ticketRefused_data()
{
    // Each row takes a ticket issued to ana. This column is the operator name it is presented
    // under, and an empty change leaves the ticket and the database as they are.
    QTest::addColumn<QString>("presentedAs");
    QTest::addColumn<QString>("change");   // what happens between the issue and the ticket login
    QTest::newRow("expired") << "ana" << "expire";
    QTest::newRow("forged: random") << "ana" << "forge";
    QTest::newRow("forged: one character changed") << "ana" << "alter";
    QTest::newRow("forged: not a ticket's form") << "ana" << "garble";
    // bia exists and is active, so only the ticket's tie to ana can cause the refusal.
    QTest::newRow("another operator's") << "bia" << "";
    QTest::newRow("unknown operator") << "eva" << "";
    QTest::newRow("operator disabled") << "ana" << "disable";
    // Enabling the operator must not bring old tickets back to life: disabling revokes them for
    // good.
    QTest::newRow("operator disabled and enabled again") << "ana" << "disable-enable";
    QTest::newRow("secret changed") << "ana" << "change-secret";
    // The secret and the branch stay the same here, so the act of setting the operator must itself
    // revoke the tickets.
    QTest::newRow("secret set again by add-operator") << "ana" << "set-operator";
    QTest::newRow("operator removed") << "ana" << "remove";
}

void TestSessionTicket::ticketRefused()
{
    QFETCH(QString, presentedAs);
    QFETCH(QString, change);
    QString ticket = ticketOf(QStringLiteral("ana"), anaSecret);
    QVERIFY(!ticket.isEmpty());
    // Shows that the ticket works at this point, so that the refusal further down is due to the
    // change.
    QVERIFY(ticketLogin(QStringLiteral("ana"), ticket));   // good before the change

    QString error;
    OperatorAdmin admin(*m_c);
    Fixture f(*m_c);
    if (change == QLatin1String("expire")) {
        // Expiry is stored in seconds since the epoch. The update needs no WHERE because init
        // emptied the table and only this ticket has been issued since.
        QVERIFY(f.exec(QStringLiteral("UPDATE SESSAOOPER SET DTHREXPIRA = ?"), {QDateTime::currentSecsSinceEpoch() - 1}));
    } else if (change == QLatin1String("forge")) {
        // Built the way a real ticket looks, 32 bytes in base64url without padding, so its form
        // gives no ground for refusal and only the lookup can fail.
        QByteArray random(32, Qt::Uninitialized);
        for (char &c : random)
            c = char(QRandomGenerator::global()->bounded(256));
        ticket = QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    } else if (change == QLatin1String("alter")) {
        // Picks B when the character is already A, so the ticket really changes. A character
        // inside the ticket is used because the last of the 43 carries two spare bits (43 × 6 =
        // 258), and changing only those could decode to the same bytes.
        ticket[10] = ticket.at(10) == u'A' ? u'B' : u'A';
    } else if (change == QLatin1String("garble")) {
        // Quotes and spaces do not occur in base64url, so this text cannot be a ticket. It keeps
        // 20 real characters, so the log check below still has a true prefix to look for.
        ticket = ticket.left(20) + QStringLiteral("' OR '1'='1");
    } else if (change == QLatin1String("disable")) {
        QVERIFY2(admin.setActive(QStringLiteral("ana"), false, &error), qPrintable(error));
    } else if (change == QLatin1String("disable-enable")) {
        QVERIFY2(admin.setActive(QStringLiteral("ana"), false, &error), qPrintable(error));
        QVERIFY2(admin.setActive(QStringLiteral("ana"), true, &error), qPrintable(error));
    } else if (change == QLatin1String("change-secret")) {
        QVERIFY2(admin.changeSecret(QStringLiteral("ana"), QStringLiteral("ana-secret-2"), 10000, &error), qPrintable(error));
    } else if (change == QLatin1String("set-operator")) {
        QVERIFY2(OperatorStore(*m_c).setOperator(QStringLiteral("ana"), anaSecret, {QStringLiteral("0002")}, 10000, &error),
                 qPrintable(error));
    } else if (change == QLatin1String("remove")) {
        QVERIFY2(admin.remove(QStringLiteral("ana"), &error), qPrintable(error));
    }

    // Cleared after the change and the good login, so the single refusal line expected below
    // belongs to this attempt. The line may reach the log after the client has its answer, which
    // is why it is waited for.
    m_log->clear();
    QString code, message;
    QVERIFY(!ticketLogin(presentedAs, ticket, &code, &message));
    QCOMPARE(code, codes::Auth);
    QCOMPARE(message, refusedText);
    // Refused as a wrong secret is: a warning with the peer and the name, never the ticket.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_log->containing(QStringLiteral("ticket login refused for operator %1").arg(presentedAs)).size() == 1, 5000);
    const QString line = m_log->containing(QStringLiteral("ticket login refused")).first();
    QVERIFY2(line.contains(QStringLiteral("127.0.0.1:")), qPrintable(line));
    // Searching for the first 16 characters also finds a ticket that was logged cut short.
    for (const QString &l : m_log->lines())
        QVERIFY2(!l.contains(ticket.left(16)), qPrintable(l));
}

void TestSessionTicket::onlyTheHashAtRest()
{
    const QString ticket = ticketOf(QStringLiteral("ana"), anaSecret);
    QVERIFY(!ticket.isEmpty());
    QSqlQuery q(m_c->db());
    QVERIFY(q.exec(QStringLiteral("SELECT * FROM SESSAOOPER")));
    // Counted so that the checks in the loop cannot pass merely because the table was empty.
    int rows = 0;
    while (q.next()) {
        ++rows;
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i) {
            const QString value = record.value(i).toString();
            QVERIFY2(!value.contains(ticket.left(12)), qPrintable(record.fieldName(i)));
            // Nor any encoding of its bytes.
            const QByteArray bytes = QByteArray::fromBase64(ticket.toLatin1(), QByteArray::Base64UrlEncoding);
            // 16 hex digits are the first 8 bytes of the ticket. Hex may be written in either
            // case, so case is ignored.
            QVERIFY(!value.contains(QString::fromLatin1(bytes.toHex().left(16)), Qt::CaseInsensitive));
            // Plain base64 differs from the ticket's own form wherever + or / occurs, so it needs
            // a search of its own.
            QVERIFY(!value.contains(QString::fromLatin1(bytes.toBase64().left(16))));
        }
        // Trimmed because a fixed-width column may come back padded with spaces. QSqlRecord finds
        // fields by name without regard to case, so the lower-case names work with either
        // database.
        QCOMPARE(record.value(QStringLiteral("dshashticket")).toString().trimmed(), SessionTickets::storedForm(ticket));
        QCOMPARE(record.value(QStringLiteral("cdoperador")).toString(), QStringLiteral("ana"));
        QCOMPARE(record.value(QStringLiteral("dthrexpira")).toLongLong() - record.value(QStringLiteral("dthrcriacao")).toLongLong(),
                 qint64(m_db.settings().ticketLifetimeSec));
    }
    QCOMPARE(rows, 1);
    QCOMPARE(SessionTickets::storedForm(ticket).size(), 64);
}

void TestSessionTicket::expiredRowsCleanedUp()
{
    // Both tickets belong to bia, so a cleanup that went by operator instead of by expiry would
    // take the current one too.
    const QString old = ticketOf(QStringLiteral("bia"), biaSecret);
    const QString current = ticketOf(QStringLiteral("bia"), biaSecret);
    QVERIFY(!old.isEmpty() && !current.isEmpty());
    Fixture f(*m_c);
    // The row is found through the stored form, since the ticket itself is not in the table.
    QVERIFY(f.exec(QStringLiteral("UPDATE SESSAOOPER SET DTHREXPIRA = ? WHERE DSHASHTICKET = ?"),
                   {QDateTime::currentSecsSinceEpoch() - 5, SessionTickets::storedForm(old)}));
    // Anyone's next login by secret takes the expired rows away, and only those.
    QVERIFY(!ticketOf(QStringLiteral("ana"), anaSecret).isEmpty());
    QCOMPARE(f.count(QStringLiteral("SESSAOOPER"), QStringLiteral("DSHASHTICKET = ?"), {SessionTickets::storedForm(old)}), 0);
    QCOMPARE(f.count(QStringLiteral("SESSAOOPER"), QStringLiteral("DSHASHTICKET = ?"), {SessionTickets::storedForm(current)}), 1);
    QVERIFY(ticketLogin(QStringLiteral("bia"), current));
}

// On the server's clock: good through the last second of its lifetime,
// refused from the second it expires.
void TestSessionTicket::goodUntilTheLastSecond()
{
    // The clock is this variable, captured by reference, so the case moves time without waiting.
    // It is declared before tickets and so outlives the object that reads it.
    qint64 now = 1'800'000'000;
    SessionTickets tickets(*m_c, [&now] { return now; });
    QString ticket, error;
    QVERIFY2(tickets.issue(QStringLiteral("ana"), 3600, &ticket, &error), qPrintable(error));
    // Issued at 1800000000 for 3600 seconds, the ticket expires at 1800003600. This step reaches
    // 1800003599, still good; the next reaches the expiry itself, where it must be refused.
    now += 3599;
    QCOMPARE(tickets.verify(QStringLiteral("ana"), ticket, &error), SessionTickets::Verdict::Accepted);
    now += 1;
    QCOMPARE(tickets.verify(QStringLiteral("ana"), ticket, &error), SessionTickets::Verdict::Refused);
    // The next issue takes the expired row away.
    QString next;
    QVERIFY2(tickets.issue(QStringLiteral("bia"), 3600, &next, &error), qPrintable(error));
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("SESSAOOPER"), QStringLiteral("CDOPERADOR = 'ana'")), 0);
    QCOMPARE(tickets.verify(QStringLiteral("bia"), next, &error), SessionTickets::Verdict::Accepted);
}

// A peer of the first version cannot read a ticket: it logs in as before
// and is given none; a ticket login is not its to make.
void TestSessionTicket::versionOnePeerGetsNoTicket()
{
    protocol::Message hello = protocol::Message::hello(1 << 20);
    // The version is set by hand and the message sent through RawPeer, so the test decides what
    // the peer claims to speak.
    hello.version = 1;
    {
        RawPeer peer;
        QVERIFY(peer.connectTo(m_server.port()));
        peer.send(hello);
        const auto welcome = peer.next();
        QVERIFY(welcome && welcome->type == protocol::Message::Type::Welcome);
        QCOMPARE(welcome->version, 1);
        peer.send(protocol::Message::login(QStringLiteral("ana"), anaSecret));
        const auto ok = peer.next();
        QVERIFY(ok && ok->type == protocol::Message::Type::LoginOk);
        QVERIFY(ok->ticket.isEmpty());
    }
    // The ticket is not just left out of the answer: none was issued, so no row is stored.
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("SESSAOOPER")), 0);

    // A real ticket, obtained through the ordinary client, so the refusal below can only come from
    // the peer's version.
    const QString ticket = ticketOf(QStringLiteral("ana"), anaSecret);
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server.port()));
    peer.send(hello);
    // The welcome has to be read first, or it would be taken for the answer to the login.
    QVERIFY(peer.next().has_value());
    peer.send(protocol::Message::ticketLogin(QStringLiteral("ana"), ticket));
    const auto refused = peer.next();
    QVERIFY(refused && refused->type == protocol::Message::Type::Error);
    // A protocol error, not a failed login: the message itself is not allowed at this version, and
    // the connection is closed after it.
    QCOMPARE(refused->code, codes::Protocol);
    QVERIFY(peer.closedWithin());
}

void TestSessionTicket::ticketsNeverLogged()
{
    m_log->clear();
    const QString ticket = ticketOf(QStringLiteral("ana"), anaSecret);
    // The steps from here cover an accepted ticket, one presented by the wrong operator, a
    // revocation and a login after it, so each of these paths gets its chance to log.
    QVERIFY(ticketLogin(QStringLiteral("ana"), ticket));
    QVERIFY(!ticketLogin(QStringLiteral("bia"), ticket));
    QString error;
    QVERIFY(OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), false, &error));
    QVERIFY(!ticketLogin(QStringLiteral("ana"), ticket));
    QVERIFY(OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), true, &error));
    // Nothing can be waited for when a line must not appear, so late lines get a fixed time to
    // arrive.
    QTest::qWait(200);
    // These two checks show that the ticket login and the revocation did reach the capture;
    // without them an empty log would pass the search below.
    QVERIFY(m_log->containing(QStringLiteral("(ticket)")).size() >= 1);
    QVERIFY(m_log->containing(QStringLiteral("session tickets revoked")).size() >= 1);
    for (const QString &line : m_log->lines()) {
        QVERIFY2(!line.contains(ticket.left(12)), qPrintable(line));
        // The stored form must stay out of the log as well, not only the ticket.
        QVERIFY2(!line.contains(SessionTickets::storedForm(ticket).left(12)), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestSessionTicket)
#include "tst_sessionticket.moc"
