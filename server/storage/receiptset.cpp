/*
 * Takes a request's invoices through their receipt in batches, on PostgreSQL or SQLite. load
 * writes the request's keys to a temporary table; a key's index becomes the place by which the
 * later steps find its invoice. For a batch, readBatch locks and reads the invoices, holdStock
 * finds what their stock positions held, applyStock settles the stock once the decision is made,
 * and write stores the entries, items and moves and marks the invoices received. On PostgreSQL
 * holdStock opens a savepoint that applyStock closes, so write must not run between them. A failed
 * step can leave changes for the caller to roll back.
 */
#include "storage/receiptset.h"
#include "server/pgcopy.h"

#include <QSqlQuery>

#include <algorithm>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace server {

namespace {

// The invoices of the request and of a batch's receipts, by place.
const QString createRequest = QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS QTR_NOTAPEDIDA ("
                                             " NRORDEM INTEGER NOT NULL PRIMARY KEY,"
                                             " CDFILIAL VARCHAR NOT NULL, NRLANCTONF VARCHAR NOT NULL)");
// A batch's stock changes, on PostgreSQL (SQLite takes them as bound rows).
const QString createChanges = QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS QTR_MUDANCA ("
                                             " CDFILIAL VARCHAR NOT NULL, CDALMOXARIFE VARCHAR NOT NULL,"
                                             " CDLOCALESTOQ VARCHAR NOT NULL, CDPRODUTO VARCHAR NOT NULL,"
                                             " NRLOTEESTQ VARCHAR NOT NULL, NRSUBLOTE VARCHAR NOT NULL,"
                                             " QTESTOQUE BIGINT NOT NULL)");
const QString createAccepted = QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS QTR_NOTAACEITA ("
                                              " NRORDEM INTEGER NOT NULL PRIMARY KEY,"
                                              " CDFILIAL VARCHAR NOT NULL, NRLANCTONF VARCHAR NOT NULL)");

// PostgreSQL never vacuums temporary tables: emptied with DELETE they would
// keep every dead row for the connection's life, and each batch would scan
// all of them. A batch's tables are emptied at its commit instead, and the
// request's table truncated; SQLite's DELETE of every row already frees
// the pages.
QString emptiedAtCommit(const QString &create, bool postgres)
{
    // The request's table is made without this clause: its rows are written once by load and must
    // outlast the commits of the batches that read them.
    return postgres ? create + QStringLiteral(" ON COMMIT DELETE ROWS") : create;
}

// An inner join: a requested key without an invoice gives no row, so readers go by NRORDEM and not
// by the row's position in the result.
const QString requestJoin = QStringLiteral(" FROM QTR_NOTAPEDIDA R JOIN NOTATRANSF N"
                                           " ON N.CDFILIAL = R.CDFILIAL AND N.NRLANCTONF = R.NRLANCTONF");
const QString itemJoin = QStringLiteral(" JOIN ITEMNOTATRANSF I ON I.CDFILIAL = N.CDFILIAL AND I.NRLANCTONF = N.NRLANCTONF");
// Half open: first 100 and last 200 take the places 100 to 199. The two markers come before any
// others in the statements that use it, so first and last are bound first.
const QString batchRange = QStringLiteral(" R.NRORDEM >= ? AND R.NRORDEM < ?");


} // namespace

// Either handle may be null; readBatch refuses to work when both are. Later code chooses its path
// by which of the two is set.
ReceiptSet::ReceiptSet(DbConnection &connection) : c(connection)
{
    m_pg = connection.libpq();
    m_sqlite = connection.sqlite();
    for (QSqlQuery *q : {&m_lockInvoices, &m_profileGaps, &m_items, &m_entries, &m_mark})
        q->setForwardOnly(true);
}

ReceiptSet::~ReceiptSet()
{
    // Runs for any SQLite connection, even when load failed or was not called, so both calls must
    // cope with nothing having been held.
    if (m_sqlite) {
        checkpointSqlite();
        releasePageCacheSqlite();
    }
    for (sqlite3_stmt *statement : {m_readStock, m_changeStock, m_addStock, m_addItem, m_addMove})
        sqlite3_finalize(statement);
}

