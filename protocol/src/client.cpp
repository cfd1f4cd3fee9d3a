/*
 * Implements the blocking client side of the protocol: connect, log in, then one call at a time,
 * each waiting for its reply. Connecting goes through open(), the hello and welcome, and the
 * login, in that order. Messages leave through send() and arrive through receive(), both bounded
 * by a deadline. A link that failed halfway is dropped, because a late reply would otherwise be
 * read as the answer to the next request; a request refused before its first byte is written
 * leaves the link up.
 */
#include "protocol/client.h"
#include "protocol/errors.h"
#include "protocol/fileaccess.h"
#include "protocol/frame.h"
#include "protocol/message.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace protocol {

class ClientPrivate
{
public:
    struct Failure
    {
        QString code;
        QString message;
    };

    std::unique_ptr<QTcpSocket> socket;
    std::unique_ptr<FrameReader> reader;
    QString endpoint;                    // "host:port", for messages
    // Taken from the welcome. Zero means not known or not limited, and send() then skips its size
    // check.
    qint64 serverMaxFrame = 0;
    int callTimeoutMs = 60000;
    // Starts at 1 because an error with id 0 concerns the connection, not a call.
    quint64 nextId = 1;
    bool connected = false;
    QString ticket;                      // from the last login-ok

    // Works in any state, also twice in a row. The endpoint and the ticket are kept, so error
    // texts and sessionTicket() still have them afterwards.
    void drop()
    {
        connected = false;
        if (socket) {
            socket->abort();
            socket.reset();
        }
        reader.reset();
    }

    // Callers may quote the socket's error in the message: the arguments are built before the
    // socket is destroyed here.
    Failure fail(const QString &code, const QString &message)
    {
        drop();
        return {code, message};
    }

    // After the link broke while sending: the server may have said why
    // before it closed (idle, shutdown, too-large). Takes that reason if so.
    Failure closedBecause(const Failure &fallback);

    bool open(const ClientOptions &options, Failure *failure);
    bool send(const Message &message, const QDeadlineTimer &deadline, Failure *failure);
    bool receive(Message *message, const QDeadlineTimer &deadline, Failure *failure);
};

namespace {

QString socketReason(const QAbstractSocket &socket)
{
    return socket.errorString();
}

} // namespace

// Waits up to 100 ms for bytes still on their way, then searches the complete frames for an error
// with id 0. Other messages are discarded, since the link is dropped in either case. Without a
// socket, as after an earlier drop, the fallback is returned at once.
ClientPrivate::Failure ClientPrivate::closedBecause(const Failure &fallback)
{
    if (socket && reader) {
        socket->waitForReadyRead(100);
        if (socket->bytesAvailable() > 0)
            reader->feed(socket->read(socket->bytesAvailable()));
        while (reader->hasFrame()) {
            Message m;
            DecodeFailure ignored;
            if (decodeMessage(reader->takeFrame(), &m, &ignored) && m.type == Message::Type::Error && m.id == 0) {
                drop();
                return {m.code, m.text};
            }
        }
    }
    drop();
    return fallback;
}

