#pragma once

// A small session for the link tests: object "test.echo" with a few
// methods that show what the server does around a call.

#include "protocol/client.h"
#include "protocol/errors.h"
#include "protocol/server.h"

#include <QDate>
#include <QThread>

class EchoSession : public protocol::Session
{
public:
    protocol::Reply login(const QString &operatorName, const QString &secret) override
    {
        if (operatorName == QLatin1String("clerk") && secret == QLatin1String("s3cret"))
            return protocol::Reply::success();
        return protocol::Reply::failure(protocol::codes::Auth, QStringLiteral("Operador ou senha inválidos."));
    }

    protocol::Reply call(const protocol::CallContext &context, const QString &object, const QString &method,
                         QVariantList &arguments) override
    {
        using protocol::Reply;
        if (object != QLatin1String("test.echo"))
            return Reply::failure(protocol::codes::NoSuchObject, QStringLiteral("no object ") + object);
        if (method == QLatin1String("echo")) {
            // The answer is the arguments as received; a first text argument
            // is written back with "!" appended (a by-reference argument).
            const QVariantList received = arguments;
            if (!arguments.isEmpty() && arguments.first().metaType().id() == QMetaType::QString)
                arguments[0] = arguments.first().toString() + QLatin1Char('!');
            return Reply::success(received);
        }
        if (method == QLatin1String("whoami"))
            return Reply::success(context.operatorName());
        if (method == QLatin1String("sleep")) {
            const int ms = arguments.value(0).toInt();
            QDeadlineTimer until(ms);
            while (!until.hasExpired() && !context.stopRequested())
                QThread::msleep(5);
            return Reply::success(context.stopRequested() ? QStringLiteral("stopped") : QStringLiteral("slept"));
        }
        if (method == QLatin1String("big"))
            return Reply::success(QByteArray(arguments.value(0).toInt(), 'x'));
        if (method == QLatin1String("unsendable"))
            return Reply::success(QVariant(QDate(2025, 1, 1)));
        if (method == QLatin1String("throws"))
            throw std::runtime_error("boom");
        return Reply::failure(protocol::codes::NoSuchMethod, QStringLiteral("no method ") + method);
    }
};

inline protocol::SessionFactory echoFactory()
{
    return [](QString *) { return std::make_unique<EchoSession>(); };
}

// A client that EchoSession lets in, for the server on `port`.
inline protocol::ClientOptions echoClientOptions(quint16 port)
{
    protocol::ClientOptions o;
    o.port = port;
    o.operatorName = QStringLiteral("clerk");
    o.secret = QStringLiteral("s3cret");
    o.connectTimeoutMs = 5000;
    o.callTimeoutMs = 10000;
    return o;
}
