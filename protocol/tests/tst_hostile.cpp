// The server under peers that send too much, never read, or go away in the
// middle: what each may cost is bounded, and good clients are still served.

#include "echosession.h"
#include "rawpeer.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace protocol;

namespace {

// Calls that reached a session since init, whatever became of them. Atomic, as sessions run on the
// server's threads while the test reads.
std::atomic<int> callsRun{0};
// "slow" logins being verified at this moment, and below it the most seen at once.
std::atomic<int> verifying{0};
std::atomic<int> mostVerifying{0};

// "work" takes its time whatever happens around it, and counts how often
// it ran.
class CountingSession : public EchoSession
{
public:
    // "slow" takes 100 ms to be refused, as key derivation does.
    Reply login(const QString &operatorName, const QString &secret) override
    {
        if (operatorName == QLatin1String("slow")) {
            const int now = ++verifying;
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // most, so the loop ends either when now is stored or when another thread has recorded
            // at least as much.
            for (int most = mostVerifying.load(); now > most && !mostVerifying.compare_exchange_weak(most, now);) {
            }
            QThread::msleep(100);
            // The count stays up through the sleep, so overlapping logins are seen together. The
            // base class then refuses "slow".
            --verifying;
        }
        // A second operator with a valid login, needed to show that limits per operator are
        // separate.
        if (operatorName == QLatin1String("other") && secret == QLatin1String("s3cret"))
            return Reply::success();
        return EchoSession::login(operatorName, secret);
    }

    Reply call(const CallContext &context, const QString &object, const QString &method,
               QVariantList &arguments) override
    {
        // Counted before the work starts, so a test that sees 1 knows that a call has got as far
        // as the session.
        ++callsRun;
        // Unlike "sleep", it does not look at stopRequested: once begun it runs its full time.
        if (method == QLatin1String("work")) {
            QThread::msleep(ulong(arguments.value(0).toInt()));
            return Reply::success(QStringLiteral("worked"));
        }
        return EchoSession::call(context, object, method, arguments);
    }
};

// Encodes the map directly instead of through encodeMessage, which allows messages no proper
// client would build.
QByteArray framed(const QCborMap &map)
{
    return encodeFrame(map.toCborValue().toCbor());
}

// A body whose `key` holds `count` nulls, written as a stream (a test that
// builds a value tree of it would measure itself).
QByteArray padded(const QCborMap &map, const QString &key, qsizetype count)
{
    QByteArray body = map.toCborValue().toCbor();
    // Up to 23 pairs the count sits in the first byte, so a3 becomes a4 and the new pair can
    // simply be appended. The map passed in must have fewer than 23 pairs.
    body[0] = char(quint8(body.at(0)) + 1);    // one more pair in a small map
    QByteArray pair;
    QCborStreamWriter writer(&pair);
    writer.append(key);
    writer.startArray(quint64(count));
    for (qsizetype i = 0; i < count; ++i)
        writer.appendNull();
    writer.endArray();
    return encodeFrame(body + pair);
}

// Well-formed messages as maps, which the data rows pad or alter.
const QCborMap helloMap{{QStringLiteral("type"), QStringLiteral("hello")},
                        {QStringLiteral("version"), 1},
                        {QStringLiteral("maxFrame"), 1 << 24}};
const QCborMap loginMap{{QStringLiteral("type"), QStringLiteral("login")},
                        {QStringLiteral("operator"), QStringLiteral("clerk")},
                        {QStringLiteral("secret"), QStringLiteral("s3cret")}};
// "args" must stay last and empty: the row with the empty lists cuts its single byte off the end
// and writes another array there.
const QCborMap whoamiMap{{QStringLiteral("type"), QStringLiteral("call")},
                         {QStringLiteral("id"), 5},
                         {QStringLiteral("object"), QStringLiteral("test.echo")},
                         {QStringLiteral("method"), QStringLiteral("whoami")},
                         {QStringLiteral("args"), QCborArray{}}};

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void oversizedBeforeLogin_data();
    void oversizedBeforeLogin();
    void callsMayBeLargeAfterLogin();
    void unexpectedShapesRefused_data();
    void unexpectedShapesRefused();
    void pipelinedCallsWaitUnread();
    void callsLeftByAPeerThatWentAreNotRun();
    void runningCallStopsWhenThePeerGoes();
    void stopEndsWithinGrace();
    void strangersDoNotKeepAGoodClientOut();
    void strangersFromEverNewAddresses_data();
    void strangersFromEverNewAddresses();
    void earlyDropGivesAChanceInProportion();
    void reconnectAtTheCapIsServed();
    void connectionsPerOperator();
    void answersHeldWithinTheServersBudget();
    void framesHeldWithinTheServersBudget();
    void loginsVerifiedFewAtATime();
    void refusalsComeSlowerAndSlower();

private:
    // Starts a fresh server with m_options as they are now. A test that changes options drops the
    // server from init, sets them and calls this again; the port has to be asked for anew.
    bool startServer();
    // Logs in and makes one call as an ordinary client. A failed check returns only from this
    // helper, but still marks the test as failed.
    void expectStillServing();