// The result starts with a space because it is appended to a finished statement. Naming the table,
// as in " FOR UPDATE OF N", locks that table's rows and leaves those of the joined tables free.
QString ReceiptSet::lock(const QString &table) const
{
    return c.isPostgres() ? QStringLiteral(" FOR UPDATE OF ") + table : QString();
}

// For statements run once: values are bound in the order of their markers, and without values the
// text is executed directly, with no prepare. The error is written only on failure.
bool ReceiptSet::run(const QString &sql, const QVariantList &values, QSqlError *error)
{
    QSqlQuery q(c.db());
    bool ok = values.isEmpty() ? q.exec(sql) : q.prepare(sql);
    if (ok && !values.isEmpty()) {
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok)
        *error = q.lastError();
    return ok;
}

// Prepared once per generator, bound by position.
bool ReceiptSet::prepared(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error,
                          bool replan)
{
    // A query that has a text is not prepared again and the passed sql is then ignored, so each
    // query object must be used with one statement only. Replan asks for a new plan even so.
    if ((replan || query.lastQuery().isEmpty()) && !query.prepare(sql)) {
        *error = query.lastError();
        // A fresh object has an empty lastQuery, so the next call prepares again instead of
        // executing a statement that failed to prepare.
        query = QSqlQuery(c.db());
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        *error = query.lastError();
        // Ends this execution but keeps the statement prepared for the next call. On success the
        // rows stay open, and the caller finishes the query after reading them.
        query.finish();
        return false;
    }
    return true;
}

// Must come before the other reads and writes. The index of a key in the list is its place: the
// key at index 3 gets NRORDEM 3, and first and last in the later calls count the same way.
bool ReceiptSet::load(const QList<std::pair<QString, QString>> &keys, QSqlError *error)
{
    // Made once per connection; PostgreSQL would note each "IF NOT EXISTS"
    // that skips.
    QSqlQuery exists(c.db());
    // The probe asks for the table that is created last, so finding it means that the other two
    // were created as well. PostgreSQL folds unquoted names to lower case, hence the spelling in
    // to_regclass.
    if (!exists.exec(c.isPostgres() ? QStringLiteral("SELECT to_regclass('pg_temp.qtr_mudanca') IS NOT NULL")
                                    : QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'QTR_MUDANCA'"))
        || !exists.next()) {
        *error = exists.lastError();
        return false;
    }
    if (!exists.value(0).toBool()
        && (!run(createRequest, {}, error) || !run(emptiedAtCommit(createAccepted, c.isPostgres()), {}, error)
            || !run(emptiedAtCommit(createChanges, c.isPostgres()), {}, error)))
        return false;
    // A second load on the same connection starts again at place 0, which would clash with the
    // primary key of rows left from the first.
    if (!run(c.isPostgres() ? QStringLiteral("TRUNCATE QTR_NOTAPEDIDA") : QStringLiteral("DELETE FROM QTR_NOTAPEDIDA"), {},
             error))
        return false;
    m_keys = keys;
    if (m_pg) {
        CopyRows rows;
        for (int i = 0; i < keys.size(); ++i) {
            rows.addInteger(i);
            if (!rows.addText(keys.at(i).first) || !rows.addText(keys.at(i).second)) {
                *error = QSqlError(QStringLiteral("an invoice key holds a NUL character"), QString(),
                                   QSqlError::StatementError);
                return false;
            }
            rows.endRow();
        }
        // Analysed: without statistics the planner takes a temporary table
        // for a large one and scans the invoices whole.
        return copyInto(m_pg, QStringLiteral("QTR_NOTAPEDIDA"),
                        {QStringLiteral("NRORDEM"), QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}, rows, error)
               && run(QStringLiteral("ANALYZE QTR_NOTAPEDIDA"), {}, error);
    }
    if (m_sqlite && (!holdCheckpointsSqlite(error) || !holdPageCacheSqlite(error)))
        return false;
    QString why;
    // The text in why is dropped: the caller gets the QSqlError, which is what isRetryable judges.
    for (int i = 0; i < keys.size(); ++i) {
        if (!m_request.add({i, keys.at(i).first, keys.at(i).second}, &why)) {
            *error = m_request.lastSqlError();
            return false;
        }
    }
    if (!m_request.flush(&why)) {
        *error = m_request.lastSqlError();
        return false;
    }
    return true;
}

// Covers the whole request and takes no locks, so a received mark may be out of date by the time a
// batch starts; lockInvoices reads it again. A place missing from receiving has no invoice, and a
// received place is in both results.
bool ReceiptSet::readReceiving(QHash<int, QString> *receiving, QSet<int> *received, QSqlError *error)
{
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT R.NRORDEM, N.CDFILIRECE, N.IDRECEBIDA") + requestJoin)) {
        *error = q.lastError();
        return false;
    }
    while (q.next()) {
        const int place = q.value(0).toInt();
        receiving->insert(place, q.value(1).toString());
        if (q.value(2).toString() == QLatin1String("S"))
            received->insert(place);
    }
    return true;
}

