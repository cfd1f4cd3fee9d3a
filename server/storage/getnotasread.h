#pragma once

#include "server/getnotas.h"

namespace server {

// getNotas' two lists read through the connection's database's own client
// library (storage/sqlite/, storage/postgres/), inside the caller's read
// transaction on the same connection. A driver that gives no native handle
// is refused as a fault of the build.
bool streamGetNotas(DbConnection &connection, const InvoiceFilter &filter, const protocol::CallContext &context,
                    QByteArray *invoices, QByteArray *items, Refusal *refusal);

} // namespace server
