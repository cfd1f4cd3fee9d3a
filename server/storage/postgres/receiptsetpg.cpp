#include "server/pgcopy.h"
#include "storage/receiptset.h"
#include "storage/stockkeybytes.h"

#include <QByteArrayView>
#include <QHash>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <libpq-fe.h>

// ReceiptSet's PostgreSQL side: the stock and the rows a receipt writes from
// memory, by COPY and libpq.

namespace server {

namespace {

const QString stockColumns = QStringLiteral("CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE");

} // namespace

// In key order, so that receipts touching the same positions lock them in
// one order.
bool ReceiptSet::addStock(const StockChanges &changes, std::vector<qint64> *after, QSqlError *error)
{
    after->clear();
    return changes.empty() || addStockByCopy(changes, after, error);
}

namespace {

// Whether a returned stock row's first six columns are the key `bytes`.
bool sameKey(const PGresult *r, int row, QByteArrayView bytes)
{
    qsizetype at = 0;
    for (int column = 0; column < 6; ++column) {
        const qsizetype length = PQgetlength(r, row, column);
        if (at + length >= bytes.size() || bytes[at + length] != '\0'
            || std::memcmp(bytes.data() + at, PQgetvalue(r, row, column), size_t(length)) != 0)
            return false;
        at += length + 1;
    }
    return at == bytes.size();
}

} // namespace

// One COPY and one statement instead of a multi-row statement per hundred
// positions: on PostgreSQL the statements' round trips and parameters
// cost as much as the changes themselves.
bool ReceiptSet::addStockByCopy(const StockChanges &changes, std::vector<qint64> *after,
                                 QSqlError *error)
{
    const QSqlError nul(QStringLiteral("a stock key holds a NUL character"), QString(), QSqlError::StatementError);
    StockKeyBytes keys;
    keys.reserve(changes.size());
    for (const auto &[position, change] : changes) {
        if (!keys.add(position)) {
            *error = nul;
            return false;
        }
    }
    // Sent in key order, as the statement takes them, so that the rows come
    // back in the order sent.
    const std::vector<size_t> order = keys.sortedOrder();
    CopyRows rows;
    rows.reserve(qsizetype(changes.size()) * 64);
    for (size_t index : order) {
        const auto &[position, change] = changes[index];
        for (const QString *text : position.parts()) {
            if (!rows.addText(*text)) {
                *error = nul;
                return false;
            }
        }
        rows.addInteger(change);
        rows.endRow();
    }
    if (!run(QStringLiteral("DELETE FROM QTR_MUDANCA"), {}, error)
        || !copyInto(m_pg, QStringLiteral("QTR_MUDANCA"), stockColumns.split(QStringLiteral(", ")) << QStringLiteral("QTESTOQUE"),
                     rows, error))
        return false;
    // In key order, so that receipts touching the same positions lock them
    // in one order.
    const QByteArray sql = QStringLiteral("INSERT INTO ESTOQUE (%1, QTESTOQUE) SELECT %1, QTESTOQUE FROM QTR_MUDANCA"
                                          " ORDER BY %1 ON CONFLICT (%1)"
                                          " DO UPDATE SET QTESTOQUE = ESTOQUE.QTESTOQUE + EXCLUDED.QTESTOQUE"
                                          " RETURNING %1, QTESTOQUE")
                               .arg(stockColumns)
                               .toUtf8();
    PGresult *r = PQexec(m_pg, sql.constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        *error = QSqlError(QStringLiteral("cannot move the stock"), QString::fromUtf8(PQerrorMessage(m_pg)).trimmed(),
                           QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
        PQclear(r);
        return false;
    }
    // The rows come back in the order they were sent as a rule: the
    // database's order of the keys is ours in the "C" collation. Any row out
    // of that order is found by its key's bytes.
    QHash<QByteArrayView, size_t> placeOf;
    auto findPlace = [&](int row, size_t *place) {
        if (placeOf.isEmpty()) {
            placeOf.reserve(qsizetype(order.size()));
            for (size_t i = 0; i < order.size(); ++i)
                placeOf.insert(keys.key(order[i]), i);
            if (size_t(placeOf.size()) != order.size()) {
                *error = QSqlError(QStringLiteral("two stock keys have the same bytes"), QString(), QSqlError::StatementError);
                return false;
            }
        }
        QByteArray key;
        for (int column = 0; column < 6; ++column) {
            key.append(PQgetvalue(r, row, column), PQgetlength(r, row, column));
            key += '\0';
        }
        const auto found = placeOf.constFind(QByteArrayView(key));
        if (found == placeOf.cend()) {
            *error = QSqlError(QStringLiteral("unexpected stock row"), QString(), QSqlError::UnknownError);
            return false;
        }
        *place = found.value();
        return true;
    };
    after->assign(order.size(), 0);
    std::vector<bool> returned(order.size(), false);
    for (int row = 0, count = PQntuples(r); row < count; ++row) {
        size_t place = size_t(row);
        if ((place >= order.size() || !sameKey(r, row, keys.key(order[place]))) && !findPlace(row, &place)) {
            PQclear(r);
            return false;
        }
        const char *quantity = PQgetvalue(r, row, 6);
        const char *end = quantity + PQgetlength(r, row, 6);
        qint64 value = 0;
        const auto [stop, failure] = std::from_chars(quantity, end, value);
        if (failure != std::errc() || stop != end) {
            *error = QSqlError(QStringLiteral("unexpected stock row"), QString(), QSqlError::UnknownError);
            PQclear(r);
            return false;
        }
        (*after)[order[place]] = value;
        returned[place] = true;
    }
    PQclear(r);
    if (std::find(returned.cbegin(), returned.cend(), false) != returned.cend()) {
        *error = positionNotReturned();
        return false;
    }
    return true;
}

// A batch's items, tens of thousands of rows of eleven columns: libpq's
// text without a variant per value (through Qt's driver, a tenth of the
// client's time of a call).
bool ReceiptSet::readItemsPostgres(const QString &sql, int first, int last, QList<ReceiptInvoice> *invoices, QSqlError *error)
{
    const QByteArray text = sql.toUtf8(), from = QByteArray::number(first), to = QByteArray::number(last);
    const char *const values[] = {from.constData(), to.constData()};
    PGresult *r = PQexecParams(m_pg, text.constData(), 2, nullptr, values, nullptr, nullptr, 0);
    auto fail = [&](const QString &what) {
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        *error = QSqlError(what, QString::fromUtf8(PQerrorMessage(m_pg)).trimmed(), QSqlError::StatementError,
                           QString::fromLatin1(state ? state : ""));
        PQclear(r);
        return false;
    };
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        return fail(QStringLiteral("cannot read the items"));
    auto textOf = [&](int row, int column) { return QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column)); };
    auto numberOf = [&](int row, int column, qint64 *value) {
        const char *digits = PQgetvalue(r, row, column);
        const char *end = digits + PQgetlength(r, row, column);
        const auto [stop, failure] = std::from_chars(digits, end, *value);
        return failure == std::errc() && stop == end;
    };
    for (int row = 0, count = PQntuples(r); row < count; ++row) {
        qint64 place = 0;
        ReceiptItem item;
        if (!numberOf(row, 0, &place) || place < first || place >= last || !numberOf(row, 3, &item.quantity)
            || !numberOf(row, 4, &item.unitPrice) || !numberOf(row, 5, &item.total) || !numberOf(row, 6, &item.discount))
            return fail(QStringLiteral("unexpected item row"));
        item.sequence = textOf(row, 1);
        item.product = textOf(row, 2);
        item.warehouse = textOf(row, 7);
        item.location = textOf(row, 8);
        item.lot = textOf(row, 9);
        item.subLot = textOf(row, 10);
        (*invoices)[place - first].items.append(std::move(item));
    }
    PQclear(r);
    return true;
}