    std::unique_ptr<BackgroundServer> m_server;
    ServerOptions m_options;
    // Holds the key and certificate of the TLS row.
    QTemporaryDir m_dir;
};

void TestHostile::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.protocol.info=false"));
}

// Runs before every test and every data row, so no changed option or count carries over. The
// limits are small to make them quick to reach: 4 KiB frames before the login, 1 MiB after it, and
// 800 ms for an answer that makes no progress.
void TestHostile::init()
{
    callsRun = 0;
    mostVerifying = 0;
    m_options = ServerOptions();
    m_options.loginFailureDelayMs = 0;
    m_options.loginTimeoutMs = 3000;
    m_options.maxFrameBytes = 1 << 20;
    m_options.loginFrameBytes = 4096;
    m_options.idleTimeoutMs = 60000;
    m_options.writeTimeoutMs = 800;
    QVERIFY(startServer());
}

// Stops the server even after a failed check, before the next init starts another.
void TestHostile::cleanup()
{
    m_server.reset();
}

bool TestHostile::startServer()
{
    m_server = std::make_unique<BackgroundServer>();
    QString error;
    // Sessions come from CountingSession, not from echoFactory, so that the counters above work.
    if (!m_server->start(m_options, [](QString *) { return std::make_unique<CountingSession>(); }, &error)) {
        qWarning() << error;
        return false;
    }
    return true;
}

void TestHostile::expectStillServing()
{
    Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(echoClientOptions(m_server->port()), &code, &message), qPrintable(message));
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {});
    QVERIFY2(r.ok, qPrintable(r.message));
}

void TestHostile::oversizedBeforeLogin_data()
{
    QTest::addColumn<int>("stage");          // 0 connected, 1 after hello
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("hello of 8 KiB") << 0 << padded(helloMap, QStringLiteral("pad"), 8000);
    // The length 03c00000 is 62914560 bytes, or 60 MiB, of which a single byte is sent. The
    // refusal has to come from the header alone.
    QTest::newRow("hello announcing 60 MiB") << 0 << QByteArray::fromHex("03c00000a3");
    // About 8000 bytes are far below the 1 MiB for calls, so this shows that a handshake does not
    // yet lift the small limit.
    QTest::newRow("login of 8 KiB") << 1 << padded(loginMap, QStringLiteral("pad"), 8000);
}

// Before the login a frame costs at most the small pre-login limit, however
// large a length it announces.
void TestHostile::oversizedBeforeLogin()
{
    QFETCH(int, stage);
    QFETCH(QByteArray, bytes);
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    if (stage >= 1)
        QVERIFY(peer.handshake());
    peer.sendBytes(bytes);
    const auto reply = peer.next();
    QVERIFY2(reply.has_value(), "no error reply");
    // The peer is told the reason first; only then is the connection closed.
    QCOMPARE(reply->type, Message::Type::Error);
    QCOMPARE(reply->code, codes::TooLarge);
    QVERIFY(peer.closedWithin());
    expectStillServing();
}

