#pragma once

#include "server/getnotas.h"

struct sqlite3;

namespace server {

// getNotas on SQLite through its own API, inside the caller's read
// transaction on the same connection: texts read as the UTF-8 they are
// stored in and written into the packets as they come, no QVariant per
// cell. The items are read invoice by invoice from their primary key in
// key order (the order SQLite's binary collation gives, which is byte
// order), so nothing is sorted; products are read once.
bool streamGetNotasSqlite(sqlite3 *db, const InvoiceFilter &filter, const protocol::CallContext &context,
                          QByteArray *invoices, QByteArray *items, Refusal *refusal);

} // namespace server
