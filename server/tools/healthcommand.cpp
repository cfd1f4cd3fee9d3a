/*
 * Makes two checks in turn, a TCP connection to the server's own address and the state of its
 * database, and joins the findings in one line. The database is asked even when the connection
 * failed, so the line can name both troubles. The result is true only if no check failed.
 */
#include "server/tools/healthcommand.h"

#include "server/dbhealth.h"

#include <QTcpSocket>

namespace server {

namespace {

// Whether something accepts connections on the server's address; the one
// of any address is reached on loopback.
bool listening(const protocol::ServerOptions &listen, QString *where)
{
    QHostAddress address = listen.address;
    if (address == QHostAddress(QHostAddress::Any) || address == QHostAddress(QHostAddress::AnyIPv4))
        address = QHostAddress(QHostAddress::LocalHost);
    else if (address == QHostAddress(QHostAddress::AnyIPv6))
        address = QHostAddress(QHostAddress::LocalHostIPv6);
    *where = QStringLiteral("%1:%2").arg(address.toString()).arg(listen.port);
    QTcpSocket socket;
    socket.connectToHost(address, listen.port);
    // Blocks for three seconds at most and needs no event loop; a refused connection ends the wait
    // sooner.
    const bool up = socket.waitForConnected(3000);
    socket.abort();
    return up;
}

} // namespace

bool serverHealth(const Settings &settings, QString *line)
{
    QStringList parts;
    // Stays true when the port is 0, so that the database alone decides.
    bool ok = true;
    // Port 0 takes any free one: nothing to look for.
    if (settings.listen.port != 0) {
        QString where;
        const bool up = listening(settings.listen, &where);
        ok = up;
        parts << (up ? QStringLiteral("serving on %1").arg(where) : QStringLiteral("nothing listens on %1").arg(where));
    }
    const DatabaseHealth database = checkDatabaseHealth(settings.database);
    ok = ok && database.ok;
    parts << database.line;
    *line = QStringLiteral("%1: %2").arg(ok ? QStringLiteral("ok") : QStringLiteral("not ok"),
                                         parts.join(QStringLiteral("; ")));
    return ok;
}

} // namespace server
