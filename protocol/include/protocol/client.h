#pragma once

#include "protocol/export.h"
#include "protocol/value.h"

#include <QString>
#include <QVariantList>

#include <memory>

namespace protocol {

struct QTR_PROTOCOL_EXPORT ClientOptions
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QString operatorName;
    QString secret;            // never logged, never kept beyond the login
    // A session ticket of an earlier login (Client::sessionTicket), presented
    // instead of the secret when set; never logged.
    QString ticket;
    bool tls = false;
    QString caCertificateFile; // TLS: trust this CA (else the system's)
    int connectTimeoutMs = 10000;
    int callTimeoutMs = 60000;
    qint64 maxFrameBytes = 256 * 1024 * 1024; // largest answer accepted; told to the server in the hello
};

// Outcome of a remote call. On success `answer` is the method's answer and
// `arguments` the positional arguments as the call left them (by-reference
// arguments written back by the server). On failure `ok` is false, `code` is
// a stable machine-readable code ("unreachable", "timeout", "auth",
// "denied", "bad-request", "no-such-method", "server", "protocol", ...) and
// `message` a sentence for the user or administrator.
struct QTR_PROTOCOL_EXPORT CallResult
{
    bool ok = false;
    QVariant answer;
    QVariantList arguments;
    QString code;
    QString message;
};

class ClientPrivate;

// The client end of the application server link: blocking, for one thread.
// connect() opens the socket, does the handshake and logs in; call() sends
// one call and waits for its reply within the call timeout. A failure of the
// connection leaves the client disconnected; the next connect() starts over.
// Nothing here throws.
class QTR_PROTOCOL_EXPORT Client
{
public:
    Client();
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool connectToServer(const ClientOptions &options, QString *code, QString *message);
    // The session ticket the server gave at the last good login by secret:
    // later logins of the same operator (to any server sharing its database)
    // may present it instead of the secret until it expires or the operator
    // is disabled or given a new secret. Empty when the server gave none.
    // The caller keeps it in memory only.
    QString sessionTicket() const;
    void disconnectFromServer();
    bool isConnected() const;

    CallResult call(const QString &object, const QString &method, const QVariantList &arguments);

    // How long the next calls wait for their reply (at least 1 ms); set at
    // connection from the options, changeable between calls.
    void setCallTimeoutMs(int milliseconds);

private:
    std::unique_ptr<ClientPrivate> d;
};

} // namespace protocol
