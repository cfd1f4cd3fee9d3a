#pragma once

#include "host/hostcontext.h"

#include "protocol/client.h"

namespace host::internal {

// How the host's connections to the application server log in: as the
// current operator, with the session ticket (or else the secret), the TLS
// and time limits of the host values, at `host`:`port`.
protocol::ClientOptions serverClientOptions(const HostValues &values, const QString &host, int port);

} // namespace host::internal
