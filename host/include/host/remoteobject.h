#pragma once

#include "host/callarg.h"
#include "host/export.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace host {

class ServerLink;

// The application server's object behind a ServerLink, on which methods are
// called late-bound: by name, with positional arguments, e.g.
//   QVariant answer = link->AppServer().call("getNotas",
//       {a, b, host::byRef(stListaTpOp), d1, d2, d3, d4, host::byRef(stDataEmis)});
// A call is synchronous (within the host's call timeout). It connects the
// link first when it is not connected (running onBeforeConnect). It returns
// the method's answer and writes the by-reference arguments back. A failure
// (connection, timeout, an error reply, an argument the wire cannot carry, a
// by-reference value that does not fit) throws host::Failure naming host,
// port, method and reason; then no by-reference variable has changed.
class QTR_HOST_EXPORT RemoteObject
{
public:
    RemoteObject(const RemoteObject &) = delete;
    RemoteObject &operator=(const RemoteObject &) = delete;

    QVariant call(const QString &method, std::initializer_list<CallArg> arguments);
    QVariant call(const QString &method, const QList<CallArg> &arguments);

    ServerLink &link() const { return m_link; }

private:
    friend class ServerLink;
    explicit RemoteObject(ServerLink &link) : m_link(link) {}
    ServerLink &m_link;
};

} // namespace host
