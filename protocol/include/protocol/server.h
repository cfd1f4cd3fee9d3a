#pragma once

#include "protocol/export.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

namespace protocol {

// How a server listens and what it tolerates from a peer.
struct QTR_PROTOCOL_EXPORT ServerOptions
{
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 0;                    // 0: any free port (see Server::serverPort)
    // Plaintext on an address other than loopback is refused unless this is set.
    bool allowPlaintextRemote = false;
    QString certificateFile;             // PEM; TLS when both this and the key are set
    QString privateKeyFile;              // PEM, unencrypted
    qint64 maxFrameBytes = 64 * 1024 * 1024; // largest frame accepted from a peer once logged in
    qint64 loginFrameBytes = 8 * 1024;   // largest frame before the login (hello and login are small)
    // Frames being received or handled by all connections together hold at
    // most this (0: no limit); a frame beyond it is answered "busy".
    qint64 memoryBudgetBytes = qint64(1) << 30;
    // Answers written but not yet taken by their peers, all connections
    // together, hold at most this (0: no limit); an answer beyond it is
    // replaced by a "busy" refusal.
    qint64 answerBudgetBytes = qint64(512) << 20;
    int maxConnections = 64;             // logged in at once; beyond it a peer is told "busy" and closed
    int maxConnectionsPerOperator = 0;   // logged in at once as one operator (0: no cap); beyond it "busy"
    // Connections that have not logged in yet are a pool of their own, so
    // strangers never take a served client's place: at most this many in
    // all and per peer address. A new one beyond either takes the place of
    // one waiting, which is closed: one that has sent nothing yet before
    // one that said its hello, then of its own address or of the address
    // holding most, then the oldest.
    int maxUnauthenticated = 64;
    int maxUnauthenticatedPerAddress = 32;
    // Random early drop: from `dropFrom` connections waiting on, a new one
    // is refused at once with a chance that rises linearly from nothing to
    // `dropPercent` at maxUnauthenticated (0: never), so a flood costs the
    // server less; a good client's chance is then 100 - dropPercent.
    int dropFrom = 0;
    int dropPercent = 0;
    int loginWorkers = 2;                // logins verified at once (key derivation is slow on purpose)
    int loginTimeoutMs = 15000;          // from accept to a good login
    int idleTimeoutMs = 10 * 60 * 1000;  // between two frames once logged in
    int callTimeoutMs = 120000;          // handed to the session as a deadline
    int loginFailureDelayMs = 1000;      // pause before refusing a login
    // An answer that makes no progress towards a peer for this long (it
    // stopped reading) ends the connection.
    int writeTimeoutMs = 60000;
};

// What a call runs under: the logged-in operator, the deadline by which the
// session should answer, and whether the call should stop: the server's
// grace for stopping is over, or the peer has gone and nobody will read the
// answer.
// A long call checks the last two at safe points (between transactions) and
// answers early.
class QTR_PROTOCOL_EXPORT CallContext
{
public:
    CallContext(const QString &operatorName, QDeadlineTimer deadline, const std::atomic<bool> *stopping,
                std::function<bool()> peerGone = {})
        : m_operator(operatorName), m_deadline(deadline), m_stopping(stopping), m_peerGone(std::move(peerGone)) {}

    const QString &operatorName() const { return m_operator; }
    QDeadlineTimer deadline() const { return m_deadline; }
    bool expired() const { return m_deadline.hasExpired(); }
    bool stopRequested() const { return (m_stopping && m_stopping->load()) || peerGone(); }
    bool peerGone() const { return m_peerGone && m_peerGone(); }

private:
    QString m_operator;
    QDeadlineTimer m_deadline;
    const std::atomic<bool> *m_stopping;
    std::function<bool()> m_peerGone;
};

// A session's verdict on a login or a call. A failure carries a code of
// protocol/errors.h and a message for people.
struct QTR_PROTOCOL_EXPORT Reply
{
    bool ok = false;
    QVariant answer;                     // calls only; must be a wire value
    QString code;
    QString message;

    static Reply success(const QVariant &answer = {}) { return {true, answer, {}, {}}; }
    static Reply failure(const QString &code, const QString &message) { return {false, {}, code, message}; }
};

// The application behind one connection. Created, used and destroyed on the
// connection's own thread, so it may hold per-thread resources (a database
// connection). Nothing it throws escapes: an exception becomes a "server"
// error reply.
class QTR_PROTOCOL_EXPORT Session
{
public:
    virtual ~Session() = default;

    // Checks an operator and secret; the secret must not be kept or logged.
    virtual Reply login(const QString &operatorName, const QString &secret) = 0;

    // Checks a session ticket an earlier login was given (issueTicket), for
    // that operator; the ticket must not be kept or logged. A session
    // without tickets refuses every one ("auth").
    virtual Reply loginWithTicket(const QString &operatorName, const QString &ticket);

    // Called after a good login by secret from a peer that takes tickets:
    // a success whose answer is the ticket text (none when empty) that
    // later logins of the operator may present instead of the secret; a
    // failure refuses the login. None by default.
    virtual Reply issueTicket(const QString &operatorName);

    // Runs one call of a logged-in operator. `arguments` are the call's
    // positional arguments; what the session leaves in them goes back to the
    // caller (by-reference arguments).
    virtual Reply call(const CallContext &context, const QString &object, const QString &method,
                       QVariantList &arguments) = 0;
};

// Makes the session of a new connection, on that connection's thread (so
// several threads may call it at once). Null, with *error set, refuses the
// connection with a "server" error.
using SessionFactory = std::function<std::unique_ptr<Session>(QString *error)>;

class ServerPrivate;

// The server end of the protocol. Each connection gets a thread of its own,
// so a long call never holds up another connection. Owns its threads; the
// destructor shuts down and waits for every connection to end.
class QTR_PROTOCOL_EXPORT Server : public QObject
{
    Q_OBJECT

public:
    Server(const ServerOptions &options, SessionFactory factory, QObject *parent = nullptr);
    ~Server() override;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Checks the options (plaintext off loopback, TLS files) and starts
    // listening. False with *error and nothing listening on failure.
    bool listen(QString *error);
    bool isListening() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;
    bool isTls() const;
    int connectionCount() const;

    // A graceful stop in two steps. beginShutdown() closes the listening
    // socket at once (a health check or a balancer sees no server, clients
    // go to another), closes idle connections with a "shutdown" error and
    // lets every call in flight run to its end and be answered; a call that
    // comes in meanwhile is refused "shutdown", not run. It returns at once:
    // connectionCountChanged(0) says when the last connection has ended.
    void beginShutdown();
    // Ends the grace: calls still running see CallContext::stopRequested()
    // and stop at their next safe point.
    void cutCalls();
    // beginShutdown(), then waits up to graceMs for every connection to end
    // and cuts the calls still running after it. True when every connection
    // ended within the grace.
    bool shutdown(int graceMs);
    bool isShuttingDown() const;

Q_SIGNALS:
    void connectionCountChanged(int count);

private:
    std::unique_ptr<ServerPrivate> d;
};

} // namespace protocol
