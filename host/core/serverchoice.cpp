#include "host/serverchoice.h"

#include "host/hostcontext.h"

#include "protocol/errors.h"

namespace host {

ServerChoice &ServerChoice::instance()
{
    static ServerChoice choice;
    return choice;
}

void ServerChoice::setServers(const QList<ServerAddress> &servers, int first)
{
    HostValues &v = hostValues();
    v.servers = servers;
    if (first >= 0 && first < servers.size()) {
        v.serverHost = servers.at(first).host;
        v.serverPort = servers.at(first).port;
        emit instance().serverChanged(inUse());
    }
}

int ServerChoice::attempts()
{
    return std::max<int>(1, int(hostValues().servers.size()));
}

bool ServerChoice::moveToNext()
{
    HostValues &v = hostValues();
    const qsizetype count = v.servers.size();
    if (count < 2)
        return false;
    // Not in the list (set by hand since): start again at the first.
    const qsizetype at = v.servers.indexOf(ServerAddress{v.serverHost, v.serverPort});
    const ServerAddress &next = v.servers.at(at < 0 ? 0 : (at + 1) % count);
    v.serverHost = next.host;
    v.serverPort = next.port;
    emit instance().serverChanged(inUse());
    return true;
}

bool ServerChoice::leave(const QString &host, int port)
{
    const HostValues &v = hostValues();
    const ServerAddress gone{host.trimmed(), port};
    if (v.servers.size() < 2 || !v.servers.contains(gone))
        return false;
    if (ServerAddress{v.serverHost.trimmed(), v.serverPort} == gone)
        moveToNext();
    return true;
}

bool ServerChoice::wentAway(const QString &code, bool connecting)
{
    namespace c = protocol::codes;
    if (connecting && code == c::Server)
        return true;
    // A server stopping says so (shutdown) before it closes; one at its
    // connection cap (busy) serves no one more: both send the clerk elsewhere.
    return code == c::Unreachable || code == c::Timeout || code == c::Disconnected || code == c::NotConnected
           || code == c::Shutdown || code == c::Busy;
}

QString ServerChoice::inUse()
{
    const HostValues &v = hostValues();
    return QStringLiteral("%1:%2").arg(v.serverHost).arg(v.serverPort);
}

} // namespace host