// Covers the whole request. An invoice without items gets no entry in the map, the same as a place
// without an invoice.
bool ReceiptSet::readSequences(QHash<int, QSet<QString>> *sequences, QSqlError *error)
{
    const QString sql = QStringLiteral("SELECT R.NRORDEM, I.NRSEQITPROD") + requestJoin + itemJoin;
    if (m_pg) {
        // Tens of thousands of rows of two short columns: libpq's text
        // without a variant per value.
        PGresult *r = PQexec(m_pg, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            *error = QSqlError(QStringLiteral("cannot read the items"), QString::fromUtf8(PQerrorMessage(m_pg)).trimmed(),
                               QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
            PQclear(r);
            return false;
        }
        // The raw view of the place is parsed before the result is cleared, so it needs no copy;
        // the sequence is kept and therefore is copied.
        for (int row = 0, count = PQntuples(r); row < count; ++row) {
            (*sequences)[QByteArray::fromRawData(PQgetvalue(r, row, 0), PQgetlength(r, row, 0)).toInt()].insert(
                QString::fromUtf8(PQgetvalue(r, row, 1), PQgetlength(r, row, 1)));
        }
        PQclear(r);
        return true;
    }
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        *error = q.lastError();
        return false;
    }
    while (q.next())
        (*sequences)[q.value(0).toInt()].insert(q.value(1).toString());
    return true;
}

// Reads the places from first up to, but not including, last; on success the invoice of a place is
// at index place - first. The locks hold until the transaction ends, so the caller must keep it
// open through write.
bool ReceiptSet::readBatch(int first, int last, QDate day, QList<ReceiptInvoice> *invoices, QSqlError *error)
{
    invoices->clear();
    // Each database's side works through that database's own API.
    if (!m_pg && !m_sqlite) {
        *error = QSqlError(QStringLiteral("the database's own handle is not available"), QString(),
                           QSqlError::ConnectionError);
        return false;
    }
    if (!lockInvoices(first, last, invoices, error))
        return false;
    // A missing invoice would shift those after it, and the later reads index the list by place -
    // first. With first 100 and last 200, 99 rows fail the batch.
    if (invoices->size() != last - first) {
        *error = QSqlError(QStringLiteral("invoice vanished"), QString(), QSqlError::UnknownError);
        return false;
    }
    // Items and gaps matter only for an invoice that can still be received. If the batch has none,
    // both reads are skipped and those lists stay empty.
    const bool anyPending = std::any_of(invoices->cbegin(), invoices->cend(), [](const ReceiptInvoice &invoice) {
        return !invoice.received && invoice.seriesKnown;
    });
    return !anyPending || (readProfileGaps(first, last, day, invoices, error) && readItems(first, last, invoices, error));
}

