/*
 * Keeps the discrepancy register, choosing a path for each receipt operation by whether the
 * constructor obtained a SQLite handle. Both native handles are fetched once and belong to the
 * driver, so an object must not be used after its connection has been reopened. list() and
 * settle() run the same SQL on both databases through QSqlQuery. They begin no transaction, so
 * they take part in the caller's when one is open.
 */
#include "storage/discrepancyset.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace server {

DiscrepancySet::DiscrepancySet(DbConnection &connection)
    : c(connection), m_sqlite(connection.sqlite()), m_pg(connection.libpq())
{
}

bool DiscrepancySet::readItems(const QList<DiscrepancyLine> &lines, QHash<QStringList, CountedItem> *items,
                               QSqlError *error)
{
    // One item can have several lines, for instance one for each reason, but is looked up once.
    // The set finds repeats and the list keeps the order of first appearance: items 1, 2, 1 of one
    // entry give two keys.
    QList<QStringList> keys;
    QSet<QStringList> seen;
    for (const DiscrepancyLine &line : lines) {
        const QStringList key{line.branch, line.entry, line.sequence};
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    return m_sqlite ? readItemsSqlite(keys, items, error) : readItemsPostgres(keys, items, error);
}

bool DiscrepancySet::write(const QList<RecordedDiscrepancy> &rows, const QString &operatorName, const QDateTime &now,
                           QSqlError *error)
{
    return m_sqlite ? writeSqlite(rows, operatorName, now, error) : writePostgres(rows, operatorName, now, error);
}

// Rows in state 'E' are left out, so discrepancies closed by a reversal are not answered again for
// the same invoice. An invoice without open or settled rows contributes nothing to the result.
QString DiscrepancySet::requestRowsSql()
{
    return QStringLiteral("SELECT D.NRDIVERG, D.CDFILIAL, D.NRLANCTONF, D.CDFILIRECE, D.NRSEQITPROD, D.CDPRODUTO,"
                          " D.IDMOTIVO, D.QTDIVERG, D.VRDIVERG, D.DSOBSERV"
                          " FROM QTR_NOTAPEDIDA R JOIN DIVERGENCIA D"
                          " ON D.CDFILIAL = R.CDFILIAL AND D.NRLANCTONF = R.NRLANCTONF AND D.IDSITUACAO <> 'E'"
                          " ORDER BY R.NRORDEM, D.NRSEQITPROD, D.IDMOTIVO");
}

bool DiscrepancySet::readOfRequest(QList<RecordedDiscrepancy> *rows, QSqlError *error)
{
    return m_sqlite ? readOfRequestSqlite(rows, error) : readOfRequestPostgres(rows, error);
}

namespace {

// A timestamp as the database gives it back as text, to the second.
QString timeText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    // Nineteen characters reach to the seconds: a text ending in "14:07:09.123456+00" is cut after
    // "14:07:09". A 'T' between day and time becomes a space, so both forms come out alike.
    QString text = value.toString().left(19);
    text.replace(u'T', u' ');
    return text;
}

} // namespace

// Appends to *rows without clearing it. Both days are included, because the upper bound is
// midnight after `to`: from the 5th to the 5th covers 00:00 on the 5th up to, but not including,
// 00:00 on the 6th.
bool DiscrepancySet::list(const QString &sending, const QString &receiving, QDate from, QDate to,
                          QList<ListedDiscrepancy> *rows, QSqlError *error)
{
    QSqlQuery q(c.db());
    // Rows are read once, front to back, so the driver need not keep those already passed.
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT D.NRDIVERG, D.NRENTRADA, D.CDFILIAL, D.NRLANCTONF, D.CDFILIRECE, D.NRSEQITPROD,"
                                  " D.CDPRODUTO, D.IDMOTIVO, D.QTDIVERG, D.VRDIVERG, D.DSOBSERV, D.CDOPERADOR,"
                                  " CAST(D.DTHRDIVERG AS VARCHAR(40)), D.IDSITUACAO, D.CDOPERLIQU,"
                                  " CAST(D.DTHRLIQU AS VARCHAR(40)), D.DSOBSLIQU FROM DIVERGENCIA D"
                                  " WHERE D.CDFILIAL = ? AND (? = '' OR D.CDFILIRECE = ?)"
                                  " AND D.DTHRDIVERG >= ? AND D.DTHRDIVERG < ? ORDER BY D.NRDIVERG"))) {
        *error = q.lastError();
        return false;
    }
    // An empty text, never null: null = '' is not true.
    const QString anyReceiving = receiving.isEmpty() ? QStringLiteral("") : receiving;
    // Values are bound by position and must follow the order of the question marks. The receiving
    // branch appears twice, once for the empty test and once for the comparison.
    const QVariantList values{sending, anyReceiving, anyReceiving, QDateTime(from, QTime(0, 0), Qt::UTC),
                              QDateTime(to.addDays(1), QTime(0, 0), Qt::UTC)};
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) {
        *error = q.lastError();
        return false;
    }
    while (q.next()) {
        ListedDiscrepancy listed;
        RecordedDiscrepancy &row = listed.row;
        row.number = q.value(0).toLongLong();
        listed.row.entryNumber = q.value(1).toLongLong();
        row.branch = q.value(2).toString();
        row.entry = q.value(3).toString();
        row.receiving = q.value(4).toString();
        row.sequence = q.value(5).toString();
        row.product = q.value(6).toString();
        row.reason = q.value(7).toString();
        row.quantity = q.value(8).toLongLong();
        row.value = q.value(9).toLongLong();
        row.note = q.value(10).toString();
        listed.operatorName = q.value(11).toString();
        listed.recordedAt = timeText(q.value(12));
        listed.state = q.value(13).toString();
        listed.settledBy = q.value(14).toString();
        listed.settledAt = timeText(q.value(15));
        listed.settleNote = q.value(16).toString();
        rows->append(std::move(listed));
    }
    return true;
}

// The UPDATE tests the state and changes it in one statement, so of two operators settling the
// same row at once only one succeeds. True means the database answered; whether the row was
// settled is told by *outcome.
bool DiscrepancySet::settle(qint64 number, const QString &who, const QString &note, const QDateTime &now,
                            Settled *outcome, QSqlError *error)
{
    QSqlQuery q(c.db());
    if (!q.prepare(QStringLiteral("UPDATE DIVERGENCIA SET IDSITUACAO = 'L', CDOPERLIQU = ?, DTHRLIQU = ?, DSOBSLIQU = ?"
                                  " WHERE NRDIVERG = ? AND IDSITUACAO = 'A'"))) {
        *error = q.lastError();
        return false;
    }
    const QVariantList values{who, now, note, number};
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) {
        *error = q.lastError();
        return false;
    }
    if (q.numRowsAffected() == 1) {
        *outcome = Settled::Done;
        return true;
    }
    // No open row had this number, and this query finds out why. No row at all gives NotFound, 'E'
    // gives Reversed, and another state gives AlreadySettled. Nothing is changed from here on.
    QSqlQuery exists(c.db());
    if (!exists.prepare(QStringLiteral("SELECT IDSITUACAO FROM DIVERGENCIA WHERE NRDIVERG = ?"))) {
        *error = exists.lastError();
        return false;
    }
    exists.bindValue(0, number);
    if (!exists.exec()) {
        *error = exists.lastError();
        return false;
    }
    *outcome = !exists.next()                                     ? Settled::NotFound
               : exists.value(0).toString() == QLatin1String("E") ? Settled::Reversed
                                                                  : Settled::AlreadySettled;
    return true;
}

} // namespace server
