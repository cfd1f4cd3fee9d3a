/*
 * Runs a background server against a seeded test database and checks who may log in, which
 * branches an operator may name, and which error code each refusal carries. Database, server and
 * log capture are set up once and shared by the tests, while each test opens its own connection.
 * Calls go through protocol::Client, except where one must be sent without a login; that test
 * writes messages itself through RawPeer. Each GeraEntrada call here is meant to be refused, so
 * tests can expect an empty ENTRADA whatever ran before them. The log test reads what was captured
 * since the server started, so it also covers the logins of the tests before it.
 */
#include "clerklogin.h"
#include "fixture.h"
#include "outbound.h"
#include "testdb.h"

#include "../../protocol/tests/rawpeer.h"

#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"
#include "protocol/value.h"

#include "testsupport/logcapture.h"

#include <QTest>

#include <optional>

using namespace server;
namespace codes = protocol::codes;

namespace {

// Mixed case matters here: the "wrong secret" row of loginRefused_data differs from this in the
// case of the first letter alone. The text is also distinctive enough to search for in the log.
const QString goodSecret = QStringLiteral("Tr0ub4dor&3-secret");

} // namespace

class TestAuth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void callBeforeLoginRefused();
    void loginRefused_data();
    void loginRefused();
    void operatorArgumentMustBeTheLogin();
    void rightsOnBranches_data();
    void rightsOnBranches();
    void getNotasGivesArgumentsBack();
    void unknownObjectAndMethod();
    void secretsNeverLogged();

private:
    // The defaults give a login that succeeds; loginRefused passes its own pairs to get ones that
    // don't.
    protocol::ClientOptions options(const QString &op = QStringLiteral("ana"), const QString &secret = goodSecret) const;
    // This name hides QObject::connect inside the class, so a signal connection here would have to
    // be written QObject::connect.
    bool connect(protocol::Client &client, const QString &op = QStringLiteral("ana"));

    TestDatabase m_db;
    // Declared after m_db, so it is destroyed before it.
    std::unique_ptr<DbConnection> m_c;
    protocol::BackgroundServer m_server;
    // Optional so that capturing can begin partway through initTestCase and end in
    // cleanupTestCase, not last as long as the test object.
    std::optional<testsupport::LogCapture> m_log;
};

// Seeds what the tests ask about. Branches 0002 and 0003 both exist, but ana gets a right on 0002
// alone, so a refusal for 0003 comes from her rights and not from a missing branch.
void TestAuth::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    for (const char *b : {"0001", "0002", "0003"})
        QVERIFY(f.branch(QString::fromLatin1(b)));
    QVERIFY(f.operationType(QStringLiteral("51")));
    QVERIFY(f.series(QStringLiteral("0002"), QStringLiteral("1")));
    QVERIFY(f.product(QStringLiteral("P1")));
    QVERIFY(f.invoice(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("0002"), QDate(2025, 1, 6), QDate(2025, 1, 6)));
    QVERIFY(f.item(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("0001"), QStringLiteral("P1"), 5));
    QVERIFY(f.invoice(QStringLiteral("0001"), QStringLiteral("3"), QStringLiteral("0003"), QDate(2025, 1, 6), QDate(2025, 1, 6)));
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), goodSecret, {QStringLiteral("0002")}, 10000, &error), qPrintable(error));
    QVERIFY2(operators.setOperator(QStringLiteral("bia"), QStringLiteral("bia-secret"), {QStringLiteral("0003")}, 10000, &error),
             qPrintable(error));
    QVERIFY2(operators.setOperator(QStringLiteral("old"), QStringLiteral("old-secret"), {QStringLiteral("0002")}, 10000, &error),
             qPrintable(error));
    // Set inactive directly in the table after being created with a known secret. Login then fails
    // for "old" although name and secret are right, which leaves the flag as the reason.
    QVERIFY(f.exec(QStringLiteral("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'old'")));

    // The capture must stand before the server starts, or its first lines would be missed.
    // Starting it after the seeding keeps the setup's own lines out.
    m_log.emplace();
    QVERIFY2(m_server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
}

// Stops the server first, so that lines logged while it shuts down still reach a live capture.
void TestAuth::cleanupTestCase()
{
    m_server.stop();
    m_log.reset();
}

