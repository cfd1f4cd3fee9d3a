/*
 * Tests the request link between a protocol client and server end to end, with the session made by
 * echoFactory() answering the calls. Before a test function or data row runs, init() starts a new
 * server on default options with a few overrides, and cleanup() destroys it afterwards. Tests then
 * drive that server from two sides: Client shows what a caller gets back, while RawPeer sends
 * hand-built bytes and reads single replies, so frame contents and order can be checked. Tests
 * needing other limits change m_options and start the server again. The later tests use
 * std::thread to overlap a slow call with other traffic or with stop().
 */
#include "echosession.h"
#include "rawpeer.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"
#include "protocol/value.h"

#include <QCborArray>
#include <QCborMap>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <thread>

using namespace protocol;

namespace {

// Builds a frame straight from a CBOR map instead of through Message, so a test can send maps with
// missing keys, unknown types or argument kinds that a Client call would refuse.
QByteArray framed(const QCborMap &map)
{
    return encodeFrame(map.toCborValue().toCbor());
}

// The defaults give a well-formed call with id 5, so a row that changes one part is refused for
// that part alone.
QCborMap rawCall(const QCborArray &args, const QString &method = QStringLiteral("echo"),
                 const QString &object = QStringLiteral("test.echo"))
{
    return QCborMap{{QStringLiteral("type"), QStringLiteral("call")},
                    {QStringLiteral("id"), 5},
                    {QStringLiteral("object"), object},
                    {QStringLiteral("method"), method},
                    {QStringLiteral("args"), args}};
}

} // namespace

// Qt Test runs the private slots as tests, except the init and cleanup ones and those ending in
// _data, which supply rows to the test of the same name. A new test has to be declared under
// private slots to be run.
class TestLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void callRoundTrip();
    void byReferenceArgumentsComeBack();
    void argumentsLeftAsTheyCameDoNotTravelBack();
    void sessionFailuresAreReplies_data();
    void sessionFailuresAreReplies();
    void badFrames_data();
    void badFrames();
    void loginRefusals_data();
    void loginRefusals();
    void sessionWithoutTickets();
    void localRefusalKeepsLink();
    void answerOverClientLimit();
    void longCallDoesNotBlockOthers();
    void connectionCap();
    void idleTimeout();
    void peerThatStopsReadingIsDropped();
    void plaintextOffLoopbackNeedsSetting();
    void shutdownFinishesCallInFlight_data();
    void shutdownFinishesCallInFlight();
    void shutdownRefusesWhatIsNotRunning();
    void notConnected();

private:
    bool startServer(const ServerOptions &options);
    // Its checks only return from it: callers stop on QTest::currentTestFailed().
    void expectStillServing();

    // Replaced for each test function and data row, so connections and counts from one do not
    // reach the next.
    std::unique_ptr<BackgroundServer> m_server;
    // The options the running server was started with. Tests also read limits from here, so change
    // it before startServer(), not after; init() puts the defaults back.
    ServerOptions m_options;
};

void TestLink::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.protocol.info=false"));
}

void TestLink::init()
{
    // Starting from defaults drops what the previous test changed, such as a cap of 2 connections
    // or an idle timeout of 300 ms.
    m_options = ServerOptions();
    m_options.loginFailureDelayMs = 0;
    // Short enough for the "truncated frame" row of badFrames to wait out, and long enough for the
    // other tests to finish logging in.
    m_options.loginTimeoutMs = 1500;
    // 65536 bytes. The "oversize after login" row and localRefusalKeepsLink() are built to go one
    // byte over this figure, so they depend on it.
    m_options.maxFrameBytes = 64 * 1024;
    QVERIFY(startServer(m_options));
}

void TestLink::cleanup()
{
    m_server.reset();
}

bool TestLink::startServer(const ServerOptions &options)
{
    m_server = std::make_unique<BackgroundServer>();
    QString error;
    // The server's own reason is logged here because the callers' QVERIFY would report just a
    // false result.
    if (!m_server->start(options, echoFactory(), &error)) {
        qWarning() << error;
        return false;
    }
    return true;
}

