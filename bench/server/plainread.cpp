/*
 * Runs the invoice, product and item queries of GetNotasQuery directly through the SQLite C API
 * and times them. The invoice pass collects the keys with which the item query is then run once
 * per invoice. A running sum over the values read shows whether anything came back.
 */
#include "plainread.h"

#include "server/getnotasquery.h"

#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <algorithm>

qint64 plainReadSqlite(sqlite3 *db, const server::InvoiceFilter &filter)
{
    const server::GetNotasQuery query(filter, '?');
    qint64 seen = 0;
    auto prepare = [&](const QString &sql) {
        sqlite3_stmt *s = nullptr;
        const QByteArray text = sql.toUtf8();
        sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s, nullptr);
        return s;
    };
    auto each = [&](sqlite3_stmt *s, const QList<QByteArray> &values, auto &&onRow) {
        // The item statement is used again for every invoice, and SQLite rejects new bindings on a
        // stepped statement until it is reset.
        sqlite3_reset(s);
        // Parameters count from 1. SQLITE_STATIC makes SQLite keep the pointer without copying, so
        // values must outlive the stepping below; a list built in the call does.
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(s, i + 1, values.at(i).constData(), int(values.at(i).size()), SQLITE_STATIC);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0, n = sqlite3_column_count(s); c < n; ++c) {
                if (sqlite3_column_type(s, c) == SQLITE_INTEGER) {
                    seen += sqlite3_column_int64(s, c);
                } else {
                    // Asking for the text first forces the conversion, so the byte count is that
                    // of the text: "ABC" adds 1 and 3, a null adds nothing.
                    seen += reinterpret_cast<const char *>(sqlite3_column_text(s, c)) != nullptr;
                    seen += sqlite3_column_bytes(s, c);
                }
            }
            onRow(s);
        }
    };
    QList<std::pair<QByteArray, QByteArray>> keys;
    sqlite3_stmt *invoices = prepare(query.invoices);
    each(invoices, query.values, [&](sqlite3_stmt *s) {
        // The bytes are copied because SQLite's column pointers end with the next step.
        keys.append({QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))),
                     QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)))});
    });
    // Bytewise order by branch, then entry, so "10" comes before "9".
    std::sort(keys.begin(), keys.end());
    sqlite3_stmt *products = prepare(query.products);
    each(products, query.values, [](sqlite3_stmt *) {});
    sqlite3_stmt *items = prepare(query.itemsOfInvoice);
    for (const auto &[branch, entry] : std::as_const(keys))
        each(items, {branch, entry}, [](sqlite3_stmt *) {});
    for (sqlite3_stmt *s : {invoices, products, items})
        sqlite3_finalize(s);
    return seen;
}

// The snapshot begins before the clock starts, so its cost stays out of the figure. The driver's
// handle holds a pointer to the sqlite3 object, hence the extra dereference. A sum of 0, as when
// no rows match, gives -1 instead of a time.
double plainReadSqliteMs(server::DbConnection &c, const server::InvoiceFilter &filter)
{
    server::ReadSnapshot snapshot(c);
    QSqlError error;
    snapshot.begin(&error);
    const QVariant handle = c.db().driver()->handle();
    QElapsedTimer clock;
    clock.start();
    const qint64 seen = plainReadSqlite(*static_cast<sqlite3 *const *>(handle.constData()), filter);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return seen == 0 ? -1 : ms;
}
