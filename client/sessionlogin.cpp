/*
 * Trades the operator's secret for a session ticket over a short-lived connection. Settings are
 * copied from the shared host values, servers are tried in turn, and the ticket replaces the
 * secret only on full success.
 */
#include "sessionlogin.h"

#include "host/hostcontext.h"
#include "host/serverchoice.h"

#include "protocol/client.h"

bool openServerSession(QString *error, QString *failureCode)
{
    host::HostValues &v = host::hostValues();
    protocol::ClientOptions options;
    options.host = v.serverHost.trimmed();
    options.port = quint16(v.serverPort);
    options.operatorName = v.currentOperator;
    options.secret = v.operatorSecret;
    options.tls = v.serverTls;
    options.caCertificateFile = v.serverCaFile;
    options.connectTimeoutMs = v.connectTimeoutMs;
    options.callTimeoutMs = v.callTimeoutMs;
    // Tests the original port, not the quint16 copy: 70000 would wrap to 4464 and look valid.
    if (options.host.isEmpty() || v.serverPort < 1 || v.serverPort > 65535) {
        *error = QStringLiteral("no application server is set");
        if (failureCode)
            *failureCode = QStringLiteral("no-server");
        return false;
    }

    protocol::Client client;
    QString code;
    QString message;
    // With several servers, the first that answers; the module's links then
    // start at the same one.
    bool connected = client.connectToServer(options, &code, &message);
    // With attempts() at 3 there are at most two retries. moveToNext() stands last, so the server
    // changes only when the failure counts as the server having gone away, not for other codes.
    for (int attempt = 1; !connected && attempt < host::ServerChoice::attempts()
                          && host::ServerChoice::wentAway(code, true) && host::ServerChoice::moveToNext();
         ++attempt) {
        // Read again, since the choice of server shows in the host values.
        options.host = v.serverHost.trimmed();
        options.port = quint16(v.serverPort);
        connected = client.connectToServer(options, &code, &message);
    }
    // Waits until after the loop, because every retry needs the secret.
    options.secret.fill(QChar(u'\0'));
    if (!connected) {
        *error = QStringLiteral("%1 (%2)").arg(message, code);
        if (failureCode)
            *failureCode = code;
        return false;
    }
    const QString ticket = client.sessionTicket();
    client.disconnectFromServer();
    // The login itself worked here; the secret stays in the host values for later connections.
    if (ticket.isEmpty()) {
        *error = QStringLiteral("the server %1:%2 gives no session tickets").arg(options.host).arg(options.port);
        if (failureCode)
            *failureCode = QStringLiteral("no-ticket");
        return false;
    }
    v.sessionTicket = ticket;
    v.operatorSecret.fill(QChar(u'\0'));
    v.operatorSecret.clear();
    return true;
}