// On success both the socket and the reader are set; on failure both are null. The caller must
// have dropped an earlier link first.
bool ClientPrivate::open(const ClientOptions &options, Failure *failure)
{
    endpoint = QStringLiteral("%1:%2").arg(options.host).arg(options.port);
    // Qt reads a negative timeout as waiting forever, so zero and negative settings become 1 ms.
    const int timeout = std::max(1, options.connectTimeoutMs);
    if (options.tls) {
        auto ssl = std::make_unique<QSslSocket>();
        QSslConfiguration conf = ssl->sslConfiguration();
        if (!options.caCertificateFile.isEmpty()) {
            const QList<QSslCertificate> cas = QSslCertificate::fromPath(options.caCertificateFile);
            // A CA file that yields nothing ends the attempt, instead of quietly falling back to
            // the system's authorities.
            if (cas.isEmpty()) {
                const QString access = fileAccessProblem(options.caCertificateFile);
                *failure = fail(codes::Tls, QStringLiteral("no CA certificate could be read from %1%2")
                                                .arg(options.caCertificateFile,
                                                     access.isEmpty() ? QString() : QStringLiteral(": ") + access));
                return false;
            }
            // Replaces the default set: the server's chain must then lead to one of these
            // certificates.
            conf.setCaCertificates(cas);
        }
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        ssl->setSslConfiguration(conf);
        ssl->connectToHostEncrypted(options.host, options.port);
        const bool ok = ssl->waitForEncrypted(timeout);
        if (!ok) {
            QStringList reasons;
            // Handshake errors tell what is wrong with a certificate; the general socket error is
            // used only when there are none.
            for (const QSslError &e : ssl->sslHandshakeErrors())
                reasons << e.errorString();
            const bool timedOut = ssl->error() == QAbstractSocket::SocketTimeoutError;
            const bool unreachable = ssl->error() == QAbstractSocket::ConnectionRefusedError
                                     || ssl->error() == QAbstractSocket::HostNotFoundError
                                     || ssl->error() == QAbstractSocket::NetworkError;
            if (reasons.isEmpty())
                reasons << socketReason(*ssl);
            // The error states and reasons are read above, because ssl is null after this move.
            socket = std::move(ssl);
            *failure = fail(timedOut ? codes::Timeout : unreachable ? codes::Unreachable : codes::Tls,
                            QStringLiteral("%1: %2").arg(endpoint, reasons.join(QStringLiteral("; "))));
            return false;
        }
        socket = std::move(ssl);
    } else {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(options.host, options.port);
        if (!socket->waitForConnected(timeout)) {
            const bool timedOut = socket->error() == QAbstractSocket::SocketTimeoutError;
            *failure = fail(timedOut ? codes::Timeout : codes::Unreachable,
                            QStringLiteral("%1: %2").arg(endpoint, socketReason(*socket)));
            return false;
        }
    }
    reader = std::make_unique<FrameReader>(options.maxFrameBytes);
    return true;
}

// Blocks until the whole message has been handed to the system. Refusals before the first write
// keep the link usable; every failure after it drops the link, as the server may hold half a
// frame.
bool ClientPrivate::send(const Message &message, const QDeadlineTimer &deadline, Failure *failure)
{
    QByteArray body;
    QString why;
    if (!encodeMessage(message, &body, &why)) {
        *failure = {codes::BadRequest, why};   // nothing was sent: the link stays up
        return false;
    }
    // Only the body counts, without its header: with a limit of 1000, a body of 1000 bytes goes
    // out and one of 1001 is refused.
    if (serverMaxFrame > 0 && body.size() > serverMaxFrame) {
        *failure = {codes::TooLarge, QStringLiteral("the request of %1 bytes exceeds the server's limit of %2 bytes")
                                         .arg(body.size()).arg(serverMaxFrame)};
        return false;
    }
    socket->write(frameHeader(body.size()));
    socket->write(body);
    while (socket->bytesToWrite() > 0) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            *failure = closedBecause({codes::Disconnected, QStringLiteral("%1: connection lost while sending").arg(endpoint)});
            return false;
        }
        const qint64 left = deadline.remainingTime();
        // The remaining time has 64 bits and the wait takes an int, hence the cap of 2^30 ms,
        // about 12 days.
        if (left == 0 || !socket->waitForBytesWritten(int(std::min<qint64>(left, 1 << 30)))) {
            // A failed wait does not matter once the buffer is empty: everything has been handed
            // over.
            if (socket->bytesToWrite() == 0)
                break;
            // A timeout drops the link directly. After any other failure closedBecause() first
            // looks for the reason the server may have sent.
            const bool timedOut = deadline.hasExpired() || socket->error() == QAbstractSocket::SocketTimeoutError;
            const Failure broken{timedOut ? codes::Timeout : codes::Disconnected,
                                 QStringLiteral("%1: %2").arg(endpoint, timedOut ? QStringLiteral("timed out sending")
                                                                                 : socketReason(*socket))};
            *failure = timedOut ? fail(broken.code, broken.message) : closedBecause(broken);
            return false;
        }
    }
    return true;
}

