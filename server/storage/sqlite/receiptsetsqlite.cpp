#include "storage/receiptset.h"

#include <sqlite3.h>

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

// A text bound as the QString holds it (SQLite converts it to the
// database's UTF-8 itself); the string must outlive the step.
bool bindText(sqlite3_stmt *statement, int at, const QString &text)
{
    return sqlite3_bind_text16(statement, at, text.utf16(), int(text.size() * 2), SQLITE_STATIC) == SQLITE_OK;
}

bool bindKey(sqlite3_stmt *statement, const StockKey &position)
{
    int at = 0;
    for (const QString *part : position.parts()) {
        if (!bindText(statement, ++at, *part))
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
    held->clear();
    held->reserve(changes.size());
    // Each position's row, so that its change goes to the row straight.
    m_stockRows.clear();
    m_stockRows.reserve(changes.size());
    for (const auto &[position, change] : changes) {
        qint64 quantity = 0, row = -1;
        auto bind = [&] { return bindKey(m_readStock, position); };
        auto onRow = [&](sqlite3_stmt *statement) {
            row = sqlite3_column_int64(statement, 0);
            quantity = sqlite3_column_int64(statement, 1);
        };
        if (!step(m_sqlite, m_readStock, bind, onRow, error))
            return false;
        held->push_back(quantity);
        m_stockRows.push_back(row);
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
    const auto none = [](sqlite3_stmt *) {};
    for (size_t index = 0; index < changes.size(); ++index) {
        if (!decision.moved[index])
            continue;
        const qint64 change = decision.accepted[index];
        const qint64 row = index < m_stockRows.size() ? m_stockRows[index] : -1;
        auto update = [&] {
            return sqlite3_bind_int64(m_changeStock, 1, change) == SQLITE_OK
                   && sqlite3_bind_int64(m_changeStock, 2, row) == SQLITE_OK;
        };
        auto insert = [&] {
            return bindKey(m_addStock, changes[index].first) && sqlite3_bind_int64(m_addStock, 7, change) == SQLITE_OK;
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
    const QString at = now.toString(Qt::ISODateWithMs);
    const auto none = [](sqlite3_stmt *) {};
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (!generated(i))
            continue;
        const qint64 entry = entries[size_t(i)].first;
        for (const ReceiptItem &item : invoices.at(i).items) {
            auto bindItem = [&] {
                sqlite3_stmt *q = m_addItem;
                return sqlite3_bind_int64(q, 1, entry) == SQLITE_OK && bindText(q, 2, item.sequence)
                       && bindText(q, 3, item.product) && sqlite3_bind_int64(q, 4, item.quantity) == SQLITE_OK
                       && sqlite3_bind_int64(q, 5, item.unitPrice) == SQLITE_OK
                       && sqlite3_bind_int64(q, 6, item.total) == SQLITE_OK
                       && sqlite3_bind_int64(q, 7, item.discount) == SQLITE_OK && bindText(q, 8, item.warehouse)
                       && bindText(q, 9, item.location) && bindText(q, 10, item.lot) && bindText(q, 11, item.subLot);
            };
            if (!step(m_sqlite, m_addItem, bindItem, none, error))
                return false;
            for (const StockLeg &leg : legsOf(invoices.at(i), item)) {
                auto bindMove = [&] {
                    sqlite3_stmt *q = m_addMove;
                    int column = 2;
                    bool ok = sqlite3_bind_int64(q, 1, entry) == SQLITE_OK && bindText(q, column, item.sequence);
                    for (const QString *part : leg.position.parts())
                        ok = ok && bindText(q, ++column, *part);
                    return ok && sqlite3_bind_int64(q, 9, leg.quantity) == SQLITE_OK && bindText(q, 10, at);
                };
                if (!step(m_sqlite, m_addMove, bindMove, none, error))
                    return false;
            }
        }
    }
    return true;
}

} // namespace server