bool ReceiptSet::lockInvoices(int first, int last, QList<ReceiptInvoice> *invoices, QSqlError *error)
{
    // In key order, so that clients confirming the same invoices in their
    // own orders wait for each other instead of deadlocking.
    const QString sql = QStringLiteral("SELECT R.NRORDEM, N.NRNOTAFISC, N.CDSERIE, N.VRNOTAFISC, N.CDFILIRECE, N.IDRECEBIDA,"
                                       " CASE WHEN EXISTS (SELECT 1 FROM SERIEENTRADA S"
                                       " WHERE S.CDFILIAL = N.CDFILIRECE AND S.CDSERIE = N.CDSERIE) THEN 1 ELSE 0 END")
                        + requestJoin + QStringLiteral(" WHERE") + batchRange
                        + QStringLiteral(" ORDER BY N.CDFILIAL, N.NRLANCTONF") + lock(QStringLiteral("N"));
    if (!prepared(m_lockInvoices, sql, {first, last}, error))
        return false;
    // Rows come in key order but are wanted by place, so each goes to its own slot: with first
    // 100, place 103 fills slot 3.
    std::vector<ReceiptInvoice> byPlace(size_t(last - first));
    std::vector<bool> found(byPlace.size(), false);
    while (m_lockInvoices.next()) {
        const int place = m_lockInvoices.value(0).toInt();
        if (place < first || place >= last)
            continue;
        ReceiptInvoice &invoice = byPlace[size_t(place - first)];
        invoice.branch = m_keys.at(place).first;
        invoice.entry = m_keys.at(place).second;
        invoice.number = m_lockInvoices.value(1).toString();
        invoice.series = m_lockInvoices.value(2).toString();
        invoice.total = m_lockInvoices.value(3).toLongLong();
        invoice.receiving = m_lockInvoices.value(4).toString();
        // On PostgreSQL the row is locked as it is read, so this mark cannot be changed by another
        // transaction before this one ends.
        invoice.received = m_lockInvoices.value(5).toString() == QLatin1String("S");
        invoice.seriesKnown = m_lockInvoices.value(6).toInt() == 1;
        found[size_t(place - first)] = true;
    }
    m_lockInvoices.finish();
    // Slots without a row are left out, which makes the list shorter than the range; readBatch
    // detects a vanished invoice by that.
    for (size_t i = 0; i < byPlace.size(); ++i) {
        if (found[i])
            invoices->append(std::move(byPlace[i]));
    }
    return true;
}

// Finds the profiles of an item's product for which no version is valid on the day. The sum counts
// the valid versions, both ends included and a null end left open. With versions from 1 January to
// 31 March and from 1 July on, 15 May gives 0 and is a gap, while 1 August gives 1 and is not. A
// product without profile rows drops out of the join and has no gaps.
bool ReceiptSet::readProfileGaps(int first, int last, QDate day, QList<ReceiptInvoice> *invoices, QSqlError *error)
{
    const QString sql = QStringLiteral("SELECT R.NRORDEM, I.NRSEQITPROD, P.CDPERFANAL") + requestJoin + itemJoin
                        + QStringLiteral(" JOIN PERFANALPROD P ON P.CDPRODUTO = I.CDPRODUTO"
                                         " WHERE") + batchRange
                        + QStringLiteral(" AND N.IDRECEBIDA = 'N' AND P.IDCONTVERS = 'S'"
                                         " GROUP BY R.NRORDEM, I.NRSEQITPROD, P.CDPERFANAL"
                                         " HAVING SUM(CASE WHEN P.DTINIVIGE <= ?"
                                         " AND (P.DTFIMVIGE IS NULL OR P.DTFIMVIGE >= ?) THEN 1 ELSE 0 END) = 0"
                                         " ORDER BY R.NRORDEM, I.NRSEQITPROD, P.CDPERFANAL");
    if (!prepared(m_profileGaps, sql, {first, last, day, day}, error))
        return false;
    // Indexing without a check relies on readBatch having made sure that each place of the range
    // has its invoice.
    while (m_profileGaps.next()) {
        (*invoices)[m_profileGaps.value(0).toInt() - first].profileGaps.append(
            {m_profileGaps.value(1).toString(), m_profileGaps.value(2).toString()});
    }
    m_profileGaps.finish();
    return true;
}

