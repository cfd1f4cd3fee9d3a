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

// What every connection of one server shares; read-only once listening.
struct ConnectionConfig
{
    ServerOptions options;
    bool tls = false;
    QSslConfiguration sslConfiguration;
    SessionFactory factory;
    const std::atomic<bool> *stopping = nullptr;
    LoginAdmission *admission = nullptr;
    std::atomic<qint64> *framesHeld = nullptr;   // bytes of frames held by all connections
};

// Where a connection is on its way in, as the listener sees it.
enum class Stage : int { Waiting, Verifying, LoggedIn, Evicted };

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
    void send(const Message &message);
    void closeWith(quint64 id, const QString &code, const QString &text);
    void markClosed();
    void restartIdleTimer();
    void onBytesWritten();
    bool peerHasGone() const;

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
};

class ConnectionThread : public QThread
{
    Q_OBJECT

public:
    ConnectionThread(qintptr descriptor, const ConnectionConfig &config, const QHostAddress &peer)
        : m_descriptor(descriptor), m_config(config), m_peer(peer) { m_since.start(); }

    std::atomic<Stage> stage{Stage::Waiting};
    const QHostAddress &peer() const { return m_peer; }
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