protocol::ClientOptions TestAuth::options(const QString &op, const QString &secret) const
{
    return clerkLogin(m_server.port(), op, secret);
}

// Picks the secret by name: bia has her own, any other name is sent with goodSecret. It returns a
// bool for the caller to wrap in QVERIFY, because that macro contains a bare return and can't be
// used in a function that returns a value.
bool TestAuth::connect(protocol::Client &client, const QString &op)
{
    QString code, message;
    if (!client.connectToServer(options(op, op == QLatin1String("bia") ? QStringLiteral("bia-secret") : goodSecret), &code, &message)) {
        qWarning() << code << message;
        return false;
    }
    return true;
}

// Completes the handshake but sends a call where the login belongs. The server has to answer with
// the Auth code and then close the connection, unlike refusals after login, which leave it open.
void TestAuth::callBeforeLoginRefused()
{
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server.port()));
    QVERIFY(peer.handshake());
    peer.send(protocol::Message::call(1, RemoteObjectName, QStringLiteral("getNotas"), {}));
    const auto reply = peer.next();
    QVERIFY(reply.has_value());
    QCOMPARE(reply->code, codes::Auth);
    QVERIFY(peer.closedWithin());
}

void TestAuth::loginRefused_data()
{
    QTest::addColumn<QString>("operatorName");
    QTest::addColumn<QString>("secret");
    QTest::newRow("wrong secret") << "ana" << "tr0ub4dor&3-secret";
    QTest::newRow("empty secret") << "ana" << "";
    QTest::newRow("unknown operator") << "eve" << "whatever";
    QTest::newRow("inactive operator") << "old" << "old-secret";
    QTest::newRow("name with SQL") << "ana' OR '1'='1" << "x";
}

// Both code and message are compared, because a text that varied with the cause would reveal which
// operator names exist or are inactive.
void TestAuth::loginRefused()
{
    QFETCH(QString, operatorName);
    QFETCH(QString, secret);
    protocol::Client client;
    QString code, message;
    QVERIFY(!client.connectToServer(options(operatorName, secret), &code, &message));
    QCOMPARE(code, codes::Auth);
    QCOMPARE(message, QStringLiteral("Operador ou senha inválidos."));   // the same for every case
}

void TestAuth::operatorArgumentMustBeTheLogin()
{
    protocol::Client client;
    QVERIFY(connect(client));
    // Ana has the right on branch 0002, so the last argument, naming bia instead of the logged-in
    // operator, is what gets this call denied.
    const protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"),
                                               {invoicesPacket({QStringLiteral("0001/1")}), itemsPacket({}),
                                                QStringLiteral("0002"), QStringLiteral("bia")});
    QVERIFY(!r.ok);
    QCOMPARE(r.code, codes::Denied);
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("ENTRADA")), 0);
    QVERIFY(client.isConnected());
}

// An empty code means the call must succeed. Branch 9999 doesn't exist, yet it gets the same
// Denied as 0003, which does.
void TestAuth::rightsOnBranches_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("branch");      // receiving branch (getNotas) or processing branch (GeraEntrada)
    QTest::addColumn<QString>("code");
    QTest::newRow("getNotas, own branch") << "getNotas" << "0002" << "";
    QTest::newRow("getNotas, branch without right") << "getNotas" << "0003" << codes::Denied;
    QTest::newRow("getNotas, unknown branch") << "getNotas" << "9999" << codes::Denied;
    QTest::newRow("GeraEntrada, processing branch without right") << "GeraEntrada" << "0003" << codes::Denied;
}

void TestAuth::rightsOnBranches()
{
    QFETCH(QString, method);
    QFETCH(QString, branch);
    QFETCH(QString, code);
    protocol::Client client;
    QVERIFY(connect(client));
    // An OLE date counts days from 1899-12-30, so 45663 is 2025-01-06, the date given to the
    // seeded invoices.
    const QVariant date = QVariant::fromValue(protocol::OleDate{45663});
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    const QVariantList args = method == QLatin1String("getNotas")
                                  ? QVariantList{QStringLiteral("0001"), branch, QStringLiteral("T"), date, date, none, none,
                                                 QStringLiteral("T")}
                                  : QVariantList{invoicesPacket({QStringLiteral("0001/1")}), itemsPacket({}), branch,
                                                 QStringLiteral("ana")};
    const protocol::CallResult r = client.call(RemoteObjectName, method, args);
    if (code.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.message));
    } else {
        QVERIFY(!r.ok);
        QCOMPARE(r.code, code);
        // The refusal has to name the branch, so that the operator can see which right is lacking.
        QVERIFY(r.message.contains(branch));
    }
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("ENTRADA")), 0);
}