void TestHostile::callsMayBeLargeAfterLogin()
{
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    peer.send(Message::hello(1 << 24));
    const auto welcome = peer.next();
    QVERIFY(welcome.has_value());
    // The welcome already names the limit that holds after the login, although the login itself
    // must still fit in 4096 bytes.
    QCOMPARE(welcome->maxFrameBytes, m_options.maxFrameBytes);   // the limit for calls
    QVERIFY(peer.login());
    // 512 KiB is 128 times the limit before the login and half of the one after it.
    const QByteArray packet(512 * 1024, 'p');
    peer.send(Message::call(2, QStringLiteral("test.echo"), QStringLiteral("echo"), {packet}));
    const auto reply = peer.next();
    QVERIFY(reply.has_value());
    QCOMPARE(reply->type, Message::Type::Result);
}

void TestHostile::unexpectedShapesRefused_data()
{
    QTest::addColumn<int>("stage");          // 0 connected, 1 after hello, 2 logged in
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("code");

    // An unknown key is refused; what it holds counts against the shape
    // limits before that, so it is never built.
    QTest::newRow("call, unknown key of 100000 nulls") << 2 << padded(whoamiMap, QStringLiteral("pad"), 100000)
                                                       << codes::Protocol;
    // 2000 nulls take one byte each and fit in the 4096 bytes allowed before the login, so the
    // answer is a protocol error and not "too large".
    QTest::newRow("hello, unknown key of 2000 nulls") << 0 << padded(helloMap, QStringLiteral("pad"), 2000)
                                                      << codes::Protocol;
    QCborMap call = whoamiMap;
    // Replaces the integer 5 with the text "5".
    call.insert(QStringLiteral("id"), QStringLiteral("5"));
    QTest::newRow("call, id a text") << 2 << framed(call) << codes::Protocol;
    QCborMap many = whoamiMap;
    QCborArray args;
    // Some 5000 bytes, no problem as a frame; it is the number of arguments that is refused.
    for (int i = 0; i < 5000; ++i)
        args.append(QCborValue());
    many.insert(QStringLiteral("args"), args);
    QTest::newRow("call, 5000 arguments") << 2 << framed(many) << codes::Protocol;
    QByteArray emptyLists = whoamiMap.toCborValue().toCbor();
    emptyLists.chop(1);                      // "args": [] becomes 100 lists of 1000 empty lists
    // 98 64 opens an array of 100. Each 99 03e8 opens one of 1000, and each 80 is an empty list.
    // That makes 100000 lists in about 100 KB, well inside the frame limit.
    emptyLists += QByteArray::fromHex("9864");
    for (int i = 0; i < 100; ++i)
        emptyLists += QByteArray::fromHex("9903e8") + QByteArray(1000, '\x80');
    QTest::newRow("call, 100000 empty lists") << 2 << encodeFrame(emptyLists) << codes::Protocol;
    QCborMap longText = whoamiMap;
    // 307200 bytes of text, also below the 1 MiB frame limit, so the length of the text is what
    // decides.
    longText.insert(QStringLiteral("args"), QCborArray{QString(300 * 1024, u'x')});
    QTest::newRow("call, text of 300 KiB") << 2 << framed(longText) << codes::Protocol;
}

void TestHostile::unexpectedShapesRefused()
{
    QFETCH(int, stage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, code);
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    if (stage >= 1)
        QVERIFY(peer.handshake());
    if (stage >= 2)
        QVERIFY(peer.login());
    peer.sendBytes(bytes);
    const auto reply = peer.next();
    QVERIFY2(reply.has_value(), "no error reply");
    QCOMPARE(reply->type, Message::Type::Error);
    QCOMPARE(reply->code, code);
    QVERIFY(peer.closedWithin());
    // The refusal has to come before the session is called, not from it.
    QCOMPARE(callsRun.load(), 0);
    expectStillServing();
}