// Returns the next message whatever its type or id; matching it to a request is the caller's part.
// Each pass tries complete frames first, then a framing fault, unread bytes, the socket's state
// and last the deadline.
bool ClientPrivate::receive(Message *message, const QDeadlineTimer &deadline, Failure *failure)
{
    for (;;) {
        if (reader->hasFrame()) {
            DecodeFailure why;
            if (!decodeMessage(reader->takeFrame(), message, &why)) {
                *failure = fail(codes::Protocol, QStringLiteral("%1 sent a malformed message: %2")
                                                     .arg(endpoint, why.message));
                return false;
            }
            return true;
        }
        // Bodies completed before a framing fault are still read first: the
        // server may have said why it is closing.
        if (reader->failed()) {
            *failure = fail(reader->tooLarge() ? codes::TooLarge : codes::Protocol,
                            QStringLiteral("%1: %2").arg(endpoint, reader->errorString()));
            return false;
        }
        // Read before the state is checked: a server that answers and closes at once leaves its
        // answer in a socket that is no longer connected.
        if (socket->bytesAvailable() > 0) {
            reader->feed(socket->read(socket->bytesAvailable()));
            continue;
        }
        if (socket->state() != QAbstractSocket::ConnectedState) {
            *failure = fail(codes::Disconnected, QStringLiteral("%1 closed the connection").arg(endpoint));
            return false;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            *failure = fail(codes::Timeout, QStringLiteral("%1 did not answer in time").arg(endpoint));
            return false;
        }
        // The result is not needed: after a timeout or a disconnect the next pass finds the cause
        // itself.
        socket->waitForReadyRead(int(std::min<qint64>(left, 1 << 30)));
    }
}

Client::Client() : d(std::make_unique<ClientPrivate>()) {}

Client::~Client()
{
    d->drop();
}

void Client::setCallTimeoutMs(int milliseconds)
{
    d->callTimeoutMs = std::max(1, milliseconds);
}

// Gives up any earlier link and its ticket before trying, so a failed attempt leaves the client
// disconnected and without a ticket.
bool Client::connectToServer(const ClientOptions &options, QString *code, QString *message)
{
    d->drop();
    d->serverMaxFrame = 0;
    d->ticket.clear();
    d->callTimeoutMs = std::max(1, options.callTimeoutMs);
    // Drops the link here too, since a refusal that arrived as a message leaves it open. Returns
    // false so that callers can return its result.
    auto report = [&](const ClientPrivate::Failure &f) {
        d->drop();
        if (code)
            *code = f.code;
        if (message)
            *message = f.message;
        return false;
    };

    ClientPrivate::Failure failure;
    if (!d->open(options, &failure))
        return report(failure);

    // A second allowance, shared by the hello and the login. With 5000 ms, opening may take 5 s
    // and these two exchanges another 5 s together.
    const QDeadlineTimer deadline(std::max(1, options.connectTimeoutMs));
    Message reply;
    if (!d->send(Message::hello(d->reader->maxBodyBytes()), deadline, &failure)
        || !d->receive(&reply, deadline, &failure))
        return report(failure);
    if (reply.type == Message::Type::Error)
        return report({reply.code, reply.text});
    if (reply.type != Message::Type::Welcome || reply.version != ProtocolVersion)
        return report({codes::Version, QStringLiteral("%1 does not speak protocol version %2")
                                           .arg(d->endpoint).arg(ProtocolVersion)});
    // The hello went out before this limit was known; the login is the first message checked
    // against it.
    d->serverMaxFrame = reply.maxFrameBytes;

    // A ticket takes precedence: when one is given, the secret is not sent.
    const Message login = options.ticket.isEmpty() ? Message::login(options.operatorName, options.secret)
                                                   : Message::ticketLogin(options.operatorName, options.ticket);
    if (!d->send(login, deadline, &failure)
        || !d->receive(&reply, deadline, &failure))
        return report(failure);
    if (reply.type == Message::Type::Error)
        return report({reply.code.isEmpty() ? codes::Auth : reply.code, reply.text});
    if (reply.type != Message::Type::LoginOk)
        return report({codes::Protocol, QStringLiteral("%1 answered the login with a %2 message")
                                            .arg(d->endpoint, typeName(reply.type))});
    d->ticket = reply.ticket;
    d->connected = true;
    return true;
}