void TestAuth::getNotasGivesArgumentsBack()
{
    protocol::Client client;
    QVERIFY(connect(client));
    const QVariant date = QVariant::fromValue(protocol::OleDate{45663});   // 2025-01-06
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    const QVariantList args{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("51"), date, date, none, none,
                            QStringLiteral("T")};
    const protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("getNotas"), args);
    QVERIFY2(r.ok, qPrintable(r.message));
    // The arguments come back beside the answer, equal to what was sent in value and order.
    QCOMPARE(r.arguments, args);
    const QVariantList answer = r.answer.toList();
    QCOMPARE(answer.size(), 2);
    QCOMPARE(answer.at(0).metaType().id(), int(QMetaType::QByteArray));
    QCOMPARE(answer.at(1).metaType().id(), int(QMetaType::QByteArray));

    // The trailing comma in "51," leaves the argument a text of the right type with a malformed
    // content. That gives BadRequest, where a wrong count or type gives BadArguments, and the
    // session goes on.
    const protocol::CallResult bad = client.call(RemoteObjectName, QStringLiteral("getNotas"),
                                                 {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("51,"),
                                                  date, date, none, none, QStringLiteral("T")});
    QCOMPARE(bad.code, codes::BadRequest);
    QVERIFY(client.isConnected());
}

// Makes all its calls on one connection, so the last one succeeding also shows that the four
// refusals before it didn't end the session.
void TestAuth::unknownObjectAndMethod()
{
    protocol::Client client;
    QVERIFY(connect(client));
    QCOMPARE(client.call(QStringLiteral("qtr41000.rdmOutro"), QStringLiteral("getNotas"), {}).code, codes::NoSuchObject);
    // Differs from getNotas in one letter's case, so method names are matched case-sensitively.
    QCOMPARE(client.call(RemoteObjectName, QStringLiteral("getnotas"), {}).code, codes::NoSuchMethod);
    QCOMPARE(client.call(RemoteObjectName, QStringLiteral("GeraEntrada"), {QStringLiteral("x")}).code, codes::BadArguments);
    QCOMPARE(client.call(RemoteObjectName, QStringLiteral("GeraEntrada"),
                         {QStringLiteral("not a packet"), QByteArray(), QStringLiteral("0002"), QStringLiteral("ana")})
                 .code,
             codes::BadArguments);
    // The last two dates are plain integers 0 instead of OleDate values, and the call must still
    // be accepted.
    QVERIFY(client.call(RemoteObjectName, QStringLiteral("getNotas"),
                        {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"),
                         QVariant::fromValue(protocol::OleDate{45663}), QVariant::fromValue(protocol::OleDate{45663}),
                         0, 0, QStringLiteral("T")})
                .ok);
}

// Makes one failed and one good login plus an unknown method, so the log has reason to mention
// each. The inner block ends both connections before the log is read.
void TestAuth::secretsNeverLogged()
{
    {
        protocol::Client wrong;
        wrong.connectToServer(options(QStringLiteral("ana"), QStringLiteral("guess-Xy9")), nullptr, nullptr);
        protocol::Client right;
        QVERIFY(connect(right));
        QVERIFY(right.call(RemoteObjectName, QStringLiteral("nothing"), {}).code == codes::NoSuchMethod);
    }
    // Gives the server, which runs in the background, time to write its last lines.
    QTest::qWait(200);
    const QStringList lines = m_log->lines();
    // Without this check an empty capture would pass the loop below without testing a line.
    QVERIFY(!lines.isEmpty());
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(goodSecret), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("guess-Xy9")), qPrintable(line));
        // PBKDF2 is a standard way to derive a key from a password; its name in a line would
        // suggest that a stored form of a secret had been logged.
        QVERIFY2(!line.contains(QStringLiteral("pbkdf2")), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
