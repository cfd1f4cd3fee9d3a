/*
 * Chooses the reader by the native handle the connection yields, PostgreSQL tried first, and hands
 * it the arguments unchanged along with its result.
 */
#include "storage/getnotasread.h"
#include "server/getnotasquery.h"
#include "storage/postgres/getnotaspg.h"
#include "storage/sqlite/getnotassqlite.h"


namespace server {

bool streamGetNotas(DbConnection &connection, const InvoiceFilter &filter, const protocol::CallContext &context,
                    QByteArray *invoices, QByteArray *items, Refusal *refusal)
{
    if (pg_conn *pg = connection.libpq())
        return streamGetNotasPostgres(pg, filter, context, invoices, items, refusal);
    if (sqlite3 *db = connection.sqlite())
        return streamGetNotasSqlite(db, filter, context, invoices, items, refusal);
    *refusal = buildFailure();
    // With neither handle both lists stay untouched; only the refusal is set.
    return false;
}

} // namespace server