QString Client::sessionTicket() const
{
    return d->ticket;
}

// Gives data still queued up to a second to leave, then drop() cuts whatever remains.
void Client::disconnectFromServer()
{
    if (d->socket && d->socket->state() == QAbstractSocket::ConnectedState) {
        d->socket->disconnectFromHost();
        if (d->socket->state() != QAbstractSocket::UnconnectedState)
            d->socket->waitForDisconnected(1000);
    }
    d->drop();
}

// The flag is set only after login-ok, so a socket that is connected but not logged in does not
// count.
bool Client::isConnected() const
{
    return d->connected && d->socket && d->socket->state() == QAbstractSocket::ConnectedState;
}

// One call is in flight at a time. An error carrying the call's own id leaves the link up for the
// next call; an error with id 0 or a reply that does not fit drops it.
CallResult Client::call(const QString &object, const QString &method, const QVariantList &arguments)
{
    CallResult result;
    auto failWith = [&](const QString &code, const QString &message) {
        result.ok = false;
        result.code = code;
        result.message = message;
        return result;
    };
    if (!isConnected()) {
        // A server that closed the link may have said why (idle, shutdown).
        const ClientPrivate::Failure why =
            d->closedBecause({codes::NotConnected, QStringLiteral("not connected to the server")});
        return failWith(why.code, why.message);
    }

    // The number is used up even if send() refuses the request, so ids may have gaps but do not
    // repeat on this client.
    const quint64 id = d->nextId++;
    // Covers sending and waiting together: 10 s spent on a large request are missing from the time
    // for its answer.
    const QDeadlineTimer deadline(d->callTimeoutMs);
    ClientPrivate::Failure failure;
    Message reply;
    if (!d->send(Message::call(id, object, method, arguments), deadline, &failure)
        || !d->receive(&reply, deadline, &failure))
        return failWith(failure.code, failure.message);

    if (reply.type == Message::Type::Result && reply.id == id) {
        // Arguments are matched by position, so a different count would assign values to the wrong
        // ones.
        if (reply.arguments.size() != arguments.size()) {
            d->drop();
            return failWith(codes::Protocol, QStringLiteral("%1 gave back %2 arguments for %3 sent")
                                                 .arg(d->endpoint).arg(reply.arguments.size()).arg(arguments.size()));
        }
        result.ok = true;
        result.answer = reply.answer;
        result.arguments = reply.arguments;
        // Unchanged arguments come back empty with their positions listed. If 7 and "abc" were
        // sent and the server changed only the first to 8, the reply holds 8, an empty value and
        // the position 1; "abc" is put back from what was sent.
        for (const int index : std::as_const(reply.same))
            result.arguments[index] = arguments.at(index);
        return result;
    }
    if (reply.type == Message::Type::Error && reply.id == id)
        return failWith(reply.code, reply.text);
    if (reply.type == Message::Type::Error && reply.id == 0) {
        d->drop();
        return failWith(reply.code, reply.text);
    }
    d->drop();
    return failWith(codes::Protocol, QStringLiteral("%1 answered call %2 with an unexpected %3 message")
                                         .arg(d->endpoint).arg(id).arg(typeName(reply.type)));
}

} // namespace protocol
