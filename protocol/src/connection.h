#pragma once

// Internal to the protocol library: one server-side connection and the
// thread it runs on.

#include "protocol/frame.h"
#include "protocol/message.h"
#include "protocol/server.h"

#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <QElapsedTimer>
#include <QHostAddress>

#include <atomic>
#include <memory>

class QTcpSocket;

namespace protocol {

class LoginAdmission;
class OperatorSlots;

// What every connection of one server shares; read-only once listening.
struct ConnectionConfig
{
    ServerOptions options;
    bool tls = false;
    QSslConfiguration sslConfiguration;
    SessionFactory factory;
    const std::atomic<bool> *stopping = nullptr; // no new call; calls in flight run to their end
    const std::atomic<bool> *cut = nullptr;      // the grace is over: calls in flight stop
    LoginAdmission *admission = nullptr;
    std::atomic<qint64> *framesHeld = nullptr;   // bytes of frames held by all connections
    std::atomic<qint64> *answersHeld = nullptr;  // bytes of answers not yet taken by their peers
    OperatorSlots *operatorSlots = nullptr;
    std::atomic<int> *callsRunning = nullptr;    // calls being run by all connections
    std::atomic<qint64> *callsRun = nullptr;     // calls run since the server started
};

// Where a connection is on its way in, as the listener sees it: waiting
// (nothing heard yet), greeted (its first bytes arrived, or its hello was
// read), verifying its login,
// logged in; evicted from the pool of those waiting, or closed (its slot
// free from then on, whatever its thread still has to do).
enum class Stage : int { Waiting, Greeted, Verifying, LoggedIn, Evicted, Closed };

// The protocol state machine of one peer: hello, login, calls. Lives on its
// connection thread; every slot runs there.
class Connection : public QObject
{
    Q_OBJECT

public:
    Connection(qintptr descriptor, const ConnectionConfig &config, std::atomic<Stage> *stage);
    ~Connection() override;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void start();
    // After the thread's event loop ended: tell an idle peer that the server
    // stops, flush what is still queued and close.
    void finish();

Q_SIGNALS:
    void closed();

private:
    enum class State { Handshake, AwaitHello, AwaitLogin, Ready, Closing, Closed };

    void onReadyRead();
    void handleFrame(const QByteArray &body);
    void handleCall(const Message &call);
    // While stopping: calls already sent are refused, not run.
    void refuseWaitingCalls();
    void send(const Message &message);
    void closeWith(quint64 id, const QString &code, const QString &text);
    void markClosed();
    void restartIdleTimer();
    void onBytesWritten();
    bool peerHasGone() const;
    void leaveStage();
    // Takes an answer's bytes from the server's answer budget until the
    // peer has taken them; false when the budget is spent.
    bool holdAnswer(qint64 bytes);
    void releaseAnswer();

    qintptr m_descriptor;
    const ConnectionConfig &m_config;
    std::atomic<Stage> *m_stage;
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<Session> m_session;
    FrameReader m_reader;
    State m_state = State::Handshake;
    QString m_peer;
    QString m_operator;
    qint64 m_peerMaxFrame = 0;
    int m_peerVersion = 0;             // from the hello: what this connection speaks
    qint64 m_pendingAtIdleStart = 0;   // bytes still to send when the idle timer started
    QTimer m_loginTimer;
    QTimer m_idleTimer;
    QTimer m_closeTimer;
    QTimer m_writeTimer;
    QList<qint64> m_held;                  // each frame's bytes in the server's budget, oldest first
    qint64 m_answerHeld = 0;               // the last answer's bytes in the server's answer budget
    bool m_holdsOperatorSlot = false;
};

class ConnectionThread : public QThread
{
    Q_OBJECT

public:
    ConnectionThread(qintptr descriptor, const ConnectionConfig &config, const QHostAddress &peer)
        : m_descriptor(descriptor), m_config(config), m_peer(peer) { m_since.start(); }

    std::atomic<Stage> stage{Stage::Waiting};
    const QHostAddress &peer() const { return m_peer; }
    qintptr descriptor() const { return m_descriptor; }
    qint64 waitingMs() const { return m_since.elapsed(); }

protected:
    void run() override;

private:
    qintptr m_descriptor;
    const ConnectionConfig &m_config;
    QHostAddress m_peer;
    QElapsedTimer m_since;
};

} // namespace protocol
