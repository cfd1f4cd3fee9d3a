/*
 * Serves one accepted connection on its own thread: TLS if configured, hello, login, then calls
 * until either side ends it. onReadyRead() feeds socket bytes to the frame reader and passes
 * complete frames to handleFrame(), which acts by m_state and runs calls in place, so timers and
 * signals wait while a session works. closeWith() ends a connection with a message, markClosed()
 * without one, and finish() does the blocking rest after the event loop. Budgets, operator slots
 * and the stage are shared with other threads, so whatever is taken from them must be given back
 * on every way out.
 */
#include "connection.h"
#include "admission.h"
#include "operatorslots.h"
#include "protocol/errors.h"
#include "protocol/logtext.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSslSocket>
#include <QTcpSocket>

#include <exception>
#include <memory>
#include <optional>

#include <poll.h>

Q_LOGGING_CATEGORY(lcConnection, "qtr.protocol")

namespace protocol {

namespace {

constexpr qint64 ReadChunk = 64 * 1024;
// Qt's own socket buffer stops reading from the kernel beyond this, so a
// peer that sends while its call runs is held back by TCP, not by memory.
constexpr qint64 SocketReadBuffer = 1024 * 1024;
// Limits both the orderly close begun by closeWith() and the last writes in finish().
constexpr int CloseGraceMs = 5000;
// The content type of a TLS handshake record, a TLS client's first byte.
constexpr char TlsHandshakeRecord = 0x16;

// Moves a connection on from waiting or greeted; false when the listener
// evicted it first.
bool advance(std::atomic<Stage> *stage, Stage to)
{
    // Without a stage nobody else can evict the connection, so every step is allowed.
    if (!stage)
        return true;
    // A failed exchange reloads the current stage. The loop then tries again, or ends with false
    // if the stage is no longer waiting or greeted.
    for (Stage now = stage->load(); now == Stage::Waiting || now == Stage::Greeted;) {
        if (stage->compare_exchange_weak(now, to))
            return true;
    }
    return false;
}

} // namespace

// The connection is built here, not in the thread's constructor, so that its socket and timers
// belong to this thread. start() may already report closed; Qt remembers the exit and exec() then
// returns at once.
void ConnectionThread::run()
{
    Connection connection(m_descriptor, m_config, &stage);
    QObject::connect(&connection, &Connection::closed, &connection, [this] { exit(0); },
                     Qt::DirectConnection);
    connection.start();
    exec();
    connection.finish();
}

// Until the login succeeds, the reader accepts only the smaller of the login and the general frame
// limit, so a stranger cannot announce a large body.
Connection::Connection(qintptr descriptor, const ConnectionConfig &config, std::atomic<Stage> *stage)
    : m_descriptor(descriptor), m_config(config), m_stage(stage),
      m_reader(std::min(config.options.loginFrameBytes, config.options.maxFrameBytes))
{
    if (m_config.framesHeld && m_config.options.memoryBudgetBytes > 0) {
        m_reader.setAdmission([this](qint64 bytes) {
            std::atomic<qint64> &held = *m_config.framesHeld;
            // Reserves memory for a frame in the counter shared by the connections. With a budget
            // of 100 and 70 held, 30 more fit and 31 do not. A failed exchange reloads the total,
            // so the limit is tested again against what others took meanwhile.
            for (qint64 now = held.load(); now + bytes <= m_config.options.memoryBudgetBytes;) {
                if (held.compare_exchange_weak(now, now + bytes)) {
                    // Kept in order of arrival, so the first entry belongs to the next frame taken
                    // from the reader.
                    m_held.append(bytes);
                    return true;
                }
            }
            return false;
        });
    }
    m_writeTimer.setSingleShot(true);
    // Aborts instead of calling closeWith(): a peer that does not read would not receive an error
    // either, and the queued answer would keep its memory.
    connect(&m_writeTimer, &QTimer::timeout, this, [this] {
        qCInfo(lcConnection).noquote() << m_peer << "stopped reading its answer";
        leaveStage();
        if (m_socket)
            m_socket->abort();
        markClosed();
    });
    m_loginTimer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    m_closeTimer.setSingleShot(true);
    connect(&m_loginTimer, &QTimer::timeout, this, [this] {
        qCInfo(lcConnection).noquote() << m_peer << "login timeout";
        closeWith(0, codes::Timeout, QStringLiteral("Tempo de autenticação esgotado."));
    });
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        // Still sending the last answer is not idleness, as long as the peer
        // takes it in: one that stops reading is dropped like an idle one.
        const qint64 pending = m_socket ? m_socket->bytesToWrite() : 0;
        // Progress is measured from the last restart. If 800 bytes were pending then and 500 are
        // now, the peer gets another period; if it is still 800, it is dropped.
        if (pending > 0 && pending < m_pendingAtIdleStart) {
            restartIdleTimer();
            return;
        }
        if (pending > 0) {
            qCInfo(lcConnection).noquote() << m_peer << "stopped reading its answer";
            leaveStage();
            m_socket->abort();
            markClosed();
            return;
        }
        qCInfo(lcConnection).noquote() << m_peer << "idle timeout";
        closeWith(0, codes::Idle, QStringLiteral("Conexão encerrada por inatividade."));
    });
    // The peer did not complete the orderly close in time, so the socket is cut.
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        leaveStage();
        if (m_socket)
            m_socket->abort();
        markClosed();
    });
}

