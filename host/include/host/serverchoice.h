#pragma once

#include "host/export.h"

#include <QList>
#include <QObject>
#include <QString>

namespace host {

struct QTR_HOST_EXPORT ServerAddress
{
    QString host;
    int port = 0;
    bool operator==(const ServerAddress &) const = default;
};

// The application servers a client may use (hostValues().servers) and the
// one in use (hostValues().serverHost and serverPort). Every connection of
// the host goes to the one in use; when it cannot be reached or drops the
// connection, the connection moves to the next in the list (after the last,
// the first) and logs in there with the session ticket. With fewer than two
// servers nothing moves and every failure is reported as before.
class QTR_HOST_EXPORT ServerChoice : public QObject
{
    Q_OBJECT

public:
    static ServerChoice &instance();

    // Sets the list and puts `first` in use (an index into it).
    static void setServers(const QList<ServerAddress> &servers, int first);
    // How many connections one attempt may try: one per server, at least one.
    static int attempts();
    // Puts the server after the one in use in use and says so
    // (serverChanged). False, and nothing changes, with fewer than two.
    static bool moveToNext();
    // The server `host`:`port` went away: when it is the one in use, the
    // next one is (moveToNext); when another connection moved on already,
    // nothing changes. False with fewer than two servers or when it is none
    // of the list (a connection that does not follow the list).
    static bool leave(const QString &host, int port);
    // Whether a failure of this code (protocol::codes) means the server went
    // away (unreachable, silent, connection dropped), not that it refused.
    // At the login, also a server that cannot serve now (no database).
    static bool wentAway(const QString &code, bool connecting = false);
    // The one in use as "host:port".
    static QString inUse();

signals:
    void serverChanged(const QString &server);

private:
    ServerChoice() = default;
};

} // namespace host