// Each item leaves its transit position and reaches its place: two moves,
// the leaving one first, in entry and sequence order.
bool ReceiptSet::writeRowsPostgres(const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
                                   const std::vector<std::pair<qint64, QString>> &entries, QSqlError *error)
{
    auto generated = [&](qsizetype i) { return decision.invoices.at(i).verdict == Verdict::Generated; };
    CopyRows items, moves;
    const QSqlError nul(QStringLiteral("a text holds a NUL character"), QString(), QSqlError::StatementError);
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (!generated(i))
            continue;
        const auto &[entry, at] = entries[size_t(i)];
        for (const ReceiptItem &item : invoices.at(i).items) {
            items.addInteger(entry);
            bool ok = items.addText(item.sequence) && items.addText(item.product);
            for (qint64 value : {item.quantity, item.unitPrice, item.total, item.discount})
                items.addInteger(value);
            ok = ok && items.addText(item.warehouse) && items.addText(item.location) && items.addText(item.lot)
                 && items.addText(item.subLot);
            items.endRow();
            for (const StockLeg &leg : legsOf(invoices.at(i), item)) {
                moves.addInteger(entry);
                ok = ok && moves.addText(item.sequence);
                for (const QString *part : leg.position.parts())
                    ok = ok && moves.addText(*part);
                moves.addInteger(leg.quantity);
                ok = ok && moves.addText(at);
                moves.endRow();
            }
            if (!ok) {
                *error = nul;
                return false;
            }
        }
    }
    return (items.isEmpty() || copyInto(m_pg, QStringLiteral("ITEMENTRADA"), entryItemColumns, items, error))
           && (moves.isEmpty() || copyInto(m_pg, QStringLiteral("MOVESTOQUE"), moveColumns, moves, error));
}

} // namespace server
