/*
 * Does the database work of receiving transfer invoices in batches, on PostgreSQL or SQLite. load
 * numbers the request's keys by place in a temporary table, and the batch queries then pick places
 * from first up to, but not including, last. For a batch, readBatch locks and reads the invoices
 * and holdStock finds what the stock positions hold; after the caller has decided, applyStock
 * settles the stock and write records the entries, items, moves and received marks. These steps
 * share the key list, the temporary tables and the prepared statements. Nothing here begins or
 * commits a transaction: the caller must keep a batch's steps inside one and roll it back when a
 * step returns false.
 */
#include "server/receiptset.h"
#include "server/pgcopy.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <algorithm>
#include <charconv>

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
// Serves as column list, sort order and conflict target of the PostgreSQL statement. The order
// must match StockKey::parts(), because the copied values and the comparison of returned rows go
// by position.
const QString stockColumns = QStringLiteral("CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE");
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
    // The rows live until the commit, so whatever fills such a table and whatever reads it must
    // run in the same transaction.
    return postgres ? create + QStringLiteral(" ON COMMIT DELETE ROWS") : create;
}

const QString requestJoin = QStringLiteral(" FROM QTR_NOTAPEDIDA R JOIN NOTATRANSF N"
                                           " ON N.CDFILIAL = R.CDFILIAL AND N.NRLANCTONF = R.NRLANCTONF");
const QString itemJoin = QStringLiteral(" JOIN ITEMNOTATRANSF I ON I.CDFILIAL = N.CDFILIAL AND I.NRLANCTONF = N.NRLANCTONF");
// Half open: first 100 and last 200 cover places 100 to 199. It takes two bound values, which must
// come in the order in which the question marks stand in the whole statement.
const QString batchRange = QStringLiteral(" R.NRORDEM >= ? AND R.NRORDEM < ?");

// The rows a receipt writes from memory, in the order of their values.
const QStringList entryItemColumns{QStringLiteral("NRENTRADA"), QStringLiteral("NRSEQITPROD"), QStringLiteral("CDPRODUTO"),
                                   QStringLiteral("QTITEMPROD"), QStringLiteral("VRUNITITEM"), QStringLiteral("VRTOTAITEM"),
                                   QStringLiteral("VRDESCITEM"), QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"),
                                   QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE")};
// The six columns from CDFILIAL to NRSUBLOTE stand in the order of StockKey::parts(); both writers
// of moves fill them by position.
const QStringList moveColumns{QStringLiteral("NRENTRADA"), QStringLiteral("NRSEQITPROD"), QStringLiteral("CDFILIAL"),
                              QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"), QStringLiteral("CDPRODUTO"),
                              QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE"), QStringLiteral("QTMOVESTQ"),
                              QStringLiteral("DTHRMOVESTQ")};

// Writes one question mark per column: for table T with columns A and B it gives "INSERT INTO T
// (A, B) VALUES (?, ?)". The result is UTF-8, as sqlite3_prepare_v3 expects.
QByteArray insertInto(const QString &table, const QStringList &columns)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))).toUtf8();
}

} // namespace

