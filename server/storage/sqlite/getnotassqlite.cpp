/*
 * Answers a getNotas call with three queries on one SQLite connection: the filter's invoices, the
 * products, then the items invoice by invoice. The first pass writes the invoice packet and keeps
 * each row's branch and entry bytes; sorted, these keys drive the third query, which is bound
 * again for each of them. The products wait in a map, where an item finds its ready text cells by
 * the raw bytes of its code. Statement remembers a failure, and the call then ends with a refusal.
 */
#include "storage/sqlite/getnotassqlite.h"
#include "server/getnotasquery.h"
#include "getnotas/getnotasrows.h"
#include "server/log.h"

#include "records/layouts.h"

#include <sqlite3.h>

#include <algorithm>

namespace server {

namespace {

constexpr int DeadlineCheckRows = 2048;

class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        // A failed prepare leaves m_stmt null, which ok() reports; finalizing a null statement
        // does nothing.
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            fail("prepare");
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_stmt != nullptr && !m_failed; }
    sqlite3_stmt *get() const { return m_stmt; }

    // The values stay owned by the caller until the statement is reset.
    bool bind(const QList<QByteArray> &values)
    {
        // SQLite numbers parameters from 1, so values[0] goes to parameter 1. constData() is not
        // null even for an empty array, so an empty value binds as an empty text, not as NULL.
        for (int i = 0; i < values.size(); ++i) {
            if (sqlite3_bind_text(m_stmt, i + 1, values.at(i).constData(), int(values.at(i).size()), SQLITE_STATIC) != SQLITE_OK)
                return fail("bind");
        }
        return true;
    }
    bool bindText(int index, const QByteArray &value)
    {
        return sqlite3_bind_text(m_stmt, index, value.constData(), int(value.size()), SQLITE_STATIC) == SQLITE_OK || fail("bind");
    }
    // True with a row, false at the end or on an error (then ok() is false).
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            fail("step");
        return false;
    }
    void reset() { sqlite3_reset(m_stmt); }

private:
    bool fail(const char *what)
    {
        // Only a statement's first failure is logged. The flag stays set, also across reset(), so
        // ok() can be asked after the loop.
        if (!m_failed)
            qCWarning(lcServer).noquote() << "getNotas:" << what << "failed:" << sqlite3_errmsg(m_db);
        m_failed = true;
        return false;
    }
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_failed = false;
};

// The current row of a statement, read as Qt's SQLite driver reads it:
// texts as stored (UTF-8), blobs as UTF-8 bytes, NULL texts as empty.
struct SqliteRow
{
    sqlite3_stmt *stmt;

    bool isNull(int c) const { return sqlite3_column_type(stmt, c) == SQLITE_NULL; }
    qint64 int64(int c) const { return sqlite3_column_int64(stmt, c); }
    // What the Qt driver makes of a cell as a text.
    QString string(int c) const
    {
        switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_NULL:
            return QString();
        case SQLITE_BLOB:
            return QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(stmt, c)), sqlite3_column_bytes(stmt, c));
        default:
            // The size comes in bytes and QString counts 16-bit units: 12 bytes are 6 characters.
            return QString(static_cast<const QChar *>(sqlite3_column_text16(stmt, c)), sqlite3_column_bytes16(stmt, c) / 2);
        }
    }
    // The first ten characters are the date of a stored date-time: "2024-03-05T10:15:00.000" gives
    // 2024-03-05.
    QDate date(int c) const { return isNull(c) ? QDate() : QDate::fromString(string(c).left(10), Qt::ISODate); }
    void text(PacketStream &out, int c) const
    {
        // The text is fetched before its size, so that the size is that of the UTF-8 form. When
        // the stream does not take the bytes, the cell goes out through string() instead.
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
        if (!out.utf8(data, sqlite3_column_bytes(stmt, c)))
            out.text(string(c));
    }
    QByteArray bytes(int c) const
    {
        return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)), sqlite3_column_bytes(stmt, c));
    }
};

// A product's text as a ready cell, read as the Qt driver reads it.
QByteArray textCellOf(const SqliteRow &row, int c)
{
    // Malformed bytes in a stored text take SQLite's own conversion to UTF-16, which need not give
    // the same replacement characters as Qt's.
    const QByteArray raw = row.bytes(c);
    if (PacketStream::wellFormedUtf8(raw.constData(), raw.size()))
        return PacketStream::textCell(QString::fromUtf8(raw));
    return PacketStream::textCell(row.string(c));
}

} // namespace