// Connects with a new client, so it checks the server as a whole rather than the connection a test
// has just broken. The whoami answer must be the operator name that was logged in, which shows the
// login also went through.
void TestLink::expectStillServing()
{
    Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(echoClientOptions(m_server->port()), &code, &message), qPrintable(message));
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {});
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.answer.toString(), QStringLiteral("clerk"));
}

void TestLink::callRoundTrip()
{
    Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(echoClientOptions(m_server->port()), &code, &message), qPrintable(message));
    QVERIFY(client.isConnected());
    // One value for each kind that must keep its type: a digit string whose leading zeros would be
    // lost as a number, an integer, a double, a date, raw bytes and an empty value. The byte array
    // is given its length explicitly, so it does not rely on a terminator.
    const QVariantList args{QStringLiteral("0001"), 12, 3.5, QVariant::fromValue(OleDate{45000.0}),
                            QByteArray("\x01\x02", 2), QVariant()};
    // Repeats on one connection, so state left over from an earlier call would show up in a later
    // round.
    for (int round = 0; round < 3; ++round) {
        const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("echo"), args);
        QVERIFY2(r.ok, qPrintable(r.message));
        const QVariantList answer = r.answer.toList();
        QCOMPARE(answer.size(), args.size());
        QCOMPARE(answer.at(0).toString(), QStringLiteral("0001"));
        QCOMPARE(answer.at(1).toLongLong(), 12);
        QCOMPARE(answer.at(2).toDouble(), 3.5);
        QCOMPARE(answer.at(3).value<OleDate>(), OleDate{45000.0});
        QCOMPARE(answer.at(4).toByteArray(), QByteArray("\x01\x02", 2));
        QVERIFY(!answer.at(5).isValid());
    }
}

void TestLink::byReferenceArgumentsComeBack()
{
    Client client;
    QVERIFY(client.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("echo"),
                                     {QStringLiteral("T"), QStringLiteral("x")});
    QVERIFY(r.ok);
    // The session alters its first argument from "T" to "T!" and leaves the second alone. The
    // result must list both, in the order they were sent.
    QCOMPARE(r.arguments, (QVariantList{QStringLiteral("T!"), QStringLiteral("x")}));
}

// A packet sent to a method that leaves it alone is not sent back: the
// result names it under "same" and the client puts back what it sent.
void TestLink::argumentsLeftAsTheyCameDoNotTravelBack()
{
    const QByteArray packet(20000, 'p'); // the answer holds it once, within the limit
    const QVariantList args{QStringLiteral("T"), packet, QVariant(), 7};

    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    QVERIFY(peer.handshake());
    QVERIFY(peer.login());
    // The raw peer sees what really travels; the Client half below sees the same call after the
    // untouched arguments have been filled in again.
    peer.send(Message::call(3, QStringLiteral("test.echo"), QStringLiteral("echo"), args));
    const auto reply = peer.next();
    QVERIFY(reply.has_value());
    QCOMPARE(reply->type, Message::Type::Result);
    // Positions count from 0: the packet at 1 and the number at 3 are named as unchanged and their
    // slots travel empty. Position 2 was empty when sent, so it is not listed, and an empty slot
    // there means just that.
    QCOMPARE(reply->same, (QList<int>{1, 3}));
    QCOMPARE(reply->arguments, (QVariantList{QStringLiteral("T!"), QVariant(), QVariant(), QVariant()}));

    Client client;
    QVERIFY(client.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("echo"), args);
    QVERIFY2(r.ok, qPrintable(r.message));
    // The packet and the 7 reappear although the reply carried neither, so a caller cannot tell
    // which arguments were sent back.
    QCOMPARE(r.arguments, (QVariantList{QStringLiteral("T!"), packet, QVariant(), 7}));
    QCOMPARE(r.answer.toList().at(1).toByteArray(), packet);
}

