#pragma once

#include "host/events.h"
#include "host/export.h"
#include "host/remoteobject.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace protocol {
class Client;
}

namespace host {

// The client end of the link to the application server, in the manner of
// the platform's socket connection: a server (object) name, host and port,
// a connected switch, and the remote object for late-bound calls.
//
// Every connection runs onBeforeConnect first (synchronously; its failure
// travels to whoever asked for the connection and nothing is connected), so
// the handler can set host and port from the host values. Operator, secret
// or session ticket (the ticket when there is one), TLS and the connect and
// call timeouts come from hostValues() at each connection. A failure to connect throws host::Failure naming host, port
// and reason, and leaves the link disconnected.
//
// After a disconnect (by Close(), or a connection lost in a call), asking
// for AppServer() connects again.
//
// With several servers in the host values (host::ServerChoice), a link whose
// host and port are the server in use moves to the next one when its server
// cannot be reached or drops the connection. A call whose server went away
// is asked again at the next server only when its method is repeatable (it
// only reads); any other fails as before, and the next call goes to the next
// server.
class QTR_HOST_EXPORT ServerLink : public QObject
{
    Q_OBJECT

public:
    explicit ServerLink(QObject *parent = nullptr);
    ~ServerLink() override; // disconnects
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    QString ServerName() const { return m_serverName; }
    void setServerName(const QString &name) { m_serverName = name; }
    QString Host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    int Port() const { return m_port; }
    void setPort(int port) { m_port = port; }

    // True while connected. Setting true connects (nothing when connected;
    // throws host::Failure when the connection fails); false disconnects.
    bool Connected() const;
    void setConnected(bool connected);
    void Open();  // setConnected(true)
    void Close(); // setConnected(false); nothing when not connected

    NotifyEvent onBeforeConnect;

    // Methods that only read, safe to ask again of another server.
    QStringList RepeatableMethods() const { return m_repeatable; }
    void setRepeatableMethods(const QStringList &methods) { m_repeatable = methods; }

    // The remote object; connects first when not connected (see Open).
    RemoteObject &AppServer();

private:
    friend class RemoteObject;
    QVariant callRemote(const QString &method, const QList<CallArg> &arguments);
    QString endpoint() const;
    bool followsHost() const;
    // One connection to host and port; false when it failed in a way the
    // next server may not (not on the last one), else throws.
    bool connectOnce(bool last);

    QString m_serverName;
    QString m_host;
    int m_port = 0;
    QStringList m_repeatable;
    std::unique_ptr<protocol::Client> m_client;
    RemoteObject m_remote;
};

} // namespace host