// Takes the native handle from Qt's driver, so that COPY and direct SQLite statements run on the
// same connection, and in the same transaction, as the QSqlQuery ones. The type's name is compared
// before the cast because the variant's bytes mean nothing as another type; PGconn and pg_conn are
// two names of one libpq type. The handle stays the connection's property and is not closed here.
ReceiptSet::ReceiptSet(DbConnection &connection) : c(connection)
{
    const QVariant handle = connection.db().driver()->handle();
    if (connection.isPostgres() && handle.isValid()
        && (qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0))
        m_pg = *static_cast<pg_conn *const *>(handle.constData());
    if (!connection.isPostgres() && handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_sqlite = *static_cast<sqlite3 *const *>(handle.constData());
    // Set before the queries are prepared, as Qt requires; rows are then read once, front to back,
    // without being cached.
    for (QSqlQuery *q : {&m_lockInvoices, &m_profileGaps, &m_items, &m_entries, &m_mark})
        q->setForwardOnly(true);
}

// Finalizing a null pointer does nothing, so statements that were not prepared need no test. This
// must happen while the SQLite connection is still open.
ReceiptSet::~ReceiptSet()
{
    for (sqlite3_stmt *statement : {m_readStock, m_changeStock, m_addStock, m_addItem, m_addMove})
        sqlite3_finalize(statement);
}

// The name given is the alias used in the query, such as N, so the joined request table's rows are
// not locked. SQLite has no such clause and gets an empty string.
QString ReceiptSet::lock(const QString &table) const
{
    return c.isPostgres() ? QStringLiteral(" FOR UPDATE OF ") + table : QString();
}

// For statements whose rows are not needed. Without values the text is executed directly, with no
// prepare step; error is written on failure alone.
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
    // An empty lastQuery means not yet prepared. replan prepares again even so, for statements
    // whose best plan depends on what the temporary table holds now. After a failed prepare the
    // query is replaced by a new one, so lastQuery is empty again and the next call starts afresh.
    if ((replan || query.lastQuery().isEmpty()) && !query.prepare(sql)) {
        *error = query.lastError();
        query = QSqlQuery(c.db());
        return false;
    }
    // Binding by index overwrites the values of the previous execution, so each call must pass as
    // many values as the statement has question marks.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        *error = query.lastError();
        // Ends this execution but keeps the statement prepared for the next call. After a success
        // the caller reads the rows and calls finish itself.
        query.finish();
        return false;
    }
    return true;
}

