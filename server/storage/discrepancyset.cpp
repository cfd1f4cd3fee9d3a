#include "storage/discrepancyset.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace server {

namespace {

// Lines per statement on PostgreSQL: a few round trips for thousands of
// lines, within its number of bound values. SQLite has no round trips, and
// Qt's driver looks each bound value's name up in a list of them all (a
// square of the values per statement): there one line a statement,
// prepared once. The lines' VALUES list comes first in each join (CROSS
// JOIN: SQLite keeps the order as written), so the tables are read by
// their keys.
qsizetype chunkOf(const DbConnection &c)
{
    return c.isPostgres() ? 250 : 1;
}

// "(?, ?, ?), (?, ?, ?)": `rows` rows of `values` placeholders, each cast
// as `casts` says (PostgreSQL types a VALUES list's placeholders as text).
QString valueRows(qsizetype rows, const QStringList &casts)
{
    QStringList row;
    for (const QString &cast : casts)
        row << (cast.isEmpty() ? QStringLiteral("?") : QStringLiteral("CAST(? AS %1)").arg(cast));
    const QString one = u'(' + row.join(QStringLiteral(", ")) + u')';
    QStringList all;
    all.reserve(rows);
    for (qsizetype r = 0; r < rows; ++r)
        all << one;
    return all.join(QStringLiteral(", "));
}

} // namespace

bool DiscrepancySet::readItems(const QList<DiscrepancyLine> &lines, QHash<QStringList, CountedItem> *items,
                               QSqlError *error)
{
    QList<QStringList> keys;
    QSet<QStringList> seen;
    for (const DiscrepancyLine &line : lines) {
        const QStringList key{line.branch, line.entry, line.sequence};
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    const qsizetype chunk = chunkOf(c);
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    qsizetype prepared = 0;
    for (qsizetype first = 0; first < keys.size(); first += chunk) {
        const qsizetype count = std::min(chunk, keys.size() - first);
        if (count != prepared && !q.prepare(QStringLiteral("SELECT I.CDFILIAL, I.NRLANCTONF, I.NRSEQITPROD, I.QTITEMPROD, I.VRUNITITEM FROM (VALUES ")
                       + valueRows(count, {QString(), QString(), QString()})
                       + QStringLiteral(") V CROSS JOIN ITEMNOTATRANSF I WHERE I.CDFILIAL = V.column1"
                                        " AND I.NRLANCTONF = V.column2 AND I.NRSEQITPROD = V.column3"))) {
            *error = q.lastError();
            return false;
        }
        prepared = count;
        int place = 0;
        for (qsizetype k = first; k < first + count; ++k) {
            for (const QString &part : keys.at(k))
                q.bindValue(place++, part);
        }
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        while (q.next())
            items->insert({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()},
                          CountedItem{q.value(3).toLongLong(), q.value(4).toLongLong()});
        q.finish();
    }
    return true;
}

bool DiscrepancySet::write(const QList<RecordedDiscrepancy> &rows, const QString &operatorName, const QDateTime &now,
                           QSqlError *error)
{
    const QString at = c.isPostgres() ? QStringLiteral("CAST(? AS TIMESTAMP)") : QStringLiteral("?");
    const QString bigint = QStringLiteral("BIGINT");
    const qsizetype chunk = chunkOf(c);
    QSqlQuery q(c.db());
    qsizetype prepared = 0;
    for (qsizetype first = 0; first < rows.size(); first += chunk) {
        const qsizetype count = std::min(chunk, rows.size() - first);
        if (count != prepared
            && !q.prepare(QStringLiteral("INSERT INTO DIVERGENCIA (NRENTRADA, CDFILIAL, NRLANCTONF, CDFILIRECE, NRSEQITPROD,"
                                         " CDPRODUTO, IDMOTIVO, QTDIVERG, VRDIVERG, DSOBSERV, CDOPERADOR, DTHRDIVERG, IDSITUACAO)"
                                         " SELECT E.NRENTRADA, E.CDFILIAL, E.NRLANCTONF, E.CDFILIRECE, V.column3, V.column4,"
                                         " V.column5, V.column6, V.column7, V.column8, ?, ")
                          + at + QStringLiteral(", 'A' FROM (VALUES ")
                          + valueRows(count, {QString(), QString(), QString(), QString(), QString(), bigint, bigint, QString()})
                          + QStringLiteral(") V CROSS JOIN ENTRADA E WHERE E.CDFILIAL = V.column1 AND E.NRLANCTONF = V.column2"
                                           " AND E.IDESTORNADA = 'N'"))) {
            *error = q.lastError();
            return false;
        }
        prepared = count;
        int place = 0;
        q.bindValue(place++, operatorName);
        q.bindValue(place++, now);
        for (qsizetype r = first; r < first + count; ++r) {
            const RecordedDiscrepancy &row = rows.at(r);
            for (const QVariant &value : QVariantList{row.branch, row.entry, row.sequence, row.product, row.reason,
                                                      row.quantity, row.value, row.note})
                q.bindValue(place++, value);
        }
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        if (q.numRowsAffected() != count) {
            *error = QSqlError(QStringLiteral("the entry of a counted invoice was not found"), QString(),
                               QSqlError::UnknownError);
            return false;
        }
    }
    return true;
}

bool DiscrepancySet::readOfRequest(QList<RecordedDiscrepancy> *rows, QSqlError *error)
{
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT D.NRDIVERG, D.CDFILIAL, D.NRLANCTONF, D.CDFILIRECE, D.NRSEQITPROD, D.CDPRODUTO,"
                               " D.IDMOTIVO, D.QTDIVERG, D.VRDIVERG, D.DSOBSERV"
                               " FROM QTR_NOTAPEDIDA R JOIN DIVERGENCIA D"
                               " ON D.CDFILIAL = R.CDFILIAL AND D.NRLANCTONF = R.NRLANCTONF AND D.IDSITUACAO <> 'E'"
                               " ORDER BY R.NRORDEM, D.NRSEQITPROD, D.IDMOTIVO"))) {
        *error = q.lastError();
        return false;
    }
    while (q.next()) {
        RecordedDiscrepancy row;
        row.number = q.value(0).toLongLong();
        row.branch = q.value(1).toString();
        row.entry = q.value(2).toString();
        row.receiving = q.value(3).toString();
        row.sequence = q.value(4).toString();
        row.product = q.value(5).toString();
        row.reason = q.value(6).toString();
        row.quantity = q.value(7).toLongLong();
        row.value = q.value(8).toLongLong();
        row.note = q.value(9).toString();
        rows->append(std::move(row));
    }
    return true;
}

namespace {

// A timestamp as the database gives it back as text, to the second.
QString timeText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    QString text = value.toString().left(19);
    text.replace(u'T', u' ');
    return text;
}

} // namespace

bool DiscrepancySet::list(const QString &sending, const QString &receiving, QDate from, QDate to,
                          QList<ListedDiscrepancy> *rows, QSqlError *error)
{
    QSqlQuery q(c.db());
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
        listed.entryNumber = q.value(1).toLongLong();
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
