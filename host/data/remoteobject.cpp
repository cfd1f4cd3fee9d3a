/*
 * Both overloads end in the same ServerLink::callRemote, which opens the connection if needed and
 * throws when the call fails.
 */
#include "host/remoteobject.h"

#include "host/serverlink.h"

namespace host {

QVariant RemoteObject::call(const QString &method, std::initializer_list<CallArg> arguments)
{
    return m_link.callRemote(method, QList<CallArg>(arguments));
}

QVariant RemoteObject::call(const QString &method, const QList<CallArg> &arguments)
{
    return m_link.callRemote(method, arguments);
}

} // namespace host