// Returns what is still held, whichever way the connection ended. Repeating a release is harmless,
// because each one clears its own record.
Connection::~Connection()
{
    leaveStage();
    // Frames that were admitted but never handled still have their reservations here.
    if (m_config.framesHeld) {
        for (const qint64 bytes : std::as_const(m_held))
            m_config.framesHeld->fetch_sub(bytes);
    }
    releaseAnswer();
    // The session goes first: it may hold a database connection of this thread.
    m_session.reset();
    if (m_socket)
        m_socket->abort();
}

void Connection::start()
{
    if (m_config.tls) {
        auto *ssl = new QSslSocket;
        m_socket.reset(ssl);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
    }
    // Without a socket there is no peer name yet, and markClosed() takes the empty name as a sign
    // not to log a disconnect.
    if (!m_socket->setSocketDescriptor(m_descriptor)) {
        qCWarning(lcConnection) << "cannot take the accepted socket:" << m_socket->errorString();
        markClosed();
        return;
    }
    m_peer = QStringLiteral("%1:%2").arg(m_socket->peerAddress().toString()).arg(m_socket->peerPort());
    m_socket->setReadBufferSize(SocketReadBuffer);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, [this] { markClosed(); });
    connect(m_socket.get(), &QTcpSocket::bytesWritten, this, &Connection::onBytesWritten);
    // One limit for the TLS handshake, the hello and the login together; it stops only when a
    // login is accepted.
    m_loginTimer.start(std::max(1, m_config.options.loginTimeoutMs));
    qCInfo(lcConnection).noquote() << m_peer << "connected" << (m_config.tls ? "(TLS)" : "(plaintext)");

    if (m_config.tls) {
        auto *ssl = static_cast<QSslSocket *>(m_socket.get());
        ssl->setSslConfiguration(m_config.sslConfiguration);
        connect(ssl, &QSslSocket::encrypted, this, [this] {
            // Until now onReadyRead() ignored the socket. It is called by hand because decrypted
            // data may have arrived already, with no further signal to announce it.
            m_state = State::AwaitHello;
            onReadyRead();
        });
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            qCInfo(lcConnection).noquote() << m_peer << "TLS handshake failed:"
                                           << (errors.isEmpty() ? QString() : errors.first().errorString());
        });
        connect(ssl, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // Later errors are left to the disconnected signal; only a failed handshake is ended
            // here.
            if (m_state == State::Handshake) {
                qCInfo(lcConnection).noquote() << m_peer << "TLS handshake failed:" << m_socket->errorString();
                m_socket->abort();
                markClosed();
            }
        });
        // A TLS client speaks first, and its first record is a handshake
        // (0x16); the frame of a plaintext hello starts otherwise. Such a
        // client is told, in frames it can read, that this port expects TLS,
        // rather than left to find a connection closed on it.
        auto sniff = std::make_shared<QMetaObject::Connection>();
        *sniff = connect(ssl, &QIODevice::readyRead, this, [this, ssl, sniff] {
            char first = 0;
            // Peeking leaves the byte in the socket: the TLS layer needs its first record whole.
            if (m_state != State::Handshake || ssl->peek(&first, 1) < 1)
                return;
            // The first byte decides once. The handle sits in a shared pointer because the lambda
            // needs it, but it exists only after connect() has returned.
            disconnect(*sniff);
            if (first == TlsHandshakeRecord) {
                ssl->startServerEncryption();
                return;
            }
            qCInfo(lcConnection).noquote() << m_peer << "spoke plaintext to the TLS port";
            closeWith(0, codes::TlsRequired,
                      QStringLiteral("Este servidor só aceita conexões seguras (TLS)."));
        });
    } else {
        // The client may have sent its hello before the signals were connected.
        m_state = State::AwaitHello;
        onReadyRead();
    }
}

