#include "storage/receiptset.h"
#include "storage/sqlite/utf8texts.h"
#include "storage/stockkeybytes.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>

// ReceiptSet's SQLite side: the stock and the rows a receipt writes from
// memory, through SQLite's own API. In process a statement costs no round
// trip, so one a row, prepared once.

namespace server {

namespace {

QSqlError sqliteError(sqlite3 *db, const char *what)
{
    return QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                     QString::number(sqlite3_extended_errcode(db)));
}

// A position's six key parts, from text `first` of `texts`.
bool bindKey(sqlite3_stmt *statement, const Utf8Texts &texts, size_t first)
{
    for (int at = 1; at <= 6; ++at) {
        if (!texts.bind(statement, at, first + size_t(at - 1)))
            return false;
    }
    return true;
}

bool prepare(sqlite3 *db, sqlite3_stmt **statement, const char *sql, QSqlError *error)
{
    if (*statement || sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) == SQLITE_OK)
        return true;
    *error = sqliteError(db, "cannot prepare");
    return false;
}

// Steps a statement bound by `bind` (false: a value was not taken) to its
// end; `onRow` sees each row.
template <typename Bind, typename OnRow>
bool step(sqlite3 *db, sqlite3_stmt *statement, Bind &&bind, OnRow &&onRow, QSqlError *error)
{
    int rc = bind() ? sqlite3_step(statement) : SQLITE_MISUSE;
    while (rc == SQLITE_ROW) {
        onRow(statement);
        rc = sqlite3_step(statement);
    }
    sqlite3_reset(statement);
    if (rc == SQLITE_DONE)
        return true;
    *error = sqliteError(db, "cannot write");
    return false;
}

// Pages of log that a request's batches may leave
// before they are copied back.
constexpr int HeldCheckpointPages = 32768;

// The page cache a request is worked with, in KiB (see holdPageCacheSqlite).
constexpr int RequestCacheKiB = 65536;

// The number a pragma gives.
bool pragmaValue(sqlite3 *db, const char *pragma, int *value, QSqlError *error)
{
    sqlite3_stmt *statement = nullptr;
    if (!prepare(db, &statement, pragma, error))
        return false;
    const bool read = step(
        db, statement, [] { return true; }, [&](sqlite3_stmt *q) { *value = sqlite3_column_int(q, 0); }, error);
    sqlite3_finalize(statement);
    return read;
}

QByteArray insertInto(const QString &table, const QStringList &columns)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")))
        .toUtf8();
}

} // namespace

// Each commit of a batch would copy the whole log back into the database
// (its automatic checkpoint, once the log holds more than a few pages):
// a receipt dirties pages all over the stock table, so every batch would
// copy most of that table again, and a call's cost would grow with the
// table rather than with its invoices. While a request is worked the log
// is copied back only once it holds HeldCheckpointPages (several batches,
// each still one transaction; the bound keeps the log file's size), and
// once more when the request is done (checkpointSqlite), before the
// answer goes out; the log is synced at each copy, as at any checkpoint.
bool ReceiptSet::holdCheckpointsSqlite(QSqlError *error)
{
    if (m_autoCheckpoint >= 0)
        return true;
    int pages = -1;
    if (!pragmaValue(m_sqlite, "PRAGMA wal_autocheckpoint", &pages, error))
        return false;
    if (pages <= 0)     // the database copies nothing back by itself
        return true;
    m_autoCheckpoint = pages;
    sqlite3_wal_autocheckpoint(m_sqlite, std::max(pages, HeldCheckpointPages));
    return true;
}

