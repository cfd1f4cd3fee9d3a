#include "storage/bulkload.h"

#include <QSqlError>
#include <QSqlQuery>

namespace server {

bool prepareBulkLoad(DbConnection &connection, QString *error)
{
    if (connection.isPostgres())
        return true;
    QSqlQuery q(connection.db());
    // A negative cache_size counts KiB, so this allows 64 MiB, on this connection only.
    if (!q.exec(QStringLiteral("PRAGMA cache_size = -65536"))) {
        *error = describe(q.lastError());
        return false;
    }
    return true;
}

} // namespace server