// A peer that sends call after call and never reads: the calls wait unread
// in the socket while an answer is still on its way, so neither the answers
// nor the work pile up; once its answer makes no progress the peer is dropped.
void TestHostile::pipelinedCallsWaitUnread()
{
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    QVERIFY(peer.handshake(1 << 28));
    QVERIFY(peer.login());
    // Set only after the login, so that the replies before it are read as usual. From then on Qt
    // holds 16 KiB and the rest backs up in the kernel's buffers.
    peer.limitReading(16 * 1024);
    QByteArray calls;
    for (int i = 0; i < 60; ++i) {
        QByteArray body;
        QString error;
        // 60 answers of 900 KiB are over 50 MiB, more than the test expects the sockets to
        // swallow.
        encodeMessage(Message::call(quint64(i + 1), QStringLiteral("test.echo"), QStringLiteral("big"), {900 * 1024}),
                      &body, &error);
        calls += encodeFrame(body);
    }
    peer.sendBytes(calls);
    // The write timeout of 800 ms should end the connection; 8 seconds leave room for a slow
    // machine.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 8000);
    // Some answers can vanish into socket buffers, so more than one call may run. Half of them
    // would mean that calls are not held back.
    QVERIFY2(callsRun.load() < 30, qPrintable(QStringLiteral("%1 of 60 calls ran").arg(callsRun.load())));
    expectStillServing();
}

void TestHostile::callsLeftByAPeerThatWentAreNotRun()
{
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    QVERIFY(peer.handshake());
    QVERIFY(peer.login());
    for (int i = 0; i < 8; ++i)
        peer.send(Message::call(quint64(i + 1), QStringLiteral("test.echo"), QStringLiteral("work"), {300}));
    // Goes without reading an answer, while at most the first call should have started.
    peer.close();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 5000);
    // Waits the length of one more call, so that a queued one that still started would be counted.
    QTest::qWait(300);
    QVERIFY2(callsRun.load() <= 1, qPrintable(QStringLiteral("%1 of 8 calls ran").arg(callsRun.load())));
}

void TestHostile::runningCallStopsWhenThePeerGoes()
{
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    QVERIFY(peer.handshake());
    QVERIFY(peer.login());
    // Left alone, this call would last a minute. It ends early only if its context reports a stop.
    peer.send(Message::call(1, QStringLiteral("test.echo"), QStringLiteral("sleep"), {60000}));
    // Makes sure the call is running, not merely queued, when the peer goes.
    QTRY_COMPARE_WITH_TIMEOUT(callsRun.load(), 1, 5000);
    peer.close();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 0, 3000);
}