// Called after the event loop has ended, so nothing is written unless this waits for it. If the
// connection is closed already, only the session is left to release.
void Connection::finish()
{
    leaveStage();
    if (m_socket && m_state != State::Closed) {
        // A peer on its way in is told as well, in frames it can read.
        if (m_state != State::Handshake && m_state != State::Closing && m_config.stopping
            && m_config.stopping->load()) {
            if (m_state == State::Ready)
                refuseWaitingCalls();
            send(Message::error(0, codes::Shutdown, QStringLiteral("O servidor está sendo desligado.")));
        }
        // Shared by writing and disconnecting: if the writes take 4.2 s, the disconnect gets 0.8
        // s. At least 1 ms is passed on, so an expired deadline does not become an invalid wait.
        QDeadlineTimer deadline(CloseGraceMs);
        while (m_socket->bytesToWrite() > 0 && !deadline.hasExpired()
               && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
        m_socket->disconnectFromHost();
        if (m_socket->state() != QAbstractSocket::UnconnectedState)
            m_socket->waitForDisconnected(int(std::max<qint64>(1, deadline.remainingTime())));
        m_socket->abort();
        qCInfo(lcConnection).noquote() << m_peer << "closed";
    }
    m_state = State::Closed;
    // Released here, on the thread that used it.
    m_session.reset();
}

void Connection::refuseWaitingCalls()
{
    // Only what has arrived by now: the peer is told the call was not run,
    // so it may take it to another server. Without an event loop Qt has not
    // taken from the kernel what came in during the last call: a look
    // without waiting does (a bounded number, against a peer that streams).
    for (int look = 0; look < 16 && m_socket->state() == QAbstractSocket::ConnectedState; ++look) {
        if (m_socket->bytesAvailable() > 0)
            m_reader.feed(m_socket->readAll());
        if (!m_socket->waitForReadyRead(0))
            break;
    }
    if (m_socket->bytesAvailable() > 0)
        m_reader.feed(m_socket->readAll());
    // Only complete frames can be answered; the part of a call that is still arriving gets no
    // reply.
    while (m_reader.hasFrame()) {
        const QByteArray body = m_reader.takeFrame();
        if (m_config.framesHeld && !m_held.isEmpty())
            m_config.framesHeld->fetch_sub(m_held.takeFirst());
        Message message;
        DecodeFailure failure;
        // A call that cannot be decoded is refused as well if its id could be read. An id of 0
        // leaves nothing to answer to.
        const quint64 id = decodeMessage(body, &message, &failure)
                               ? (message.type == Message::Type::Call ? message.id : 0)
                               : failure.callId;
        if (id == 0)
            continue;
        qCInfo(lcConnection).noquote() << m_peer << "call" << id << "refused: server stopping";
        send(Message::error(id, codes::Shutdown,
                            QStringLiteral("O servidor está sendo desligado e não fez esta operação; tente de novo.")));
    }
}

// Ends the connection's part in the server's bookkeeping. It may run several times: the flag makes
// sure that the slot is given back once.
void Connection::leaveStage()
{
    // Before the socket is closed: a listener that still sees this
    // connection logged in may look at its descriptor.
    if (m_stage)
        m_stage->store(Stage::Closed);
    if (m_holdsOperatorSlot && m_config.operatorSlots) {
        // Name and stage must be the ones take() was called with, so m_operator is set together
        // with the slot.
        m_config.operatorSlots->give(m_operator, m_stage);
        m_holdsOperatorSlot = false;
    }
}

void Connection::releaseAnswer()
{
    if (m_answerHeld > 0 && m_config.answersHeld)
        m_config.answersHeld->fetch_sub(m_answerHeld);
    m_answerHeld = 0;
}

// Every ending leads here, and only the first call has an effect. Its signal ends the thread's
// event loop.
void Connection::markClosed()
{
    // abort() can emit disconnected, which calls this function from inside a caller that is about
    // to call it too.
    if (m_state == State::Closed)
        return;
    leaveStage();
    const bool wasOpen = !m_peer.isEmpty();
    m_state = State::Closed;
    m_loginTimer.stop();
    m_idleTimer.stop();
    m_closeTimer.stop();
    m_writeTimer.stop();
    if (wasOpen)
        qCInfo(lcConnection).noquote() << m_peer << "disconnected";
    emit closed();
}

// Remembers how much is unsent, so that the timeout can tell a slow reader from one that has
// stopped.
void Connection::restartIdleTimer()
{
    m_pendingAtIdleStart = m_socket ? m_socket->bytesToWrite() : 0;
    m_idleTimer.start(std::max(1, m_config.options.idleTimeoutMs));
}

// The answer's memory stays reserved until its last byte has left Qt's buffer; a partial write
// only renews the write timer.
void Connection::onBytesWritten()
{
    if (!m_socket || m_state == State::Closed)
        return;
    if (m_socket->bytesToWrite() > 0) {
        m_writeTimer.start(std::max(1, m_config.options.writeTimeoutMs));   // it moves: wait again
        return;
    }
    m_writeTimer.stop();
    releaseAnswer();
    // The next call may come in now; queued, since this may be signalled
    // from inside the read loop.
    if (m_state == State::Ready)
        QMetaObject::invokeMethod(this, &Connection::onReadyRead, Qt::QueuedConnection);
}

// Asks the kernel without waiting. A running call blocks the event loop, so Qt would not report
// the disconnect until the call is over.
bool Connection::peerHasGone() const
{
    // POLLRDHUP: the peer closed its end, even with calls of its still unread.
    pollfd probe{};
    probe.fd = int(m_socket ? m_socket->socketDescriptor() : -1);
    probe.events = POLLRDHUP;
    // A socket that is already closed has no descriptor and counts as gone.
    if (probe.fd < 0)
        return true;
    // A peer that has shut down only its sending side counts as gone too.
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void Connection::onReadyRead()
{
    // During the handshake the bytes belong to the TLS layer, and while closing no further request
    // is accepted.
    if (!m_socket || m_state == State::Handshake || m_state == State::Closing || m_state == State::Closed)
        return;
    // One frame at a time: a call runs to its end before the next frame is
    // read, and the socket keeps the rest. One call in flight: the next one
    // is not read before the last answer has left for the peer, so a peer
    // that sends calls without reading is held back by TCP, not by memory.
    for (;;) {
        if (m_state == State::Closing || m_state == State::Closed)
            return;
        if (m_state == State::Ready) {
            if (m_socket->bytesToWrite() > 0)
                return;          // onBytesWritten() carries on
            if (m_config.stopping && m_config.stopping->load())
                return;          // no new call once stopping; finish() says so
            // Checked only when there is something to run, so that no call is made for a peer that
            // can no longer receive its answer.
            if ((m_reader.hasFrame() || m_socket->bytesAvailable() > 0) && peerHasGone()) {
                qCInfo(lcConnection).noquote() << m_peer << "gone; the calls it left are not run";
                leaveStage();
                m_socket->abort();
                markClosed();
                return;
            }
        }
        if (m_reader.hasFrame()) {
            // The reservation is given back after the frame has been handled, since its memory is
            // in use for the whole call.
            handleFrame(m_reader.takeFrame());
            if (m_config.framesHeld && !m_held.isEmpty())
                m_config.framesHeld->fetch_sub(m_held.takeFirst());
            continue;
        }
        // Comes after the complete frames, so requests that arrived before the fault are still
        // served.
        if (m_reader.failed()) {
            qCInfo(lcConnection).noquote() << m_peer << "bad frame:" << m_reader.errorString();
            closeWith(0, m_reader.tooLarge() ? codes::TooLarge : m_reader.overBudget() ? codes::Busy : codes::Protocol,
                      m_reader.overBudget() ? QStringLiteral("O servidor está sem memória livre para esta requisição; "
                                                             "tente novamente mais tarde.")
                                            : m_reader.errorString());
            return;
        }
        // Nothing left to do until the next readyRead signal.
        if (m_socket->bytesAvailable() <= 0)
            return;
        // Taken in pieces, so that a complete frame is handled before more is read: 150,000 bytes
        // arrive as 65,536, 65,536 and 18,928.
        m_reader.feed(m_socket->read(std::min(ReadChunk, m_socket->bytesAvailable())));
    }
}

void Connection::handleFrame(const QByteArray &body)
{
    // Any complete frame counts as activity, even one that turns out to be malformed.
    if (m_state == State::Ready)
        restartIdleTimer();
    Message message;
    DecodeFailure failure;
    if (!decodeMessage(body, &message, &failure)) {
        // The frame's borders were intact and the call's id is known, so only this call is refused
        // and the connection goes on. Without an id, or before login, the connection is closed.
        if (failure.callId != 0 && m_state == State::Ready) {
            qCWarning(lcConnection).noquote() << m_peer << "call" << failure.callId << "refused:" << logText(failure.message, 200);
            send(Message::error(failure.callId, codes::BadArguments, failure.message));
            return;
        }
        qCInfo(lcConnection).noquote() << m_peer << "malformed message:" << logText(failure.message, 200);
        closeWith(failure.callId, codes::Protocol, failure.message);
        return;
    }

    switch (m_state) {
    case State::AwaitHello:
        if (message.type != Message::Type::Hello) {
            closeWith(0, codes::Protocol, QStringLiteral("a connection starts with a hello, not a %1")
                                              .arg(typeName(message.type)));
            return;
        }
        if (message.version < OldestProtocolVersion || message.version > ProtocolVersion) {
            closeWith(0, codes::Version, QStringLiteral("protocol version %1 is not supported; this server speaks %2 to %3")
                                             .arg(message.version).arg(OldestProtocolVersion).arg(ProtocolVersion));
            return;
        }
        // Checked against each answer in handleCall(), so the client is not sent a frame it would
        // reject.
        m_peerMaxFrame = message.maxFrameBytes;
        m_peerVersion = message.version;
        m_state = State::AwaitLogin;
        if (m_stage) {
            // Exchanged only if still waiting: a plain store would overwrite an eviction made by
            // the listener at the same moment.
            Stage waiting = Stage::Waiting;
            m_stage->compare_exchange_strong(waiting, Stage::Greeted);
        }
        {
            Message welcome = Message::welcome(m_config.options.maxFrameBytes);   // the limit for calls
            welcome.version = m_peerVersion;                                      // spoken in the peer's version
            send(welcome);
        }
        return;

    case State::AwaitLogin: {
        if (message.type == Message::Type::Call) {
            qCWarning(lcConnection).noquote() << m_peer << "call before login refused";
            closeWith(message.id, codes::Auth, QStringLiteral("Autenticação necessária antes de qualquer chamada."));
            return;
        }
        if (message.type != Message::Type::Login) {
            closeWith(0, codes::Protocol, QStringLiteral("expected a login, not a %1").arg(typeName(message.type)));
            return;
        }
        const bool byTicket = !message.ticket.isEmpty();
        if (byTicket && m_peerVersion < TicketProtocolVersion) {
            closeWith(0, codes::Protocol, QStringLiteral("a ticket login needs protocol version %1").arg(TicketProtocolVersion));
            return;
        }
        QString error;
        // Created with the first login message, so a connection that never gets this far costs no
        // session.
        if (!m_session) {
            try {
                m_session = m_config.factory(&error);
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
        }
        if (!m_session) {
            // The cause goes to the log only; the peer gets a general text.
            qCWarning(lcConnection).noquote() << m_peer << "no session:" << error;
            closeWith(0, codes::Server, QStringLiteral("Serviço indisponível no servidor."));
            return;
        }
        Reply verdict;
        QString ticket;
        bool capped = false;
        // Claimed before the slow verification, so that the connection is either evicted or
        // verified, not both.
        if (!advance(m_stage, Stage::Verifying)) {
            markClosed();      // evicted while its login came in
            return;
        }
        try {
            // Held to the end of the try block, also when the session throws. The pause after a
            // refusal comes later, so it does not keep other logins waiting.
            std::optional<LoginAdmission::Turn> turn;
            if (m_config.admission)
                turn.emplace(*m_config.admission);
            verdict = byTicket ? m_session->loginWithTicket(message.operatorName, message.ticket)
                               : m_session->login(message.operatorName, message.secret);
            // The operator's slot before a ticket is written for it.
            if (verdict.ok && m_config.operatorSlots) {
                // A good login can still fail for lack of a slot. That case is kept apart from a
                // refusal, so it brings no delay and no recorded failure.
                capped = !m_config.operatorSlots->take(message.operatorName, m_descriptor, m_stage);
                m_holdsOperatorSlot = !capped;
                m_operator = message.operatorName;
            }
            // A peer of version 1 could not read a ticket in its login-ok.
            if (verdict.ok && !capped && !byTicket && m_peerVersion >= TicketProtocolVersion) {
                // If no ticket can be issued, the login as a whole is refused with that reason;
                // closeWith() then gives the slot back.
                const Reply issued = m_session->issueTicket(message.operatorName);
                if (issued.ok)
                    ticket = issued.answer.toString();
                else
                    verdict = issued;
            }
        } catch (const std::exception &e) {
            qCWarning(lcConnection).noquote() << m_peer << "login failed inside the session:" << e.what();
            verdict = Reply::failure(codes::Server, QStringLiteral("Falha interna do servidor na autenticação."));
        }
        message.secret.fill(QChar(u'\0'));
        message.ticket.fill(QChar(u'\0'));
        const QString address = m_socket ? m_socket->peerAddress().toString() : QString();
        if (verdict.ok && capped) {
            qCWarning(lcConnection).noquote() << m_peer << "operator" << logText(message.operatorName)
                                              << "refused: connections per operator reached";
            closeWith(0, codes::Busy, QStringLiteral("O operador %1 já tem %2 conexões abertas; feche uma e tente de novo.")
                                          .arg(message.operatorName).arg(m_config.options.maxConnectionsPerOperator));
            return;
        }
        if (!verdict.ok) {
            qCWarning(lcConnection).noquote() << m_peer << (byTicket ? "ticket login refused for operator" : "login refused for operator")
                                              << logText(message.operatorName);
            // With admission the pause depends on earlier failures of the address and name;
            // without it the configured pause applies.
            const int delay = m_config.admission
                                  ? m_config.admission->refusalDelayMs(address, message.operatorName)
                                  : m_config.options.loginFailureDelayMs;
            // Sleeps on this connection's own thread, so other connections are not held up.
            if (delay > 0)
                QThread::msleep(ulong(delay));
            // A refusal ends the connection, so each further attempt needs a new one.
            closeWith(0, verdict.code.isEmpty() ? codes::Auth : verdict.code, verdict.message);
            return;
        }
        if (m_config.admission)
            m_config.admission->succeeded(address, message.operatorName);
        if (m_stage)
            m_stage->store(Stage::LoggedIn);
        m_operator = message.operatorName;
        m_state = State::Ready;
        // From here on the limit promised in the welcome applies, in place of the smaller one for
        // logins.
        m_reader.setMaxBodyBytes(m_config.options.maxFrameBytes);
        m_loginTimer.stop();
        qCInfo(lcConnection).noquote() << m_peer << "logged in as"
                                       << logText(m_operator) + (byTicket ? QStringLiteral(" (ticket)") : QString());
        send(Message::loginOk(ticket));
        ticket.fill(QChar(u'\0'));
        restartIdleTimer();
        return;
    }

    case State::Ready:
        if (message.type != Message::Type::Call) {
            closeWith(0, codes::Protocol, QStringLiteral("expected a call, not a %1").arg(typeName(message.type)));
            return;
        }
        handleCall(message);
        return;

    default:
        return;
    }
}

namespace {

// Types must match as well: a number 5 that became the text "5" has changed. Null values are not
// reported as unchanged and travel as they are.
bool leftAsItCame(const QVariant &sent, const QVariant &left)
{
    if (sent.metaType() != left.metaType() || sent.isNull() || left.isNull())
        return false;
    if (sent.metaType().id() == QMetaType::QByteArray) {
        const QByteArray a = sent.toByteArray();
        const QByteArray b = left.toByteArray();
        // Arrays the call did not touch still share their data, which spares comparing large
        // contents byte by byte.
        return a.isSharedWith(b) || a == b;
    }
    return sent == left;
}

} // namespace

// Runs one call to its end and queues one answer under the call's id, whether it succeeded, was
// refused or threw. The answer passes three checks before it is written: it can be encoded, it
// fits the client's limit, and the server has memory for it. Where one fails, a short error takes
// its place and the connection stays open.
void Connection::handleCall(const Message &call)
{
    QElapsedTimer clock;
    clock.start();
    // The session works on this copy; the originals stay in the call for the comparison below.
    QVariantList arguments = call.arguments;
    // Gives the session the operator, a time limit and a way to ask whether the peer is still
    // there, so that a long call can stop early.
    const CallContext context(m_operator, QDeadlineTimer(std::max(1, m_config.options.callTimeoutMs)), m_config.cut,
                              [this] { return peerHasGone(); });
    Reply reply;
    if (m_config.callsRunning)
        ++*m_config.callsRunning;
    try {
        reply = m_session->call(context, call.object, call.method, arguments);
    } catch (const std::exception &e) {
        qCWarning(lcConnection).noquote() << m_peer << logText(call.method) << "threw:" << e.what();
        reply = Reply::failure(codes::Server, QStringLiteral("Falha interna do servidor."));
    } catch (...) {
        qCWarning(lcConnection).noquote() << m_peer << logText(call.method) << "threw an unknown exception";
        reply = Reply::failure(codes::Server, QStringLiteral("Falha interna do servidor."));
    }
    // Reached on every path, because the handlers above let no exception out; otherwise the count
    // would stay too high.
    if (m_config.callsRunning)
        --*m_config.callsRunning;
    if (m_config.callsRun)
        ++*m_config.callsRun;

    // Refusals are what an administrator looks for: who was refused what.
    if (!reply.ok)
        qCWarning(lcConnection).noquote() << m_peer << "operator" << logText(m_operator) << logText(call.method)
                                          << "refused:" << (reply.code.isEmpty() ? codes::Server : reply.code);
    Message answer = reply.ok ? Message::result(call.id, reply.answer, arguments)
                              : Message::error(call.id, reply.code.isEmpty() ? codes::Server : reply.code,
                                               reply.message);
    // What the call left as it came does not travel back: the client has it.
    if (reply.ok) {
        // If only the second of three arguments was changed, positions 0 and 2 are sent empty and
        // listed. Both lengths are checked because the session may have resized its list.
        for (qsizetype i = 0; i < arguments.size() && i < call.arguments.size(); ++i) {
            if (leftAsItCame(call.arguments.at(i), arguments.at(i))) {
                answer.arguments[i] = QVariant();
                answer.same.append(int(i));
            }
        }
    }
    QByteArray body;
    QString why;
    if (!encodeMessage(answer, &body, &why)) {
        qCWarning(lcConnection).noquote() << m_peer << logText(call.method) << "gave an answer that cannot travel:" << why;
        answer = Message::error(call.id, codes::Server, QStringLiteral("Falha interna do servidor."));
        encodeMessage(answer, &body, &why);
    } else if (m_peerMaxFrame > 0 && body.size() > m_peerMaxFrame) {
        // The call has already run at this point: the error reports that its answer could not be
        // delivered, not that nothing was done.
        answer = Message::error(call.id, codes::TooLarge,
                                QStringLiteral("A resposta de %1 bytes excede o limite de %2 bytes do cliente.")
                                    .arg(body.size()).arg(m_peerMaxFrame));
        encodeMessage(answer, &body, &why);
    }
    // The 4 added bytes stand for the frame header, so a body of 1000 bytes reserves 1004.
    if (!holdAnswer(body.size() + 4)) {
        qCWarning(lcConnection).noquote() << m_peer << logText(call.method) << "answer of" << body.size()
                                          << "bytes refused: the server's answers budget is spent";
        // The error is written without a reservation, as there is no room left for one.
        answer = Message::error(call.id, codes::Busy,
                                QStringLiteral("O servidor está sem memória livre para esta resposta; tente novamente mais tarde."));
        encodeMessage(answer, &body, &why);
    }
    qCInfo(lcConnection).noquote() << m_peer << logText(m_operator) << logText(call.object + QLatin1Char('.') + call.method, 128)
                                   << (answer.type == Message::Type::Result ? QStringLiteral("ok") : answer.code)
                                   << clock.elapsed() << "ms" << body.size() << "bytes";
    // Header and body are written separately, which avoids building a second copy of a large
    // answer as encodeFrame() would need.
    if (m_socket && m_state == State::Ready) {
        m_socket->write(frameHeader(body.size()));
        m_socket->write(body);
        m_socket->flush();
        // If the flush did not take everything, the reservation stays until onBytesWritten() finds
        // the buffer empty, and the write timer watches a peer that stops reading.
        if (m_socket->bytesToWrite() > 0)
            m_writeTimer.start(std::max(1, m_config.options.writeTimeoutMs));
        else
            releaseAnswer();
    }
    // Started again so that the idle period counts from the end of the call, not from its arrival.
    restartIdleTimer();
}

// A connection holds one reservation at a time, so the previous one is released first. Without a
// counter or a positive budget nothing is counted and every answer is allowed.
bool Connection::holdAnswer(qint64 bytes)
{
    releaseAnswer();
    if (!m_config.answersHeld || m_config.options.answerBudgetBytes <= 0)
        return true;
    std::atomic<qint64> &held = *m_config.answersHeld;
    // Another thread may change the total between the test and the exchange; the exchange then
    // fails and the test is repeated with the new value.
    for (qint64 now = held.load(); now + bytes <= m_config.options.answerBudgetBytes;) {
        if (held.compare_exchange_weak(now, now + bytes)) {
            m_answerHeld = bytes;
            return true;
        }
    }
    return false;
}

// For short messages outside the answers budget. The bytes are only queued: the event loop writes
// them, or finish() once the loop has ended.
void Connection::send(const Message &message)
{
    if (!m_socket)
        return;
    QByteArray body;
    QString why;
    if (!encodeMessage(message, &body, &why))
        return;
    m_socket->write(encodeFrame(body));
}

// Sends a last error and closes once it has been written. Only the first reason counts, since
// later calls find the state already changed. The operator's slot is free at once, without waiting
// for the peer to disconnect.
void Connection::closeWith(quint64 id, const QString &code, const QString &text)
{
    if (m_state == State::Closing || m_state == State::Closed)
        return;
    leaveStage();
    // Queued before the disconnect is requested, which would otherwise leave nothing to carry the
    // reason.
    send(Message::error(id, code, text));
    m_state = State::Closing;
    m_loginTimer.stop();
    m_idleTimer.stop();
    // Normally the disconnected signal ends the connection; this timer does so when the peer
    // leaves the close unfinished.
    m_closeTimer.start(CloseGraceMs);
    if (m_socket)
        m_socket->disconnectFromHost();      // after what is queued has been written
}

} // namespace protocol