// The two packets are handed over only at the end, so after a false return `invoices` and `items`
// hold what they held before.
bool streamGetNotasSqlite(sqlite3 *db, const InvoiceFilter &filter, const protocol::CallContext &context,
                          QByteArray *invoices, QByteArray *items, Refusal *refusal)
{
    const GetNotasQuery query(filter, '?');
    QList<CellPlan> invoicePlan, itemPlan;
    if (!planGetNotasPackets(&invoicePlan, &itemPlan, refusal))
        return false;
    // Positions in the query's column lists serve as result column numbers, so the SELECTs must
    // give their columns in the order of those lists.
    const int branchColumn = int(GetNotasQuery::invoiceColumns().indexOf(QStringLiteral("CDFILIAL")));
    const int entryColumn = int(GetNotasQuery::invoiceColumns().indexOf(QStringLiteral("NRLANCTONF")));
    const int productColumn = int(GetNotasQuery::itemColumns().indexOf(QStringLiteral("CDPRODUTO")));

    // Invoices, and their keys for the items.
    PacketStream invoiceOut(records::layouts::cdsNotas());
    QList<std::pair<QByteArray, QByteArray>> keys;
    {
        Statement s(db, query.invoices);
        if (!s.ok() || !s.bind(query.values)) {
            *refusal = readFailure();
            return false;
        }
        SqliteRow row{s.get()};
        while (s.step()) {
            // keys.size() counts the rows already written: at 2047 this is the 2048th row, and the
            // deadline is looked at before it is written. The item loop counts first and so checks
            // at the same row.
            if (keys.size() % DeadlineCheckRows == DeadlineCheckRows - 1 && !keepReading(context, refusal))
                return false;
            writePlannedRow(invoiceOut, invoicePlan, row, nullptr);
            // Copies, since SQLite's own bytes last only until the next step and the keys are
            // needed until the items are read.
            keys.append({row.bytes(branchColumn), row.bytes(entryColumn)});
        }
        // step() returns false at the end and on an error alike; without this check a broken read
        // would pass for a complete, shorter packet.
        if (!s.ok()) {
            *refusal = readFailure();
            return false;
        }
    }
    // Byte order is SQLite's binary collation: the order of the item keys.
    std::sort(keys.begin(), keys.end());

    ProductMap products;
    {
        Statement s(db, query.products);
        if (!s.ok() || !s.bind(query.values)) {
            *refusal = readFailure();
            return false;
        }
        SqliteRow row{s.get()};
        while (s.step())
            products.insert(row.bytes(0), ProductCells{textCellOf(row, 1), textCellOf(row, 2)});
        if (!s.ok()) {
            *refusal = readFailure();
            return false;
        }
    }

    PacketStream itemOut(records::layouts::cdsItemProduto());
    // Sized from the invoice count, the only one known before the items are read: 1000 invoices
    // reserve 2,400,000.
    itemOut.reserve(qsizetype(keys.size()) * 20 * 120);
    {
        Statement s(db, query.itemsOfInvoice);
        if (!s.ok()) {
            *refusal = readFailure();
            return false;
        }
        SqliteRow row{s.get()};
        qsizetype rows = 0;
        for (const auto &[branch, entry] : std::as_const(keys)) {
            // SQLite refuses to bind a statement that was stepped and not reset.
            s.reset();
            if (!s.bindText(1, branch) || !s.bindText(2, entry)) {
                *refusal = readFailure();
                return false;
            }
            while (s.step()) {
                // Items left out below for want of a product count too, so a long run of them
                // still meets the deadline check.
                if (++rows % DeadlineCheckRows == 0 && !keepReading(context, refusal))
                    return false;
                const auto *code = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), productColumn));
                // The look-up borrows SQLite's bytes without a copy; they need to last only for
                // this search, before the next step.
                const auto product = products.constFind(QByteArray::fromRawData(code, sqlite3_column_bytes(s.get(), productColumn)));
                if (product == products.cend())
                    continue;      // the join with PRODUTO leaves such an item out
                writePlannedRow(itemOut, itemPlan, row, &product.value());
            }
            if (!s.ok()) {
                *refusal = readFailure();
                return false;
            }
        }
    }
    *invoices = invoiceOut.take();
    *items = itemOut.take();
    return true;
}

} // namespace server