bool ReceiptSet::readItems(int first, int last, QList<ReceiptInvoice> *invoices, QSqlError *error)
{
    // Both readers take the columns by number, so a change to this list must be made in
    // readItemsPostgres too. That one hands the text straight to libpq, which knows $1 and $2 but
    // not the question marks. Invoices already received keep an empty item list, and the order by
    // sequence is the order in which items and moves are later written.
    const QString sql = QStringLiteral("SELECT R.NRORDEM, I.NRSEQITPROD, I.CDPRODUTO, I.QTITEMPROD, I.VRUNITITEM, I.VRTOTAITEM,"
                                       " I.VRDESCITEM, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.NRLOTEESTQ, I.NRSUBLOTE")
                        + requestJoin + itemJoin + QStringLiteral(" WHERE")
                        + (m_pg ? QStringLiteral(" R.NRORDEM >= $1 AND R.NRORDEM < $2") : batchRange)
                        + QStringLiteral(" AND N.IDRECEBIDA = 'N' ORDER BY R.NRORDEM, I.NRSEQITPROD");
    if (m_pg)
        return readItemsPostgres(sql, first, last, invoices, error);
    if (!prepared(m_items, sql, {first, last}, error))
        return false;
    while (m_items.next()) {
        ReceiptItem item;
        item.sequence = m_items.value(1).toString();
        item.product = m_items.value(2).toString();
        item.quantity = m_items.value(3).toLongLong();
        item.unitPrice = m_items.value(4).toLongLong();
        item.total = m_items.value(5).toLongLong();
        item.discount = m_items.value(6).toLongLong();
        item.warehouse = m_items.value(7).toString();
        item.location = m_items.value(8).toString();
        item.lot = m_items.value(9).toString();
        item.subLot = m_items.value(10).toString();
        (*invoices)[m_items.value(0).toInt() - first].items.append(std::move(item));
    }
    m_items.finish();
    return true;
}

bool ReceiptSet::isRetryable(const QSqlError &error) const
{
    // The qualifier is needed: inside the class the plain name finds this one-argument member and
    // hides the function of the namespace.
    return server::isRetryable(error, c.isPostgres());
}

// Gives, in the order of changes, the quantity each position held before the batch. SQLite only
// reads it, while on PostgreSQL the changes are already made on return, which also locks the rows
// against other receipts until applyStock has settled them.
bool ReceiptSet::holdStock(const StockChanges &changes, std::vector<qint64> *held, QSqlError *error)
{
    if (m_sqlite)
        return readStockSqlite(changes, held, error);
    // A savepoint exists only inside a transaction, so the caller must have begun one. It lets
    // applyStock take back the whole addition if some invoice is refused.
    if (!run(QStringLiteral("SAVEPOINT QTR_ESTOQUE"), {}, error) || !addStock(changes, held, error))
        return false;
    // addStock returns the quantities after the change. A position now at 6 after a change of -4
    // held 6 - (-4) = 10.
    for (size_t index = 0; index < changes.size(); ++index)
        (*held)[index] -= changes[index].second;
    return true;
}

// Takes the same changes, in the same order, as holdStock, since held and the decision's moved and
// accepted are all read by the index in that list.
bool ReceiptSet::applyStock(const StockChanges &changes, const std::vector<qint64> &held, const BatchDecision &decision,
                            QSqlError *error)
{
    if (m_sqlite)
        return addStockSqlite(changes, decision, error);
    // With nothing refused for stock, what holdStock added is already right; releasing the
    // savepoint keeps it as part of the transaction.
    if (!decision.anyRefusedForStock)
        return run(QStringLiteral("RELEASE SAVEPOINT QTR_ESTOQUE"), {}, error);
    // Only the positions the generated invoices move, from what they held:
    // a concurrent change in between shows as a difference.
    StockChanges again;
    // Leads from a place in the shorter list back to changes: if positions 0 and 2 are moved,
    // indexes is {0, 2} and now[1] belongs to held[2].
    std::vector<size_t> indexes;
    for (size_t index = 0; index < changes.size(); ++index) {
        if (decision.moved[index]) {
            again.emplace_back(changes[index].first, decision.accepted[index]);
            indexes.push_back(index);
        }
    }
    std::vector<qint64> now;
    // Rolling back to a savepoint leaves it defined, so it is released as well. The rollback also
    // gives up the row locks taken since, which is why another receipt can get in before the
    // second addStock.
    if (!run(QStringLiteral("ROLLBACK TO SAVEPOINT QTR_ESTOQUE"), {}, error)
        || !run(QStringLiteral("RELEASE SAVEPOINT QTR_ESTOQUE"), {}, error) || !addStock(again, &now, error))
        return false;
    for (size_t i = 0; i < indexes.size(); ++i) {
        // With 10 held and -4 accepted the position must now show 6. A 5 means that someone else
        // took 1 in between, and the decision rested on a quantity that no longer held.
        if (now[i] != held[indexes[i]] + decision.accepted[indexes[i]]) {
            *error = QSqlError(QStringLiteral("stock changed while the batch was checked"), QString(), QSqlError::UnknownError);
            return false;
        }
    }
    return true;
}

