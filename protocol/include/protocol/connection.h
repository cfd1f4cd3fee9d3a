#pragma once

// Internal to the protocol library: one server-side connection and the
// thread it runs on.

#include "protocol/frame.h"
#include "protocol/message.h"
#include "protocol/server.h"

#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

class QTcpSocket;

namespace protocol {

// What every connection of one server shares; read-only once listening.
struct ConnectionConfig
{
    ServerOptions options;
    bool tls = false;
    QSslConfiguration sslConfiguration;
    SessionFactory factory;
    const std::atomic<bool> *stopping = nullptr;
};

// The protocol state machine of one peer: hello, login, calls. Lives on its
// connection thread; every slot runs there.
class Connection : public QObject
{
    Q_OBJECT

public:
    Connection(qintptr descriptor, const ConnectionConfig &config);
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
    std::unique_ptr<QTcpSocket> m_socket;
    std::unique_ptr<Session> m_session;
    FrameReader m_reader;
    State m_state = State::Handshake;
    QString m_peer;
    QString m_operator;
    qint64 m_peerMaxFrame = 0;
    qint64 m_pendingAtIdleStart = 0;   // bytes still to send when the idle timer started
    QTimer m_loginTimer;
    QTimer m_idleTimer;
    QTimer m_closeTimer;
    QTimer m_writeTimer;
};

class ConnectionThread : public QThread
{
    Q_OBJECT

public:
    ConnectionThread(qintptr descriptor, const ConnectionConfig &config)
        : m_descriptor(descriptor), m_config(config) {}

protected:
    void run() override;

private:
    qintptr m_descriptor;
    const ConnectionConfig &m_config;
};

} // namespace protocol