void TestLink::sessionFailuresAreReplies_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown object") << "qtr41000.nothing" << "echo" << codes::NoSuchObject;
    QTest::newRow("unknown method") << "test.echo" << "dropTables" << codes::NoSuchMethod;
    // The last two rows fail inside the session or while its answer is being encoded, after the
    // call was accepted, yet must still come back as an ordinary error reply.
    QTest::newRow("answer that cannot travel") << "test.echo" << "unsendable" << codes::Server;
    QTest::newRow("session throws") << "test.echo" << "throws" << codes::Server;
}

void TestLink::sessionFailuresAreReplies()
{
    QFETCH(QString, object);
    QFETCH(QString, method);
    QFETCH(QString, code);
    Client client;
    QVERIFY(client.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    const CallResult r = client.call(object, method, {});
    QVERIFY(!r.ok);
    QCOMPARE(r.code, code);
    QVERIFY(!r.message.isEmpty());
    // A refused call leaves the connection usable.
    QVERIFY(client.isConnected());
    QVERIFY(client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
}

void TestLink::badFrames_data()
{
    QTest::addColumn<int>("stage");        // 0 connected, 1 after hello, 2 logged in
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("code");     // of the error reply; empty: none expected
    QTest::addColumn<bool>("closes");

    // A valid hello frame, cut up or extended by the rows below. Its first 4 bytes are the length
    // header, which is why mid(4) gives the bare CBOR.
    const QByteArray hello = framed(QCborMap{{QStringLiteral("type"), QStringLiteral("hello")},
                                             {QStringLiteral("version"), 1},
                                             {QStringLiteral("maxFrame"), 4096}});
    // Only a length header is sent, announcing 2147483647 bytes. The reply must come from the
    // header alone, since no body follows.
    QTest::newRow("oversize header") << 0 << QByteArray::fromHex("7fffffff") << codes::TooLarge << true;
    // 0x00010001 is 65537, one more than the 65536 set in init(), so this row tests the exact edge
    // of the limit.
    QTest::newRow("oversize after login") << 2 << QByteArray::fromHex("00010001") << codes::TooLarge << true;
    QTest::newRow("empty frame") << 0 << QByteArray::fromHex("00000000") << codes::Protocol << true;
    QTest::newRow("garbage CBOR") << 2 << encodeFrame("\xff\xfe\xfd\xfc") << codes::Protocol << true;
    // The header correctly says 10 bytes and 10 bytes follow, so the frame is complete and it is
    // the CBOR inside that stops short. The "truncated frame" row at the end is the opposite case:
    // the header promises more than arrives.
    QTest::newRow("truncated CBOR") << 0 << encodeFrame(hello.mid(4, 10)) << codes::Protocol << true;
    // The map itself is complete and valid; the single zero byte after it must be enough for a
    // refusal.
    QTest::newRow("trailing bytes") << 0 << encodeFrame(hello.mid(4) + QByteArray(1, '\0')) << codes::Protocol << true;
    QTest::newRow("not a map") << 2 << encodeFrame(QCborValue(QCborArray{1}).toCbor()) << codes::Protocol << true;
    QTest::newRow("unknown type") << 2 << framed(QCborMap{{QStringLiteral("type"), QStringLiteral("admin")}})
                                  << codes::Protocol << true;
    // Each 0x81 byte opens a CBOR array of one element, so this is 20000 arrays nested in each
    // other. At 20000 bytes it is under the frame limit, so the refusal has to come from decoding,
    // not from size.
    QTest::newRow("deep nesting") << 2 << encodeFrame(QByteArray(20000, '\x81')) << codes::Protocol << true;
    QTest::newRow("call before hello") << 0 << framed(rawCall({})) << codes::Protocol << true;
    // The same bytes as the row above, one stage later: before the hello a call is a protocol
    // error, after it the fault is the missing login.
    QTest::newRow("call before login") << 1 << framed(rawCall({})) << codes::Auth << true;
    QTest::newRow("wrong version") << 0
                                   << framed(QCborMap{{QStringLiteral("type"), QStringLiteral("hello")},
                                                      {QStringLiteral("version"), 99},
                                                      {QStringLiteral("maxFrame"), 4096}})
                                   << codes::Version << true;
    // A hello that is valid at stage 0 is refused once the peer has logged in, so the handshake
    // cannot be repeated on a live connection.
    QTest::newRow("second hello") << 2 << hello << codes::Protocol << true;
    QTest::newRow("call without method") << 2
                                         << framed(QCborMap{{QStringLiteral("type"), QStringLiteral("call")},
                                                            {QStringLiteral("id"), 5},
                                                            {QStringLiteral("object"), QStringLiteral("test.echo")},
                                                            {QStringLiteral("args"), QCborArray{}}})
                                         << codes::Protocol << true;
    // From here to the "unknown object" row the frames are well formed and only the call is
    // unacceptable. Such a call gets an error reply and the connection stays open.
    QTest::newRow("boolean argument") << 2 << framed(rawCall({true})) << codes::BadArguments << false;
    QTest::newRow("map argument") << 2 << framed(rawCall({QCborMap{{1, 2}}})) << codes::BadArguments << false;
    QTest::newRow("foreign tag argument") << 2 << framed(rawCall({QCborValue(QCborTag(32), QStringLiteral("x"))}))
                                          << codes::BadArguments << false;
    QTest::newRow("unknown method") << 2 << framed(rawCall({}, QStringLiteral("format"))) << codes::NoSuchMethod << false;
    QTest::newRow("unknown object") << 2 << framed(rawCall({}, QStringLiteral("echo"), QStringLiteral("os.system")))
                                    << codes::NoSuchObject << false;
    // Half a frame and then silence: the login timeout ends it.
    QTest::newRow("truncated frame") << 0 << hello.left(9) << codes::Timeout << true;
}

void TestLink::badFrames()
{
    QFETCH(int, stage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, code);
    QFETCH(bool, closes);

    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    if (stage >= 1)
        QVERIFY(peer.handshake());
    if (stage >= 2)
        QVERIFY(peer.login());
    peer.sendBytes(bytes);

    // Waits 4500 ms, because the "truncated frame" row gets its reply only when the 1500 ms login
    // timeout runs out.
    const auto reply = peer.next(m_options.loginTimeoutMs + 3000);
    QVERIFY2(reply.has_value(), "no error reply");
    QCOMPARE(reply->type, Message::Type::Error);
    QCOMPARE(reply->code, code);
    QVERIFY(!reply->text.isEmpty());
    if (closes) {
        QVERIFY(peer.closedWithin());
    } else {
        // The new call uses id 6 where rawCall() uses 5, so a late answer to the refused call
        // could not pass for this one.
        peer.send(Message::call(6, QStringLiteral("test.echo"), QStringLiteral("whoami"), {}));
        const auto again = peer.next();
        QVERIFY(again.has_value());
        QCOMPARE(again->type, Message::Type::Result);
        QCOMPARE(again->id, quint64(6));
    }
    expectStillServing();
    if (QTest::currentTestFailed())
        return;
}

void TestLink::loginRefusals_data()
{
    QTest::addColumn<QString>("operatorName");
    QTest::addColumn<QString>("secret");
    QTest::newRow("wrong secret") << "clerk" << "guess";
    QTest::newRow("unknown operator") << "root" << "s3cret";
    QTest::newRow("empty secret") << "clerk" << "";
}

void TestLink::loginRefusals()
{
    QFETCH(QString, operatorName);
    QFETCH(QString, secret);
    ClientOptions o = echoClientOptions(m_server->port());
    o.operatorName = operatorName;
    o.secret = secret;
    Client client;
    QString code, message;
    QVERIFY(!client.connectToServer(o, &code, &message));
    QCOMPARE(code, codes::Auth);
    // The refusal text must not repeat the secret. Every string contains the empty string, so the
    // empty row would fail whatever the text said; it looks for a character that is not expected
    // there instead.
    QVERIFY(!message.contains(secret.isEmpty() ? QStringLiteral("\x01") : secret));
    QVERIFY(!client.isConnected());
    // After a refused login the client has no link, and the call reports that rather than the
    // login error.
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {});
    QCOMPARE(r.code, codes::NotConnected);
}

// A session that gives no tickets (the default): a login by secret gets
// none, and a ticket login is refused as a wrong secret is.
void TestLink::sessionWithoutTickets()
{
    Client client;
    QVERIFY(client.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    QVERIFY(client.sessionTicket().isEmpty());
    ClientOptions o = echoClientOptions(m_server->port());
    // Clearing the secret leaves the ticket as the only credential, so the login cannot succeed by
    // the other route.
    o.secret.clear();
    o.ticket = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    QString code, message;
    QVERIFY(!client.connectToServer(o, &code, &message));
    QCOMPARE(code, codes::Auth);
    // The same client was connected a moment ago. A failed second attempt leaves it with no link,
    // not with the earlier one.
    QVERIFY(!client.isConnected());
}

void TestLink::localRefusalKeepsLink()
{
    Client client;
    QVERIFY(client.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    // The client refuses the boolean with BadRequest. The same kind of argument sent raw in
    // badFrames() is refused by the server with BadArguments, so the code tells which side said
    // no.
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("echo"), {QVariant(true)});
    QCOMPARE(r.code, codes::BadRequest);
    QVERIFY(client.isConnected());
    // The argument alone is 65537 bytes, over the limit before any framing is added. The whoami
    // call that follows shows that nothing half-sent was left on the link.
    const CallResult big = client.call(QStringLiteral("test.echo"), QStringLiteral("echo"),
                                       {QByteArray(m_options.maxFrameBytes + 1, 'x')});
    QCOMPARE(big.code, codes::TooLarge);
    QVERIFY(client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
}

void TestLink::answerOverClientLimit()
{
    ClientOptions o = echoClientOptions(m_server->port());
    // The limit here is the client's, far below the server's 65536: an answer of 10000 bytes
    // exceeds it and one of 100 fits. Going over it costs that one call, not the connection.
    o.maxFrameBytes = 4096;
    Client client;
    QVERIFY(client.connectToServer(o, nullptr, nullptr));
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("big"), {10000});
    QCOMPARE(r.code, codes::TooLarge);
    QVERIFY(client.isConnected());
    const CallResult small = client.call(QStringLiteral("test.echo"), QStringLiteral("big"), {100});
    QVERIFY(small.ok);
    QCOMPARE(small.answer.toByteArray().size(), 100);
}

void TestLink::longCallDoesNotBlockOthers()
{
    std::atomic<bool> slowDone{false};
    std::atomic<bool> slowOk{false};
    const quint16 port = m_server->port();
    std::thread slow([&] {
        Client client;
        if (client.connectToServer(echoClientOptions(port), nullptr, nullptr))
            slowOk = client.call(QStringLiteral("test.echo"), QStringLiteral("sleep"), {3000}).ok;
        slowDone = true;
    });
    // Waits until the server counts the slow client, then a little longer so that its 3000 ms call
    // is under way before the quick client starts.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, 5000);
    QTest::qWait(100);
    Client quick;
    QVERIFY(quick.connectToServer(echoClientOptions(port), nullptr, nullptr));
    QVERIFY(quick.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
    // Has to be read before join(), after which slowDone is true whatever the order was.
    const bool quickFirst = !slowDone;
    slow.join();
    QVERIFY(slowOk);
    QVERIFY2(quickFirst, "the quick call waited for the slow one");
}

void TestLink::connectionCap()
{
    m_server.reset();
    m_options.maxConnections = 2;
    QVERIFY(startServer(m_options));
    Client a, b, c;
    QVERIFY(a.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    QVERIFY(b.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    QString code, message;
    QVERIFY(!c.connectToServer(echoClientOptions(m_server->port()), &code, &message));
    QCOMPARE(code, codes::Busy);
    a.disconnectFromServer();
    // The server learns of the disconnect in its own time, so the freed place is awaited before
    // the third client tries again.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, 5000);
    QVERIFY(c.connectToServer(echoClientOptions(m_server->port()), &code, &message));
    QVERIFY(b.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
}

void TestLink::idleTimeout()
{
    m_server.reset();
    m_options.idleTimeoutMs = 300;
    QVERIFY(startServer(m_options));
    Client client;
    QVERIFY(client.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    QVERIFY(client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
    // Watches the server's side only, without touching the client, since another call would count
    // as activity.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 5000);
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {});
    QVERIFY(!r.ok);
    // The client's first call after the close reports why the server let it go, not merely that
    // there is no link.
    QCOMPARE(r.code, codes::Idle);
    QVERIFY(!client.isConnected());
    // The next connect starts over.
    QVERIFY(client.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    QVERIFY(client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
}

void TestLink::peerThatStopsReadingIsDropped()
{
    m_server.reset();
    m_options.idleTimeoutMs = 300;
    QVERIFY(startServer(m_options));
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    // Passes 268435456, well above the 67108864 bytes asked for below, so that the size of the
    // answer is not itself a reason to refuse it.
    QVERIFY(peer.handshake(1 << 28));
    QVERIFY(peer.login());
    peer.limitReading(64 * 1024);
    // An answer far larger than the socket buffers, never read: the server
    // must not keep it (and the connection) forever.
    peer.send(Message::call(9, QStringLiteral("test.echo"), QStringLiteral("big"), {64 * 1024 * 1024}));
    // Seeing 1 first means that the 0 awaited next is a dropped connection and not one still to be
    // counted.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 10000);
    expectStillServing();
    if (QTest::currentTestFailed())
        return;
}

void TestLink::plaintextOffLoopbackNeedsSetting()
{
    ServerOptions o = m_options;
    o.address = QHostAddress(QHostAddress::AnyIPv4);
    BackgroundServer refused;
    QString error;
    QVERIFY(!refused.start(o, echoFactory(), &error));
    QVERIFY2(error.contains(QStringLiteral("without TLS")), qPrintable(error));

    // The flag is the only difference from the refused start, so it alone accounts for the second
    // result.
    o.allowPlaintextRemote = true;
    BackgroundServer allowed;
    QVERIFY2(allowed.start(o, echoFactory(), &error), qPrintable(error));
    Client client;
    QVERIFY(client.connectToServer(echoClientOptions(allowed.port()), nullptr, nullptr));
}

void TestLink::shutdownFinishesCallInFlight_data()
{
    QTest::addColumn<int>("callMs");
    QTest::addColumn<int>("graceMs");
    // The value stop() must return: true when the running call ended before the grace did.
    QTest::addColumn<bool>("withinGrace");
    QTest::addColumn<QString>("answer");
    // A call shorter than the grace runs to its end, never told to stop.
    QTest::newRow("ends within the grace") << 1500 << 20000 << true << QStringLiteral("slept");
    // One longer is told to stop at the grace's end, and still answered.
    QTest::newRow("cut when the grace ends") << 60000 << 300 << false << QStringLiteral("stopped");
}

void TestLink::shutdownFinishesCallInFlight()
{
    QFETCH(int, callMs);
    QFETCH(int, graceMs);
    QFETCH(bool, withinGrace);
    QFETCH(QString, answer);
    const quint16 port = m_server->port();
    std::atomic<bool> answered{false};
    // A plain string written by the caller thread. It is read only after join(), which makes that
    // access orderly; the atomic flag alone is not what protects it.
    QString got;
    std::thread caller([&] {
        Client client;
        if (!client.connectToServer(echoClientOptions(port), nullptr, nullptr))
            return;
        const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("sleep"), {callMs});
        answered = r.ok;
        got = r.ok ? r.answer.toString() : r.code;
    });
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, 5000);
    // Gives the call time to start, so stop() meets one that is running and not a client still
    // logging in.
    QTest::qWait(200);
    QCOMPARE(m_server->stop(graceMs), withinGrace);
    caller.join();
    QVERIFY(answered);
    QCOMPARE(got, answer);
    Client late;
    QString code;
    QVERIFY(!late.connectToServer(echoClientOptions(port), &code, nullptr));
    QCOMPARE(code, codes::Unreachable);
}

void TestLink::shutdownRefusesWhatIsNotRunning()
{
    const quint16 port = m_server->port();
    // A peer with a call running and the next one sent behind it, and a
    // client that is idle.
    RawPeer busy;
    QVERIFY(busy.connectTo(port));
    QVERIFY(busy.handshake());
    QVERIFY(busy.login());
    Client idle;
    QVERIFY(idle.connectToServer(echoClientOptions(port), nullptr, nullptr));
    // Both calls go out without waiting for a reply, so the second is still queued behind the 2000
    // ms sleep when the shutdown begins.
    busy.send(Message::call(1, QStringLiteral("test.echo"), QStringLiteral("sleep"), {2000}));
    busy.send(Message::call(2, QStringLiteral("test.echo"), QStringLiteral("echo"), {QStringLiteral("x")}));
    QTest::qWait(200);

    std::atomic<bool> stopped{false};
    std::atomic<bool> clean{false};
    // stop() blocks until the shutdown is over, so it needs its own thread for the test to look at
    // clients in the meantime. The result is stored before the flag is set, so whoever sees
    // stopped as true also sees the final value of clean.
    std::thread stopper([&] {
        clean = m_server->stop(20000);
        stopped = true;
    });
    // A failed QVERIFY returns from the function, and destroying a std::thread that was not joined
    // ends the program. The guard joins on every way out, and being declared last it runs before
    // the variables the thread uses are destroyed.
    const auto joinStopper = qScopeGuard([&] { stopper.join(); });
    // The listening socket closes at once, so newcomers go elsewhere (one
    // let in a moment before is told "shutdown").
    QDeadlineTimer closing(1500);
    Client late;
    QString code;
    // Tries about every 10 ms until the port refuses, for at most 1500 ms. The sleep has roughly
    // 1800 ms left at this point, so a listener that closed only after the running call would miss
    // the deadline.
    for (; code != codes::Unreachable && !closing.hasExpired(); QThread::msleep(10)) {
        if (late.connectToServer(echoClientOptions(port), &code, nullptr))
            late.disconnectFromServer();
    }
    QCOMPARE(code, codes::Unreachable);
    // The idle client is let go during the grace, told why: it may go
    // elsewhere at once.
    const CallResult r = idle.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {});
    // Shows that the idle client got its answer while stop() was still waiting for the busy peer,
    // not after everything had ended.
    QVERIFY(!stopped);
    QCOMPARE(r.code, codes::Shutdown);

    // The call running is answered in full; the one behind it is refused
    // by its id, not run, and the connection then says why it closes.
    const auto first = busy.next(10000);
    QVERIFY(first);
    QCOMPARE(int(first->type), int(Message::Type::Result));
    QCOMPARE(first->id, quint64(1));
    QCOMPARE(first->answer.toString(), QStringLiteral("slept"));
    const auto second = busy.next();
    QVERIFY(second);
    QCOMPARE(int(second->type), int(Message::Type::Error));
    QCOMPARE(second->id, quint64(2));
    QCOMPARE(second->code, codes::Shutdown);
    QVERIFY2(second->text.contains(QStringLiteral("tente de novo")), qPrintable(second->text));
    const auto last = busy.next();
    QVERIFY(last);
    // Id 0 belongs to neither call, which marks this as a message about the connection itself.
    QCOMPARE(last->id, quint64(0));
    QCOMPARE(last->code, codes::Shutdown);
    QVERIFY(busy.closedWithin());
    QTRY_VERIFY_WITH_TIMEOUT(stopped, 10000);
    // The 2000 ms call fits easily in the 20000 ms grace, so stop() must report that nothing was
    // cut short.
    QVERIFY(clean);
}

void TestLink::notConnected()
{
    Client client;
    // A client that has not been connected must return an error result from call(), not wait for a
    // reply.
    QCOMPARE(client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).code, codes::NotConnected);
    ClientOptions o = echoClientOptions(1);   // nothing listens on port 1
    QString code, message;
    QVERIFY(!client.connectToServer(o, &code, &message));
    QCOMPARE(code, codes::Unreachable);
    // The text must name the address and port that were tried, so the user can see which server
    // was meant.
    QVERIFY(message.contains(QStringLiteral("127.0.0.1:1")));
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