QSqlError ReceiptSet::positionNotReturned()
{
    return QSqlError(QStringLiteral("a stock position was not returned"), QString(), QSqlError::UnknownError);
}

// Place first belongs to the invoice at index 0. The order is fixed: the accepted table feeds the
// entries, the entries give the numbers for items and moves, and the invoices are marked last. The
// planner settings are made local to the transaction by their last argument and end with it.
bool ReceiptSet::write(int first, const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
                       const QString &processingBranch, const QString &operatorName, const QDateTime &now,
                       std::vector<qint64> *entryNumbers, QSqlError *error)
{
    QString why;
    // PostgreSQL checks each new item's and move's entry with a plan it
    // makes once per connection and keeps. Made while the entries fit in a
    // few pages, that plan scans the table, and keeps scanning it as it
    // grows: one scan of every entry per row written. With scans made
    // dearer, the statements below read the batch's invoices through their
    // key ("A.NRORDEM >= 0"): a plan that scans a table at that price
    // costs the same as any other such plan to the planner, which then
    // took one that walks every entry ever written for each batch.
    if (c.isPostgres()
        && !run(QStringLiteral("SELECT set_config('enable_seqscan', 'off', true), set_config('jit', 'off', true)"), {},
                error))
        return false;
    // On SQLite the rows of the previous batch are still here, and they would be received a second
    // time.
    if (!run(QStringLiteral("DELETE FROM QTR_NOTAACEITA"), {}, error))
        return false;
    // Counted here to be compared with the number of invoices the final update marks.
    qsizetype generated = 0;
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (decision.invoices.at(i).verdict != Verdict::Generated)
            continue;
        ++generated;
        if (!m_accepted.add({first + int(i), invoices.at(i).branch, invoices.at(i).entry}, &why)) {
            *error = m_accepted.lastSqlError();
            return false;
        }
    }
    if (!m_accepted.flush(&why)) {
        *error = m_accepted.lastSqlError();
        return false;
    }
    // The table's content changes with each batch, so its statistics are renewed; the statements
    // that read it are prepared with replan so that their plans use them.
    if (c.isPostgres() && !run(QStringLiteral("ANALYZE QTR_NOTAACEITA"), {}, error))
        return false;
    std::vector<std::pair<qint64, QString>> entries;
    if (!writeEntries(processingBranch, operatorName, now, invoices, &entries, error))
        return false;
    if (!writeItemsAndMoves(invoices, decision, entries, now, error))
        return false;
    // Both lists have one element per invoice, so the zeros are overwritten: an invoice that got
    // no entry ends up with the -1 set by writeEntries.
    entryNumbers->assign(size_t(invoices.size()), 0);
    for (size_t i = 0; i < entries.size() && i < entryNumbers->size(); ++i)
        (*entryNumbers)[i] = entries[i].first;
    if (!prepared(m_mark,
                  QStringLiteral("UPDATE NOTATRANSF SET IDRECEBIDA = 'S' WHERE IDRECEBIDA = 'N' AND (CDFILIAL, NRLANCTONF) IN"
                                 " (SELECT CDFILIAL, NRLANCTONF FROM QTR_NOTAACEITA WHERE NRORDEM >= 0)"),
                  {}, error, true))
        return false;
    // The update skips invoices already marked. If 5 were generated and 4 are marked, one was
    // received elsewhere, and the entry just written for it must be rolled back by the caller.
    if (m_mark.numRowsAffected() != generated) {
        *error = QSqlError(QStringLiteral("an invoice was received meanwhile"), QString(), QSqlError::UnknownError);
        return false;
    }
    return true;
}

