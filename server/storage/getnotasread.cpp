#include "storage/getnotasread.h"
#include "server/getnotasquery.h"
#include "storage/postgres/getnotaspg.h"
#include "storage/sqlite/getnotassqlite.h"

#include <QSqlDriver>

namespace server {

bool streamGetNotas(DbConnection &connection, const InvoiceFilter &filter, const protocol::CallContext &context,
                    QByteArray *invoices, QByteArray *items, Refusal *refusal)
{
    const QVariant handle = connection.db().driver()->handle();
    if (connection.isPostgres()) {
        if (handle.isValid() && (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0))
            return streamGetNotasPostgres(*static_cast<pg_conn *const *>(handle.constData()), filter, context, invoices,
                                          items, refusal);
    } else if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        return streamGetNotasSqlite(*static_cast<sqlite3 *const *>(handle.constData()), filter, context, invoices, items,
                                    refusal);
    }
    *refusal = buildFailure();
    return false;
}

} // namespace server
