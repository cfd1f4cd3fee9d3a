#pragma once

// A hand-driven peer for the link tests: sends whatever bytes a test wants
// and reads what comes back, message by message.

#include "protocol/frame.h"
#include "protocol/message.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <optional>

class RawPeer
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return m_socket.waitForConnected(5000);
    }

    // Goes at once, leaving whatever it sent behind.
    void close() { m_socket.abort(); }

    // Qt stops taking data from the kernel beyond this: a peer that does not read.
    void limitReading(qint64 bytes) { m_socket.setReadBufferSize(bytes); }

    void sendBytes(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(5000);
    }

    void send(const protocol::Message &message)
    {
        QByteArray body;
        QString error;
        protocol::encodeMessage(message, &body, &error);
        sendBytes(protocol::encodeFrame(body));
    }

    // The next message within the time given, or nothing when the
    // connection closed or stayed silent.
    std::optional<protocol::Message> next(int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            if (m_reader.hasFrame()) {
                protocol::Message m;
                protocol::DecodeFailure failure;
                if (!protocol::decodeMessage(m_reader.takeFrame(), &m, &failure))
                    return std::nullopt;
                return m;
            }
            if (m_socket.bytesAvailable() > 0) {
                m_reader.feed(m_socket.readAll());
                continue;
            }
            if (m_socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
                return std::nullopt;
            m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    // True when the server closes the connection within the time given.
    bool closedWithin(int ms = 5000)
    {
        QDeadlineTimer deadline(ms);
        while (m_socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            m_socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            m_socket.readAll();
        }
        return m_socket.state() != QAbstractSocket::ConnectedState;
    }

    bool handshake(qint64 maxFrame = 1 << 24)
    {
        send(protocol::Message::hello(maxFrame));
        const auto welcome = next();
        return welcome && welcome->type == protocol::Message::Type::Welcome;
    }

    bool login(const QString &operatorName = QStringLiteral("clerk"), const QString &secret = QStringLiteral("s3cret"))
    {
        send(protocol::Message::login(operatorName, secret));
        const auto ok = next();
        return ok && ok->type == protocol::Message::Type::LoginOk;
    }

private:
    QTcpSocket m_socket;
    protocol::FrameReader m_reader{1 << 24};
};
