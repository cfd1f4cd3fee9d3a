/*
 * Copies the host values into the options of a protocol client, with the address given separately
 * by the caller.
 */
#include "data/internal/clientoptions.h"

namespace host::internal {

protocol::ClientOptions serverClientOptions(const HostValues &values, const QString &host, int port)
{
    protocol::ClientOptions options;
    options.host = host.trimmed();
    // The cast keeps only 16 bits, so the caller must pass a port from 0 to 65535.
    options.port = quint16(port);
    options.operatorName = values.currentOperator;
    options.secret = values.operatorSecret;
    options.ticket = values.sessionTicket;
    options.tls = values.serverTls;
    options.caCertificateFile = values.serverCaFile;
    options.connectTimeoutMs = values.connectTimeoutMs;
    options.callTimeoutMs = values.callTimeoutMs;
    return options;
}

} // namespace host::internal