// Calls already sent when the server is told to stop are not run one by one
// past the grace: the one running finishes, the rest are refused.
void TestHostile::stopEndsWithinGrace()
{
    RawPeer peer;
    QVERIFY(peer.connectTo(m_server->port()));
    QVERIFY(peer.handshake());
    QVERIFY(peer.login());
    // Run one after the other, the ten calls would take 4 seconds, twice the grace given below.
    for (int i = 0; i < 10; ++i)
        peer.send(Message::call(quint64(i + 1), QStringLiteral("test.echo"), QStringLiteral("work"), {400}));
    QTRY_COMPARE_WITH_TIMEOUT(callsRun.load(), 1, 5000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_server->stop(2000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // Besides the call that was running, one more may have begun just as the stop arrived.
    QVERIFY2(callsRun.load() <= 2, qPrintable(QStringLiteral("%1 of 10 calls ran").arg(callsRun.load())));
}

namespace {

// Sockets from 127.0.0.2 .. 127.0.0.9 (or each from an address of
// 127.1.0.0/16 .. 127.254.0.0/16 never used before, as from a botnet or an
// IPv6 /64) that connect, say nothing, and connect again as soon as the
// server closes them.
class Strangers
{
public:
    // Eight lets a limit per address take hold; EverNew gives such a limit nothing to count.
    enum Addresses { Eight, EverNew };
    explicit Strangers(quint16 port, int count, Addresses addresses = Eight)
        : m_port(port), m_addresses(addresses), m_fds(size_t(count), -1)
    {
        // Started in the body, when all members are ready, as run uses them at once.
        m_thread = std::thread([this] { run(); });
    }
    ~Strangers()
    {
        // The order matters: the thread owns the sockets until it has been joined, and only then
        // may they be closed here. run notices the flag after at most one poll of 20 ms and the
        // connects of that round.
        m_stop = true;
        m_thread.join();
        for (int fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Connections made so far, not those open now. A number above the socket count proves that
    // some were closed and made again.
    int connects() const { return m_connects.load(); }

private:
    int open(size_t i)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(m_addresses == Eight ? 0x7f000002u + quint32(i % 8)
                                                          : 0x7f010000u + quint32(m_connects.load()) % 0xfd0000u);
        ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(0x7f000001u);
        // Blocks until the connection is made or refused. After a failure the slot stays at -1 and
        // is tried again in the next round.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
            ::close(fd);
            return -1;
        }
        ++m_connects;
        return fd;
    }
    void run()
    {
        std::vector<pollfd> polls(m_fds.size());
        while (!m_stop) {
            for (size_t i = 0; i < m_fds.size(); ++i) {
                if (m_fds[i] < 0)
                    m_fds[i] = open(i);
                // poll skips entries with a negative descriptor and leaves their revents at 0.
                // POLLRDHUP reports that the server has closed its side.
                polls[i] = {m_fds[i], POLLIN | POLLRDHUP, 0};
            }
            ::poll(polls.data(), polls.size(), 20);
            for (size_t i = 0; i < m_fds.size(); ++i) {
                // Any event ends the connection, be it an error reply or a close; the next round
                // opens a new one in its place.
                if (m_fds[i] >= 0 && polls[i].revents) {
                    ::close(m_fds[i]);
                    m_fds[i] = -1;
                }
            }
        }
    }

    quint16 m_port;
    Addresses m_addresses;
    // One slot for each stranger, -1 while it has no connection.
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connects{0};
    std::thread m_thread;
};

} // namespace

void TestHostile::strangersDoNotKeepAGoodClientOut()
{
    m_server.reset();
    m_options.maxConnections = 4;
    m_options.maxUnauthenticated = 32;
    // Eight addresses with four connections each come to 32, exactly the total allowed, so the
    // strangers can fill every place before login.
    m_options.maxUnauthenticatedPerAddress = 4;
    m_options.loginTimeoutMs = 1000;
    QVERIFY(startServer());
    Strangers strangers(m_server->port(), 200);
    // Lets the whole first wave connect before the good client tries.
    QTRY_VERIFY_WITH_TIMEOUT(strangers.connects() >= 200, 5000);
    for (int i = 0; i < 10; ++i) {
        Client client;
        QString code, message;
        QVERIFY2(client.connectToServer(echoClientOptions(m_server->port()), &code, &message),
                 qPrintable(QStringLiteral("attempt %1: %2 %3").arg(i + 1).arg(code, message)));
        QVERIFY(client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
        // Ten rounds with these pauses last at least as long as the login timeout of one second,
        // so places turn over while the client keeps coming.
        QTest::qWait(100);
    }
    QVERIFY2(strangers.connects() > 200, qPrintable(QString::number(strangers.connects())));   // they did churn
}

void TestHostile::strangersFromEverNewAddresses_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plaintext") << false;
    QTest::newRow("TLS") << true;
}

// 72 silent sockets, each connection from an address of its own (so no
// per-address limit holds them): a good client still gets in, at least 19
// times in 20, also while its TLS handshake takes its round trips.
void TestHostile::strangersFromEverNewAddresses()
{
    QFETCH(bool, tls);
    m_server.reset();
    // Silent sockets may stay for 15 seconds, so waiting for timeouts cannot account for the
    // connects expected below.
    m_options.loginTimeoutMs = 15000;
    // The port is filled in once the server is up.
    ClientOptions good = echoClientOptions(0);
    if (tls) {
        const QString key = m_dir.filePath(QStringLiteral("key.pem")), certificate = m_dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // Needs the openssl tool on the path. The certificate is signed with its own key, so the
        // same file serves the server as certificate and the client as authority. The address in
        // subjectAltName is there for the client's check of the host.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate, QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0, "cannot make a certificate with the openssl tool");
        m_options.certificateFile = certificate;
        m_options.privateKeyFile = key;
        good.tls = true;
        good.caCertificateFile = certificate;
    }
    QVERIFY(startServer());
    good.port = m_server->port();
    Strangers strangers(m_server->port(), 72, Strangers::EverNew);
    // 500 connects over 72 sockets mean about seven for each, so the pressure is steady before
    // counting begins.
    QTRY_VERIFY_WITH_TIMEOUT(strangers.connects() >= 500, 10000);
    int served = 0;
    QStringList refusals;
    for (int i = 0; i < 20; ++i) {
        Client client;
        QString code, message;
        // A login alone does not count as served; the call after it must succeed too.
        if (client.connectToServer(good, &code, &message)
            && client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok)
            ++served;
        else
            refusals << code + u' ' + message;
        QTest::qWait(20);
    }
    const int churned = strangers.connects();
    // One miss in 20 is tolerated, because which connection has to give way may be a matter of
    // chance.
    QVERIFY2(served >= 19, qPrintable(QStringLiteral("%1 of 20 served; %2").arg(served).arg(refusals.join(u';'))));
    QVERIFY2(churned > 1000, qPrintable(QString::number(churned)));   // they did churn
}

// With random early drop on, newcomers beyond the threshold are refused at
// once, in proportion: some of a good client's tries get in, some do not.
void TestHostile::earlyDropGivesAChanceInProportion()
{
    m_server.reset();
    m_options.maxUnauthenticated = 16;
    // Of 16 places before login, the first 8 are free of the random drop.
    m_options.dropFrom = 8;
    m_options.dropPercent = 50;
    m_options.loginTimeoutMs = 15000;
    QVERIFY(startServer());
    // Built at its final size, since a RawPeer holds a socket and cannot be copied.
    std::vector<RawPeer> silent(16);   // some of them dropped already
    for (RawPeer &peer : silent)
        QVERIFY(peer.connectTo(m_server->port()));
    // Nine connections are past the threshold of 8, so the tries below do meet the drop.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->connectionCount() >= 9, 5000);
    int served = 0, busy = 0;
    for (int i = 0; i < 60; ++i) {
        Client client;
        QString code, message;
        if (client.connectToServer(echoClientOptions(m_server->port()), &code, &message))
            ++served;
        else if (code == codes::Busy)
            ++busy;
    }
    // The bounds are wide because the outcome is random. Tries that fail for some other reason
    // than "busy" are in neither count.
    QVERIFY2(served >= 10 && busy >= 3, qPrintable(QStringLiteral("%1 served, %2 busy").arg(served).arg(busy)));
}

// A client that closes and connects again at once, at a cap of one, is
// served every time: its slot is free as soon as its close can be seen.
void TestHostile::reconnectAtTheCapIsServed()
{
    m_server.reset();
    m_options.maxConnections = 1;
    QVERIFY(startServer());
    // The same client throughout, so each connect follows directly on its own disconnect.
    Client client;
    QStringList refusals;
    for (int i = 0; i < 100; ++i) {
        QString code, message;
        if (!client.connectToServer(echoClientOptions(m_server->port()), &code, &message)) {
            // Refusals are collected instead of ending the test, so the message shows how often it
            // happened and with which codes.
            refusals << code;
            continue;
        }
        if (!client.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok)
            refusals << QStringLiteral("call");
        client.disconnectFromServer();
    }
    QVERIFY2(refusals.isEmpty(), qPrintable(QStringLiteral("%1 of 100 refused: %2").arg(refusals.size()).arg(refusals.join(u','))));
}

void TestHostile::connectionsPerOperator()
{
    m_server.reset();
    m_options.maxConnectionsPerOperator = 2;
    QVERIFY(startServer());
    Client a, b, c, other;
    QVERIFY(a.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    QVERIFY(b.connectToServer(echoClientOptions(m_server->port()), nullptr, nullptr));
    QString code, message;
    // The login data are right; only the number of clerk's connections stands in the way, and the
    // message has to name the operator.
    QVERIFY(!c.connectToServer(echoClientOptions(m_server->port()), &code, &message));
    QCOMPARE(code, codes::Busy);
    QVERIFY2(message.contains(QLatin1String("clerk")), qPrintable(message));
    ClientOptions o = echoClientOptions(m_server->port());
    o.operatorName = QStringLiteral("other");
    QVERIFY2(other.connectToServer(o, &code, &message), qPrintable(message));   // another operator's slots are its own
    a.disconnectFromServer();
    // The place that a gave up is usable at once, without a pause in between.
    QVERIFY2(c.connectToServer(echoClientOptions(m_server->port()), &code, &message), qPrintable(message));
    QVERIFY(b.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
    QVERIFY(c.call(QStringLiteral("test.echo"), QStringLiteral("whoami"), {}).ok);
}

// Answers waiting for peers that do not read hold at most the server's
// answer budget; beyond it an answer is refused ("busy") and the connection
// stays; a peer that reads is served again once the others have gone.
void TestHostile::answersHeldWithinTheServersBudget()
{
    m_server.reset();
    m_options.maxFrameBytes = 16 << 20;
    // Two answers of 10 MiB fit in the 24 MiB; a third would make 30. The frame limit of 16 MiB
    // above is there to let such an answer pass at all.
    m_options.answerBudgetBytes = 24 << 20;
    // Long enough that the peers which do not read are not dropped during the test, which would
    // free their share.
    m_options.writeTimeoutMs = 60000;
    QVERIFY(startServer());
    std::vector<RawPeer> sluggish(2);
    for (RawPeer &peer : sluggish) {
        QVERIFY(peer.connectTo(m_server->port()));
        QVERIFY(peer.handshake(1 << 28));
        QVERIFY(peer.login());
        peer.limitReading(16 * 1024);
        peer.send(Message::call(1, QStringLiteral("test.echo"), QStringLiteral("big"), {10 << 20}));
    }
    // Both calls must have begun before the third peer asks, or it could get its answer first.
    QTRY_COMPARE_WITH_TIMEOUT(callsRun.load(), 2, 5000);
    QTest::qWait(300);   // their answers built and written as far as the sockets take them
    RawPeer third;
    QVERIFY(third.connectTo(m_server->port()));
    QVERIFY(third.handshake(1 << 28));
    QVERIFY(third.login());
    third.send(Message::call(2, QStringLiteral("test.echo"), QStringLiteral("big"), {10 << 20}));
    const auto refused = third.next();
    QVERIFY(refused.has_value());
    QCOMPARE(refused->type, Message::Type::Error);
    QCOMPARE(refused->code, codes::Busy);
    for (RawPeer &peer : sluggish)
        peer.close();
    // The one left is the third peer: it was refused an answer but kept its connection, and it
    // uses that for the next call.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCount(), 1, 5000);
    third.send(Message::call(3, QStringLiteral("test.echo"), QStringLiteral("big"), {10 << 20}));
    const auto served = third.next(10000);
    QVERIFY(served.has_value());
    QCOMPARE(served->type, Message::Type::Result);
}

void TestHostile::loginsVerifiedFewAtATime()
{
    m_server.reset();
    m_options.loginWorkers = 2;
    QVERIFY(startServer());
    std::vector<std::thread> tries;
    for (int i = 0; i < 8; ++i) {
        // connectToServer blocks, so each try has a thread, with a Client made and destroyed on
        // it. The port is copied in because m_server belongs to the test's thread.
        tries.emplace_back([port = m_server->port()] {
            ClientOptions o = echoClientOptions(port);
            o.operatorName = QStringLiteral("slow");
            Client client;
            client.connectToServer(o, nullptr, nullptr);
        });
    }
    for (auto &t : tries)
        t.join();
    // With two workers and 100 ms for each login, the eight tries take at least 400 ms, ample time
    // for an excess to show.
    QVERIFY2(mostVerifying.load() <= 2, qPrintable(QString::number(mostVerifying.load())));
    // Guards against a pass in which no "slow" login reached the session.
    QVERIFY(mostVerifying.load() >= 1);
}

void TestHostile::refusalsComeSlowerAndSlower()
{
    m_server.reset();
    m_options.loginFailureDelayMs = 100;
    QVERIFY(startServer());
    QList<qint64> took;
    for (int i = 0; i < 4; ++i) {
        // Every try is a new client on a new connection, so the server has to remember the
        // failures beyond a connection.
        ClientOptions o = echoClientOptions(m_server->port());
        o.secret = QStringLiteral("guess");
        Client client;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!client.connectToServer(o, nullptr, nullptr));
        took << clock.elapsed();
    }
    // A delay that doubles from 100 ms gives 100, 200, 400 and 800, which fits both bounds. The
    // upper one on the first try shows that the wait grows and is not long from the start.
    QVERIFY2(took.at(0) < 400 && took.at(3) >= 750, qPrintable(QStringLiteral("%1 %2 %3 %4")
                                                                  .arg(took.at(0)).arg(took.at(1)).arg(took.at(2)).arg(took.at(3))));
    expectStillServing();   // a good login is not held back, and forgets them
}

// A frame that would take the frames held by all connections beyond the
// server's budget is refused ("busy"); the budget comes back when a frame
// has been handled.
void TestHostile::framesHeldWithinTheServersBudget()
{
    m_server.reset();
    // 1024 KiB for all frames together. The 800 KiB frame and the 300 KiB one each fit alone, but
    // not both at once.
    m_options.memoryBudgetBytes = 1 << 20;
    QVERIFY(startServer());
    RawPeer slow;
    QVERIFY(slow.connectTo(m_server->port()));
    QVERIFY(slow.handshake());
    QVERIFY(slow.login());
    QByteArray body;
    QString error;
    encodeMessage(Message::call(1, QStringLiteral("test.echo"), QStringLiteral("echo"), {QByteArray(800 * 1024, 'a')}),
                  &body, &error);
    const QByteArray frame = encodeFrame(body);
    slow.sendBytes(frame.left(1000));        // announced in full, sent in part: held

    RawPeer other;
    QVERIFY(other.connectTo(m_server->port()));
    QVERIFY(other.handshake());
    QVERIFY(other.login());
    QByteArray second;
    encodeMessage(Message::call(2, QStringLiteral("test.echo"), QStringLiteral("echo"), {QByteArray(300 * 1024, 'b')}),
                  &second, &error);
    // Complete and well within the frame limit, so only what slow holds can be the reason for the
    // refusal.
    other.sendBytes(encodeFrame(second));
    const auto refused = other.next();
    QVERIFY(refused.has_value());
    QCOMPARE(refused->code, codes::Busy);

    // The rest of the frame completes the call. Its answer must be awaited before the next peer
    // sends, as it shows that the frame has been handled.
    slow.sendBytes(frame.mid(1000));
    const auto answered = slow.next();
    QVERIFY(answered.has_value());
    QCOMPARE(answered->type, Message::Type::Result);
    RawPeer later;
    QVERIFY(later.connectTo(m_server->port()));
    QVERIFY(later.handshake());
    QVERIFY(later.login());
    // The same bytes that were refused a moment ago now pass, so the share of the first frame has
    // been given back.
    later.sendBytes(encodeFrame(second));
    const auto served = later.next();
    QVERIFY(served.has_value());
    QCOMPARE(served->type, Message::Type::Result);
}

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
