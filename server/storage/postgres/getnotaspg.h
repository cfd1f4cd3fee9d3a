#pragma once

#include "server/getnotas.h"

struct pg_conn;

namespace server {

// getNotas on PostgreSQL through libpq, inside the caller's read transaction
// on the same connection: one statement per table, text values that go
// into the packets as they come, no QVariant per cell; products read once;
// the items through a cursor in chunks, the next one fetched while the
// current one is written. The items come in the key order of the
// database's own collation, as before.
bool streamGetNotasPostgres(pg_conn *conn, const InvoiceFilter &filter, const protocol::CallContext &context,
                            QByteArray *invoices, QByteArray *items, Refusal *refusal);

} // namespace server