void ReceiptSet::checkpointSqlite()
{
    if (m_autoCheckpoint < 0)
        return;
    // Passive: waits for no reader; what a reader still needs is copied by
    // a later checkpoint.
    sqlite3_wal_checkpoint_v2(m_sqlite, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(m_sqlite, m_autoCheckpoint);
    m_autoCheckpoint = -1;
}

// A batch of a thousand invoices dirties pages all over the stock table and
// its key, more than SQLite's default page cache holds (2 MiB): the excess
// was written to the log in the middle of the transaction and read back by
// the next statements (8% of a large call's samples, in
// sqlite3PcacheFetchStress and the reads), the more so for a counted
// receipt, whose extra positions and register rows touch pages of their
// own. While a request is worked its
// connection may keep RequestCacheKiB of pages, then has its own setting
// again (releasePageCacheSqlite), which frees the pages beyond it; a larger
// setting of its own is kept.
bool ReceiptSet::holdPageCacheSqlite(QSqlError *error)
{
    if (m_pageCache)
        return true;
    int cache = 0, pageSize = 0;
    if (!pragmaValue(m_sqlite, "PRAGMA cache_size", &cache, error)
        || !pragmaValue(m_sqlite, "PRAGMA page_size", &pageSize, error))
        return false;
    // A positive setting counts pages, a negative one KiB.
    const qint64 bytes = cache >= 0 ? qint64(cache) * pageSize : -qint64(cache) * 1024;
    if (bytes >= qint64(RequestCacheKiB) * 1024)
        return true;
    const QByteArray pragma = "PRAGMA cache_size = -" + QByteArray::number(RequestCacheKiB);
    if (sqlite3_exec(m_sqlite, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        *error = sqliteError(m_sqlite, "cannot set the page cache");
        return false;
    }
    m_pageCache = cache;
    return true;
}

void ReceiptSet::releasePageCacheSqlite()
{
    if (!m_pageCache)
        return;
    const QByteArray pragma = "PRAGMA cache_size = " + QByteArray::number(*m_pageCache);
    sqlite3_exec(m_sqlite, pragma.constData(), nullptr, nullptr, nullptr);
    m_pageCache.reset();
}

// SQLite's writer holds the whole database from the batch's start: there
// the positions are read, then the generated invoices' changes made. In
// process a statement costs no round trip, so one a position.
bool ReceiptSet::readStockSqlite(const StockChanges &changes, std::vector<qint64> *held, QSqlError *error)
{
    if (!prepare(m_sqlite, &m_readStock,
                 "SELECT rowid, QTESTOQUE FROM ESTOQUE WHERE CDFILIAL = ? AND CDALMOXARIFE = ? AND CDLOCALESTOQ = ?"
                 " AND CDPRODUTO = ? AND NRLOTEESTQ = ? AND NRSUBLOTE = ?",
                 error))
        return false;
    // The keys in UTF-8 once, for this read and for applyStock.
    m_stockKeys.clear();
    m_stockKeys.reserve(qsizetype(changes.size()) * 6, qsizetype(changes.size()) * 40);
    for (const auto &[position, change] : changes) {
        for (const QString *part : position.parts())
            m_stockKeys.add(*part);
    }
    // In the order of the key, as SQLite's index holds it: a batch's
    // positions are spread over the whole table, and taken in that order
    // each page of the index and of the table is visited once, while it is
    // in the cache, instead of once for each of its positions. Sorted by
    // the keys' bytes (a key with a NUL, which no stored text holds, is
    // not found anyway and may go anywhere).
    StockKeyBytes keys;
    keys.reserve(changes.size());
    for (const auto &[position, change] : changes) {
        if (!keys.add(position))
            keys.add(StockKey{});
    }
    m_stockOrder = keys.sortedOrder();
    held->assign(changes.size(), 0);
    // Each position's row, so that its change goes to the row straight.
    m_stockRows.assign(changes.size(), -1);
    for (size_t index : m_stockOrder) {
        qint64 &quantity = (*held)[index];
        qint64 &row = m_stockRows[index];
        auto bind = [&] { return bindKey(m_readStock, m_stockKeys, 6 * index); };
        auto onRow = [&](sqlite3_stmt *statement) {
            row = sqlite3_column_int64(statement, 0);
            quantity = sqlite3_column_int64(statement, 1);
        };
        if (!step(m_sqlite, m_readStock, bind, onRow, error))
            return false;
    }
    return true;
}

bool ReceiptSet::addStockSqlite(const StockChanges &changes, const BatchDecision &decision, QSqlError *error)
{
    if (!prepare(m_sqlite, &m_addStock,
                 "INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTESTOQUE)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ,"
                 " NRSUBLOTE) DO UPDATE SET QTESTOQUE = ESTOQUE.QTESTOQUE + EXCLUDED.QTESTOQUE",
                 error))
        return false;
    if (!prepare(m_sqlite, &m_changeStock, "UPDATE ESTOQUE SET QTESTOQUE = QTESTOQUE + ? WHERE rowid = ?", error))
        return false;
    // The positions readStockSqlite read, in its order.
    if (m_stockOrder.size() != changes.size() || m_stockKeys.size() != 6 * changes.size()) {
        *error = positionNotReturned();
        return false;
    }
    const auto none = [](sqlite3_stmt *) {};
    for (size_t index : m_stockOrder) {
        if (!decision.moved[index])
            continue;
        const qint64 change = decision.accepted[index];
        const qint64 row = m_stockRows[index];
        auto update = [&] {
            return sqlite3_bind_int64(m_changeStock, 1, change) == SQLITE_OK
                   && sqlite3_bind_int64(m_changeStock, 2, row) == SQLITE_OK;
        };
        auto insert = [&] {
            return bindKey(m_addStock, m_stockKeys, 6 * index) && sqlite3_bind_int64(m_addStock, 7, change) == SQLITE_OK;
        };
        if (row >= 0 ? !step(m_sqlite, m_changeStock, update, none, error)
                     : !step(m_sqlite, m_addStock, insert, none, error))
            return false;
        if (row >= 0 && sqlite3_changes(m_sqlite) != 1) {
            *error = positionNotReturned();
            return false;
        }
    }
    return true;
}

bool ReceiptSet::writeRowsSqlite(const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
                                 const std::vector<std::pair<qint64, QString>> &entries, const QDateTime &now,
                                 QSqlError *error)
{
    auto generated = [&](qsizetype i) { return decision.invoices.at(i).verdict == Verdict::Generated; };
    if (!prepare(m_sqlite, &m_addItem, insertInto(QStringLiteral("ITEMENTRADA"), entryItemColumns).constData(), error)
        || !prepare(m_sqlite, &m_addMove, insertInto(QStringLiteral("MOVESTOQUE"), moveColumns).constData(), error))
        return false;
    // As Qt's driver binds a date-time, once for every move.
    Utf8Texts at;
    at.add(now.toString(Qt::ISODateWithMs));
    // An item's texts: its own six, then the two legs' positions.
    enum { Sequence, Product, Warehouse, Location, Lot, SubLot, Legs };
    Utf8Texts texts;
    const auto none = [](sqlite3_stmt *) {};
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (!generated(i))
            continue;
        const qint64 entry = entries[size_t(i)].first;
        for (const ReceiptItem &item : invoices.at(i).items) {
            const StockLegs legs = legsOf(invoices.at(i), item);
            texts.clear();
            for (const QString *text : {&item.sequence, &item.product, &item.warehouse, &item.location, &item.lot,
                                        &item.subLot})
                texts.add(*text);
            for (const StockLeg &leg : legs) {
                for (const QString *part : leg.position.parts())
                    texts.add(*part);
            }
            auto bindItem = [&] {
                sqlite3_stmt *q = m_addItem;
                return sqlite3_bind_int64(q, 1, entry) == SQLITE_OK && texts.bind(q, 2, Sequence)
                       && texts.bind(q, 3, Product) && sqlite3_bind_int64(q, 4, item.quantity) == SQLITE_OK
                       && sqlite3_bind_int64(q, 5, item.unitPrice) == SQLITE_OK
                       && sqlite3_bind_int64(q, 6, item.total) == SQLITE_OK
                       && sqlite3_bind_int64(q, 7, item.discount) == SQLITE_OK && texts.bind(q, 8, Warehouse)
                       && texts.bind(q, 9, Location) && texts.bind(q, 10, Lot) && texts.bind(q, 11, SubLot);
            };
            if (!step(m_sqlite, m_addItem, bindItem, none, error))
                return false;
            for (size_t leg = 0; leg < legs.size(); ++leg) {
                auto bindMove = [&] {
                    sqlite3_stmt *q = m_addMove;
                    bool ok = sqlite3_bind_int64(q, 1, entry) == SQLITE_OK && texts.bind(q, 2, Sequence);
                    for (int part = 0; part < 6; ++part)
                        ok = ok && texts.bind(q, 3 + part, Legs + 6 * leg + size_t(part));
                    return ok && sqlite3_bind_int64(q, 9, legs[leg].quantity) == SQLITE_OK && at.bind(q, 10, 0);
                };
                if (!step(m_sqlite, m_addMove, bindMove, none, error))
                    return false;
            }
        }
    }
    return true;
}

} // namespace server