bool ReceiptSet::load(const QList<std::pair<QString, QString>> &keys, QSqlError *error)
{
    // Made once per connection; PostgreSQL would note each "IF NOT EXISTS"
    // that skips.
    QSqlQuery exists(c.db());
    // QTR_MUDANCA is the last of the three tables to be created, so finding it means the other two
    // are there as well. The name is in lower case for PostgreSQL, which folds unquoted names, and
    // in upper case for SQLite, which keeps them as written.
    if (!exists.exec(c.isPostgres() ? QStringLiteral("SELECT to_regclass('pg_temp.qtr_mudanca') IS NOT NULL")
                                    : QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'QTR_MUDANCA'"))
        || !exists.next()) {
        *error = exists.lastError();
        return false;
    }
    // The request's table is created without the commit clause because it must outlast the commits
    // of the single batches; the other two hold one batch's rows.
    if (!exists.value(0).toBool()
        && (!run(createRequest, {}, error) || !run(emptiedAtCommit(createAccepted, c.isPostgres()), {}, error)
            || !run(emptiedAtCommit(createChanges, c.isPostgres()), {}, error)))
        return false;
    // The connection may still hold an earlier request's rows, and places start at 0 again, so
    // they would collide on the primary key.
    if (!run(c.isPostgres() ? QStringLiteral("TRUNCATE QTR_NOTAPEDIDA") : QStringLiteral("DELETE FROM QTR_NOTAPEDIDA"), {},
             error))
        return false;
    // Kept by place: lockInvoices takes an invoice's branch and entry from here instead of reading
    // them back.
    m_keys = keys;
    if (m_pg) {
        CopyRows rows;
        for (int i = 0; i < keys.size(); ++i) {
            rows.addInteger(i);
            // PostgreSQL text cannot hold a NUL, so a key with one is reported before anything is
            // sent.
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
    QString why;
    for (int i = 0; i < keys.size(); ++i) {
        // The caller gets the QSqlError rather than the text in why, because isRetryable judges a
        // QSqlError.
        if (!m_request.add({i, keys.at(i).first, keys.at(i).second}, &why)) {
            *error = m_request.lastSqlError();
            return false;
        }
    }
    // Must follow the last add and come before the table is read, so that no key is still waiting
    // in the writer.
    if (!m_request.flush(&why)) {
        *error = m_request.lastSqlError();
        return false;
    }
    return true;
}

// Fills both results by place. A key without an invoice yields no row and so is missing from
// receiving, which is how a caller can tell it. Nothing is locked here, so the received mark may
// change before the batch; lockInvoices reads it again.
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

// Gathers the item sequences of each invoice by place. An invoice that does not exist or has no
// items has no entry in the hash.
bool ReceiptSet::readSequences(QHash<int, QSet<QString>> *sequences, QSqlError *error)
{
    const QString sql = QStringLiteral("SELECT R.NRORDEM, I.NRSEQITPROD") + requestJoin + itemJoin;
    if (m_pg) {
        // Tens of thousands of rows of two short columns: libpq's text
        // without a variant per value.
        PGresult *r = PQexec(m_pg, sql.toUtf8().constData());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            // libpq gives no SQLSTATE for some failures, such as a lost connection, hence the test
            // for null below. The text belongs to the result, so it is copied into the error
            // before PQclear frees it.
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            *error = QSqlError(QStringLiteral("cannot read the items"), QString::fromUtf8(PQerrorMessage(m_pg)).trimmed(),
                               QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
            PQclear(r);
            return false;
        }
        // The place is parsed straight from the result's memory without a copy, which holds
        // because the bytes are used before PQclear. The sequence is copied into a QString, since
        // it stays in the hash.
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

// Locks the batch's invoices first and reads what depends on them afterwards, so the received mark
// that later queries filter on can no longer change under them. On success the list is in place
// order.
bool ReceiptSet::readBatch(int first, int last, QDate day, QList<ReceiptInvoice> *invoices, QSqlError *error)
{
    invoices->clear();
    if (!lockInvoices(first, last, invoices, error))
        return false;
    // A batch from 200 to 300 must give exactly 100 invoices. The readers below find an invoice at
    // its place minus first, and with a gap in the list they would fill the wrong one.
    if (invoices->size() != last - first) {
        *error = QSqlError(QStringLiteral("invoice vanished"), QString(), QSqlError::UnknownError);
        return false;
    }
    // An invoice already received, or whose series is unknown at the receiving branch, needs no
    // items. If the whole batch is like that, two queries are saved.
    const bool anyPending = std::any_of(invoices->cbegin(), invoices->cend(), [](const ReceiptInvoice &invoice) {
        return !invoice.received && invoice.seriesKnown;
    });
    return !anyPending || (readProfileGaps(first, last, day, invoices, error) && readItems(first, last, invoices, error));
}

// The rows arrive in key order, for the sake of the locks, and are put back into place order
// through an array indexed by place minus first: with first 100, place 103 goes to index 3.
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
    std::vector<ReceiptInvoice> byPlace(size_t(last - first));
    std::vector<bool> found(byPlace.size(), false);
    while (m_lockInvoices.next()) {
        const int place = m_lockInvoices.value(0).toInt();
        // Keeps the index computed below within the array.
        if (place < first || place >= last)
            continue;
        ReceiptInvoice &invoice = byPlace[size_t(place - first)];
        invoice.branch = m_keys.at(place).first;
        invoice.entry = m_keys.at(place).second;
        invoice.number = m_lockInvoices.value(1).toString();
        invoice.series = m_lockInvoices.value(2).toString();
        // Values and quantities are carried as 64-bit integers, here and in readItems, so sums and
        // comparisons are exact.
        invoice.total = m_lockInvoices.value(3).toLongLong();
        invoice.receiving = m_lockInvoices.value(4).toString();
        invoice.received = m_lockInvoices.value(5).toString() == QLatin1String("S");
        invoice.seriesKnown = m_lockInvoices.value(6).toInt() == 1;
        found[size_t(place - first)] = true;
    }
    m_lockInvoices.finish();
    // Places without a row are left out instead of being returned blank; the shorter list is what
    // readBatch tests for.
    for (size_t i = 0; i < byPlace.size(); ++i) {
        if (found[i])
            invoices->append(std::move(byPlace[i]));
    }
    return true;
}

// Finds, for the items of invoices not yet received, the product's profiles with IDCONTVERS 'S' of
// which no version is valid on the given day. The sum counts the valid versions in a group, and a
// group with none is a gap. A profile valid from January to March and asked for in April sums to 0
// and is reported; add a version that starts in April with no end and it sums to 1 and is not.
// Both end days count as valid.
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
    // The day is bound twice, for the start and the end test. The range comes first because WHERE
    // stands before HAVING in the text.
    if (!prepared(m_profileGaps, sql, {first, last, day, day}, error))
        return false;
    while (m_profileGaps.next()) {
        (*invoices)[m_profileGaps.value(0).toInt() - first].profileGaps.append(
            {m_profileGaps.value(1).toString(), m_profileGaps.value(2).toString()});
    }
    m_profileGaps.finish();
    return true;
}

// Reads the items in sequence order, which is also the order in which they are later written. The
// filter is on the received mark alone: an already received invoice keeps an empty list, while one
// of unknown series gets its items when another invoice in the batch is pending.
bool ReceiptSet::readItems(int first, int last, QList<ReceiptInvoice> *invoices, QSqlError *error)
{
    const QString sql = QStringLiteral("SELECT R.NRORDEM, I.NRSEQITPROD, I.CDPRODUTO, I.QTITEMPROD, I.VRUNITITEM, I.VRTOTAITEM,"
                                       " I.VRDESCITEM, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.NRLOTEESTQ, I.NRSUBLOTE")
                        + requestJoin + itemJoin + QStringLiteral(" WHERE") + batchRange
                        + QStringLiteral(" AND N.IDRECEBIDA = 'N' ORDER BY R.NRORDEM, I.NRSEQITPROD");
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
    // The qualifier is needed: inside the class the member's name hides the free function, and the
    // call would not find it.
    return server::isRetryable(error, c.isPostgres());
}

// Gives what each position held before the batch, in the order of changes. On PostgreSQL every
// change is made at once, which also locks the rows, and is then subtracted from the quantity
// returned: a position at 10 with a change of -3 comes back as 7, and 7 - (-3) gives 10. On SQLite
// the positions are read and nothing is written yet.
bool ReceiptSet::holdStock(const StockChanges &changes, std::vector<qint64> *held, QSqlError *error)
{
    if (m_sqlite)
        return readStockSqlite(changes, held, error);
    // The savepoint is left open on purpose: applyStock either keeps what was done since or takes
    // it back, so it must follow in the same transaction.
    if (!run(QStringLiteral("SAVEPOINT QTR_ESTOQUE"), {}, error) || !addStock(changes, held, error))
        return false;
    for (size_t index = 0; index < changes.size(); ++index)
        (*held)[index] -= changes[index].second;
    return true;
}

// Leaves in the stock just the changes of the invoices that are generated. changes and held must
// be the ones used with holdStock, since they are matched by index, and so are the decision's
// moved and accepted.
bool ReceiptSet::applyStock(const StockChanges &changes, const std::vector<qint64> &held, const BatchDecision &decision,
                            QSqlError *error)
{
    if (m_sqlite)
        return addStockSqlite(changes, decision, error);
    // No invoice was refused for stock, so the changes made by holdStock stand as they are and the
    // savepoint is simply dropped.
    if (!decision.anyRefusedForStock)
        return run(QStringLiteral("RELEASE SAVEPOINT QTR_ESTOQUE"), {}, error);
    // Only the positions the generated invoices move, from what they held:
    // a concurrent change in between shows as a difference.
    StockChanges again;
    // Remembers where each position of the shorter list stood in changes, so that its result can
    // be compared with the right held value.
    std::vector<size_t> indexes;
    for (size_t index = 0; index < changes.size(); ++index) {
        if (decision.moved[index]) {
            again.emplace_back(changes[index].first, decision.accepted[index]);
            indexes.push_back(index);
        }
    }
    std::vector<qint64> now;
    // Rolling back to a savepoint undoes the changes but keeps the savepoint, so a release
    // follows. The row locks taken since then are given up too, which is why another transaction
    // can get in before the changes are made again.
    if (!run(QStringLiteral("ROLLBACK TO SAVEPOINT QTR_ESTOQUE"), {}, error)
        || !run(QStringLiteral("RELEASE SAVEPOINT QTR_ESTOQUE"), {}, error) || !addStock(again, &now, error))
        return false;
    for (size_t i = 0; i < indexes.size(); ++i) {
        // With 10 held and -3 accepted the row must come back as 7. A 5 means that somebody took 2
        // in between, so the decision was made on a stale quantity and the batch fails.
        if (now[i] != held[indexes[i]] + decision.accepted[indexes[i]]) {
            *error = QSqlError(QStringLiteral("stock changed while the batch was checked"), QString(), QSqlError::UnknownError);
            return false;
        }
    }
    return true;
}

namespace {

// Reads the connection's latest error, so it must be called before another SQLite call replaces
// it. The extended code goes in as the native error code.
QSqlError sqliteError(sqlite3 *db, const char *what)
{
    return QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(db)), QSqlError::StatementError,
                     QString::number(sqlite3_extended_errcode(db)));
}

// A text bound as the QString holds it (SQLite converts it to the
// database's UTF-8 itself); the string must outlive the step.
bool bindText(sqlite3_stmt *statement, int at, const QString &text)
{
    // The length is in bytes, two for each UTF-16 unit, so "0001" is passed as 8. SQLITE_STATIC
    // tells SQLite not to copy, so it reads the caller's memory.
    return sqlite3_bind_text16(statement, at, text.utf16(), int(text.size() * 2), SQLITE_STATIC) == SQLITE_OK;
}

// Fills parameters 1 to 6 in the order of parts(); a statement used with it must have the key's
// columns first and in that order.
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
    // A statement already prepared is kept and the text ignored, so a given pointer must go with
    // one text. The persistent flag tells SQLite that the statement will be kept for long; the
    // destructor finalizes it.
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
    // A failed bind is given an error code instead of being run, so it skips the loop and takes
    // the same way out as a failed step.
    int rc = bind() ? sqlite3_step(statement) : SQLITE_MISUSE;
    while (rc == SQLITE_ROW) {
        onRow(statement);
        rc = sqlite3_step(statement);
    }
    // Done on success and failure alike: a statement has to be reset before it can be bound again.
    // After a failed step, reset reports that step's error once more, so the message read below is
    // still the right one.
    sqlite3_reset(statement);
    if (rc == SQLITE_DONE)
        return true;
    *error = sqliteError(db, "cannot write");
    return false;
}

QSqlError positionNotReturned()
{
    return QSqlError(QStringLiteral("a stock position was not returned"), QString(), QSqlError::UnknownError);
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
    // held and m_stockRows are both filled in step with changes, one element for each position, so
    // that one index serves all three.
    held->clear();
    held->reserve(changes.size());
    // Each position's row, so that its change goes to the row straight.
    m_stockRows.clear();
    m_stockRows.reserve(changes.size());
    for (const auto &[position, change] : changes) {
        // A position without a row holds 0, and the row number -1 tells addStockSqlite to insert
        // it.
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

// Makes the changes that holdStock only looked at. It must run after readStockSqlite for the same
// changes, in the same transaction, because it relies on the row numbers noted there.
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
        // A position that no generated invoice moves is skipped, so no row is inserted for it.
        if (!decision.moved[index])
            continue;
        const qint64 change = decision.accepted[index];
        // An index beyond the noted rows counts as unknown and takes the insert, which finds the
        // row by its key.
        const qint64 row = index < m_stockRows.size() ? m_stockRows[index] : -1;
        auto update = [&] {
            return sqlite3_bind_int64(m_changeStock, 1, change) == SQLITE_OK
                   && sqlite3_bind_int64(m_changeStock, 2, row) == SQLITE_OK;
        };
        auto insert = [&] {
            return bindKey(m_addStock, changes[index].first) && sqlite3_bind_int64(m_addStock, 7, change) == SQLITE_OK;
        };
        // With a known row the update goes by rowid and needs no key lookup. The insert is for
        // positions that had no row; if the key is there by now, its conflict clause adds to the
        // quantity instead of failing.
        if (row >= 0 ? !step(m_sqlite, m_changeStock, update, none, error)
                     : !step(m_sqlite, m_addStock, insert, none, error))
            return false;
        // An update that matches nothing is no error to SQLite, so the count is what shows that
        // the row is gone. It refers to the latest statement and must be read right after it.
        if (row >= 0 && sqlite3_changes(m_sqlite) != 1) {
            *error = positionNotReturned();
            return false;
        }
    }
    return true;
}

// In key order, so that receipts touching the same positions lock them in
// one order.
bool ReceiptSet::addStock(const StockChanges &changes, std::vector<qint64> *after, QSqlError *error)
{
    after->clear();
    // With no changes there is nothing to send: after stays empty and the call succeeds without a
    // round trip.
    return changes.empty() || addStockByCopy(changes, after, error);
}

namespace {

// Whether a returned stock row's first six columns are the position's key.
bool sameKey(const PGresult *r, int row, const StockKey &position)
{
    const auto parts = position.parts();
    for (int column = 0; column < 6; ++column) {
        // Compares the UTF-16 part with the result's UTF-8 bytes directly, without building a
        // string for each column.
        if (!QAnyStringView::equal(*parts[size_t(column)],
                                   QUtf8StringView(PQgetvalue(r, row, column), PQgetlength(r, row, column))))
            return false;
    }
    return true;
}

} // namespace

// One COPY and one statement instead of a multi-row statement per hundred
// positions: on PostgreSQL the statements' round trips and parameters
// cost as much as the changes themselves.
bool ReceiptSet::addStockByCopy(const StockChanges &changes, std::vector<qint64> *after,
                                 QSqlError *error)
{
    // Sent in key order, as the statement takes them, so that the rows come
    // back in the order sent.
    std::vector<size_t> order(changes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // The indexes are sorted and changes is left alone, because the caller needs the results in
    // its own order. Keys C, A, B give the order 1, 2, 0: the first row returned is A's and
    // belongs at after[1].
    std::sort(order.begin(), order.end(), [&changes](size_t a, size_t b) { return changes[a].first < changes[b].first; });
    CopyRows rows;
    // An estimate of 64 bytes a row, to save regrowing the buffer; longer keys still fit.
    rows.reserve(qsizetype(changes.size()) * 64);
    std::vector<const StockKey *> positions;
    positions.reserve(changes.size());
    for (size_t index : order) {
        const auto &[position, change] = changes[index];
        for (const QString *text : position.parts()) {
            if (!rows.addText(*text)) {
                *error = QSqlError(QStringLiteral("a stock key holds a NUL character"), QString(), QSqlError::StatementError);
                return false;
            }
        }
        rows.addInteger(change);
        rows.endRow();
        positions.push_back(&position);
    }
    // The table is emptied by itself at commit alone, and applyStock may come here a second time
    // in the same transaction, when the rows sent by holdStock are still there.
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
    // A key must occur once in changes: PostgreSQL refuses an ON CONFLICT update that would touch
    // the same row twice in one statement.
    PGresult *r = PQexec(m_pg, sql.constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        *error = QSqlError(QStringLiteral("cannot move the stock"), QString::fromUtf8(PQerrorMessage(m_pg)).trimmed(),
                           QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
        PQclear(r);
        return false;
    }
    // The rows come back in the order they were sent as a rule: the
    // database's order of the keys is ours unless a key holds characters
    // beyond the first 65,536. Any row out of that order is found by its
    // key's bytes (its parts joined by NUL, which no text holds).
    QHash<QByteArray, size_t> placeOf;
    // The hash is built when the first row out of order turns up, so the usual case pays nothing
    // for it. A failure sets error and leaves freeing the result to the caller.
    auto findPlace = [&](int row, size_t *place) {
        if (placeOf.isEmpty()) {
            placeOf.reserve(qsizetype(positions.size()));
            for (const StockKey *position : positions) {
                QByteArray key;
                for (const QString *text : position->parts()) {
                    key += text->toUtf8();
                    key += '\0';
                }
                // The size before the insertion is the key's place: 0 for the first, 1 for the
                // second.
                placeOf.insert(key, size_t(placeOf.size()));
            }
            // Two equal byte keys would share one slot and leave the hash smaller than the list.
            // That can happen to different strings, since toUtf8 replaces a lone surrogate.
            if (size_t(placeOf.size()) != positions.size()) {
                *error = QSqlError(QStringLiteral("two stock keys have the same bytes"), QString(), QSqlError::StatementError);
                return false;
            }
        }
        QByteArray key;
        for (int column = 0; column < 6; ++column) {
            key.append(PQgetvalue(r, row, column), PQgetlength(r, row, column));
            key += '\0';
        }
        const auto found = placeOf.constFind(key);
        // A key that was not sent cannot be given a place, and guessing one would credit the
        // quantity to another position.
        if (found == placeOf.cend()) {
            *error = QSqlError(QStringLiteral("unexpected stock row"), QString(), QSqlError::UnknownError);
            return false;
        }
        *place = found.value();
        return true;
    };
    after->assign(positions.size(), 0);
    std::vector<bool> returned(positions.size(), false);
    for (int row = 0, count = PQntuples(r); row < count; ++row) {
        size_t place = size_t(row);
        // The row's number is tried first as its place and confirmed by comparing the key; the
        // hash is asked when that fails. From here on the result must be freed on each way out.
        if ((place >= positions.size() || !sameKey(r, row, *positions[place])) && !findPlace(row, &place)) {
            PQclear(r);
            return false;
        }
        const char *quantity = PQgetvalue(r, row, 6);
        const char *end = quantity + PQgetlength(r, row, 6);
        qint64 value = 0;
        const auto [stop, failure] = std::from_chars(quantity, end, value);
        // The whole field must be a number that fits 64 bits: an empty text, "12x" or an overflow
        // is refused rather than read in part.
        if (failure != std::errc() || stop != end) {
            *error = QSqlError(QStringLiteral("unexpected stock row"), QString(), QSqlError::UnknownError);
            PQclear(r);
            return false;
        }
        (*after)[order[place]] = value;
        returned[place] = true;
    }
    PQclear(r);
    // A position without a returned row would keep the 0 set above, which would pass for a real
    // quantity.
    if (std::find(returned.cbegin(), returned.cend(), false) != returned.cend()) {
        *error = positionNotReturned();
        return false;
    }
    return true;
}

// Records the batch's generated invoices. Their keys go into QTR_NOTAACEITA first, since both the
// entries and the final mark select from it; the items and moves need the entry numbers that
// writeEntries gets back. invoices must be the full list from readBatch, in place order and
// parallel to the decision's.
bool ReceiptSet::write(int first, const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
                       const QString &processingBranch, const QString &operatorName, const QDateTime &now,
                       QSqlError *error)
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
    // Clears what an earlier call may have left: on SQLite the rows outlast the commit.
    if (!run(QStringLiteral("DELETE FROM QTR_NOTAACEITA"), {}, error))
        return false;
    qsizetype generated = 0;
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (decision.invoices.at(i).verdict != Verdict::Generated)
            continue;
        ++generated;
        // The place is rebuilt from the index, so with first 100 the invoice at index 3 is stored
        // as 103.
        if (!m_accepted.add({first + int(i), invoices.at(i).branch, invoices.at(i).entry}, &why)) {
            *error = m_accepted.lastSqlError();
            return false;
        }
    }
    if (!m_accepted.flush(&why)) {
        *error = m_accepted.lastSqlError();
        return false;
    }
    // Autovacuum does not gather statistics for temporary tables, so without this the planner
    // would guess at the size of a table filled a moment ago.
    if (c.isPostgres() && !run(QStringLiteral("ANALYZE QTR_NOTAACEITA"), {}, error))
        return false;
    std::vector<std::pair<qint64, QString>> entries;
    if (!writeEntries(processingBranch, operatorName, now, invoices, &entries, error))
        return false;
    if (!writeItemsAndMoves(invoices, decision, entries, now, error))
        return false;
    // Prepared anew for each batch, so that the plan is made with the statistics just gathered.
    if (!prepared(m_mark,
                  QStringLiteral("UPDATE NOTATRANSF SET IDRECEBIDA = 'S' WHERE IDRECEBIDA = 'N' AND (CDFILIAL, NRLANCTONF) IN"
                                 " (SELECT CDFILIAL, NRLANCTONF FROM QTR_NOTAACEITA WHERE NRORDEM >= 0)"),
                  {}, error, true))
        return false;
    // The update skips invoices no longer marked 'N'. With 40 generated and 39 rows changed, one
    // was received by somebody else, and the batch must fail or its stock would be counted twice.
    if (m_mark.numRowsAffected() != generated) {
        *error = QSqlError(QStringLiteral("an invoice was received meanwhile"), QString(), QSqlError::UnknownError);
        return false;
    }
    return true;
}

// Inserts one entry for each accepted invoice with a single statement and gives back its number
// and time. entries is parallel to invoices, not to the rows returned.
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
    // The returned rows are matched by branch and entry key rather than by their order, which
    // RETURNING does not promise.
    QHash<std::pair<QString, QString>, qsizetype> placeOf;
    for (qsizetype i = 0; i < invoices.size(); ++i)
        placeOf.insert({invoices.at(i).branch, invoices.at(i).entry}, i);
    // The number -1 marks an invoice without an entry. It is normal for one that was not
    // generated; for a generated one writeItemsAndMoves takes it as an error.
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
    // Checked for the whole batch before a single row is sent, so that no item or move is written
    // under the number -1.
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (generated(i) && entries[size_t(i)].first < 0) {
            *error = QSqlError(QStringLiteral("an entry was not written"), QString(), QSqlError::UnknownError);
            return false;
        }
    }
    if (m_pg) {
        // The rows of the whole batch are gathered in memory and sent with one COPY a table,
        // instead of a statement for each row.
        CopyRows items, moves;
        const QSqlError nul(QStringLiteral("a text holds a NUL character"), QString(), QSqlError::StatementError);
        for (qsizetype i = 0; i < invoices.size(); ++i) {
            if (!generated(i))
                continue;
            const auto &[entry, at] = entries[size_t(i)];
            for (const ReceiptItem &item : invoices.at(i).items) {
                items.addInteger(entry);
                bool ok = items.addText(item.sequence) && items.addText(item.product);
                // The four numbers must stand in the order of entryItemColumns, between the
                // product and the warehouse, because COPY takes values by position.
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
                    // The time is the text the database returned for the entry, so a move carries
                    // exactly the time stored in ENTRADA, whatever rounding the column applies.
                    ok = ok && moves.addText(at);
                    moves.endRow();
                }
                // ok gathers the result of each text of the item and its moves. Rows already put
                // into the buffers do no harm, as neither buffer is sent after this return.
                if (!ok) {
                    *error = nul;
                    return false;
                }
            }
        }
        // An invoice may have no items, so either buffer can be empty, and an empty one is not
        // sent. The moves are sent only if the items were taken.
        return (items.isEmpty() || copyInto(m_pg, QStringLiteral("ITEMENTRADA"), entryItemColumns, items, error))
               && (moves.isEmpty() || copyInto(m_pg, QStringLiteral("MOVESTOQUE"), moveColumns, moves, error));
    }
    // The text from insertInto is a temporary that lives until the prepare call has returned,
    // which is long enough because SQLite does not need it afterwards.
    if (!prepare(m_sqlite, &m_addItem, insertInto(QStringLiteral("ITEMENTRADA"), entryItemColumns).constData(), error)
        || !prepare(m_sqlite, &m_addMove, insertInto(QStringLiteral("MOVESTOQUE"), moveColumns).constData(), error))
        return false;
    // As Qt's driver binds a date-time, once for every move.
    const QString at = now.toString(Qt::ISODateWithMs);
    // An insert returns no rows, but step wants a function to hand them to.
    const auto none = [](sqlite3_stmt *) {};
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (!generated(i))
            continue;
        const qint64 entry = entries[size_t(i)].first;
        for (const ReceiptItem &item : invoices.at(i).items) {
            auto bindItem = [&] {
                sqlite3_stmt *q = m_addItem;
                // The parameter numbers follow entryItemColumns: the entry is 1, the texts and
                // numbers of the item run from 2 to 11. A column added there needs its bind here
                // and its value in the COPY branch.
                return sqlite3_bind_int64(q, 1, entry) == SQLITE_OK && bindText(q, 2, item.sequence)
                       && bindText(q, 3, item.product) && sqlite3_bind_int64(q, 4, item.quantity) == SQLITE_OK
                       && sqlite3_bind_int64(q, 5, item.unitPrice) == SQLITE_OK
                       && sqlite3_bind_int64(q, 6, item.total) == SQLITE_OK
                       && sqlite3_bind_int64(q, 7, item.discount) == SQLITE_OK && bindText(q, 8, item.warehouse)
                       && bindText(q, 9, item.location) && bindText(q, 10, item.lot) && bindText(q, 11, item.subLot);
            };
            if (!step(m_sqlite, m_addItem, bindItem, none, error))
                return false;
            // The texts are bound without a copy, so leg must live until the step is done; the
            // loop variable lasts for the whole pass.
            for (const StockLeg &leg : legsOf(invoices.at(i), item)) {
                auto bindMove = [&] {
                    sqlite3_stmt *q = m_addMove;
                    // Counts the parameters: the entry is 1, the sequence 2 and the position's six
                    // parts 3 to 8, which leaves 9 for the quantity and 10 for the time, as in
                    // moveColumns.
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