// Inserts one entry per row of the accepted table and returns the number and time of each, indexed
// like invoices. With none accepted, nothing is inserted and the call still succeeds.
bool ReceiptSet::writeEntries(const QString &processingBranch, const QString &operatorName, const QDateTime &now,
                              const QList<ReceiptInvoice> &invoices, std::vector<std::pair<qint64, QString>> *entries, QSqlError *error)
{
    // SQLite would read a cast to TIMESTAMP as a number; PostgreSQL needs it
    // to type the value of a select list.
    const QString at = c.isPostgres() ? QStringLiteral("CAST(? AS TIMESTAMP)") : QStringLiteral("?");
    // From the batch's few invoices outwards: SQLite takes a CROSS JOIN's
    // order as written, and without statistics it would start elsewhere.
    // The time of receipt comes back as the database holds it, for the moves.
    if (!prepared(m_entries,
                  QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR,"
                                 " DTHRENTRADA, NRNOTAFISC, CDSERIE, VRNOTAFISC)"
                                 " SELECT N.CDFILIAL, N.NRLANCTONF, N.CDFILIRECE, ?, ?, ")
                      + at
                      + QStringLiteral(", N.NRNOTAFISC, N.CDSERIE, N.VRNOTAFISC FROM QTR_NOTAACEITA A CROSS JOIN NOTATRANSF N"
                                       " WHERE A.NRORDEM >= 0 AND N.CDFILIAL = A.CDFILIAL AND N.NRLANCTONF = A.NRLANCTONF"
                                       " ORDER BY A.NRORDEM"
                                       " RETURNING NRENTRADA, CDFILIAL, NRLANCTONF, CAST(DTHRENTRADA AS VARCHAR(40))"),
                  {processingBranch, operatorName, now}, error, true))
        return false;
    // RETURNING promises no order, so each returned row is matched to its invoice by key and not
    // by position.
    QHash<std::pair<QString, QString>, qsizetype> placeOf;
    for (qsizetype i = 0; i < invoices.size(); ++i)
        placeOf.insert({invoices.at(i).branch, invoices.at(i).entry}, i);
    // The -1 stands for no entry. If the first of three invoices was refused, entries[0] keeps it
    // while the other two get their numbers.
    entries->assign(size_t(invoices.size()), {-1, QString()});
    while (m_entries.next()) {
        const auto found = placeOf.constFind({m_entries.value(1).toString(), m_entries.value(2).toString()});
        if (found == placeOf.cend()) {
            *error = QSqlError(QStringLiteral("unexpected entry row"), QString(), QSqlError::UnknownError);
            m_entries.finish();
            return false;
        }
        (*entries)[size_t(found.value())] = {m_entries.value(0).toLongLong(), m_entries.value(3).toString()};
    }
    m_entries.finish();
    return true;
}

bool ReceiptSet::writeItemsAndMoves(const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
                                    const std::vector<std::pair<qint64, QString>> &entries, const QDateTime &now,
                                    QSqlError *error)
{
    // Each item leaves its transit position and reaches its place: two
    // moves, the leaving one first, in entry and sequence order.
    auto generated = [&](qsizetype i) { return decision.invoices.at(i).verdict == Verdict::Generated; };
    // Checked for the whole batch before anything is written, as the entry number goes into each
    // item and move row. A refused invoice may keep its -1, because the writers skip it.
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (generated(i) && entries[size_t(i)].first < 0) {
            *error = QSqlError(QStringLiteral("an entry was not written"), QString(), QSqlError::UnknownError);
            return false;
        }
    }
    return m_pg ? writeRowsPostgres(invoices, decision, entries, error) : writeRowsSqlite(invoices, decision, entries, now, error);
}

} // namespace server
