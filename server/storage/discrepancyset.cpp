#include "storage/discrepancyset.h"

#include <QSqlQuery>

namespace server {

bool DiscrepancySet::readItems(const QList<DiscrepancyLine> &lines, QHash<QStringList, CountedItem> *items,
                               QSqlError *error)
{
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT QTITEMPROD, VRUNITITEM FROM ITEMNOTATRANSF"
                                  " WHERE CDFILIAL = ? AND NRLANCTONF = ? AND NRSEQITPROD = ?"))) {
        *error = q.lastError();
        return false;
    }
    for (const DiscrepancyLine &line : lines) {
        const QStringList key{line.branch, line.entry, line.sequence};
        if (items->contains(key))
            continue;
        q.bindValue(0, line.branch);
        q.bindValue(1, line.entry);
        q.bindValue(2, line.sequence);
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        if (q.next())
            items->insert(key, CountedItem{q.value(0).toLongLong(), q.value(1).toLongLong()});
        q.finish();
    }
    return true;
}

bool DiscrepancySet::write(const QList<RecordedDiscrepancy> &rows, const QString &operatorName, const QDateTime &now,
                           QSqlError *error)
{
    if (rows.isEmpty())
        return true;
    QSqlQuery q(c.db());
    if (!q.prepare(QStringLiteral("INSERT INTO DIVERGENCIA (NRENTRADA, CDFILIAL, NRLANCTONF, CDFILIRECE, NRSEQITPROD,"
                                  " CDPRODUTO, IDMOTIVO, QTDIVERG, VRDIVERG, DSOBSERV, CDOPERADOR, DTHRDIVERG, IDSITUACAO)"
                                  " SELECT E.NRENTRADA, E.CDFILIAL, E.NRLANCTONF, E.CDFILIRECE, ?, ?, ?, ?, ?, ?, ?, ?, 'A'"
                                  " FROM ENTRADA E WHERE E.CDFILIAL = ? AND E.NRLANCTONF = ?"))) {
        *error = q.lastError();
        return false;
    }
    for (const RecordedDiscrepancy &row : rows) {
        const QVariantList values{row.sequence, row.product, row.reason, row.quantity, row.value,
                                  row.note,     operatorName, now,       row.branch,   row.entry};
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values.at(i));
        if (!q.exec()) {
            *error = q.lastError();
            return false;
        }
        if (q.numRowsAffected() != 1) {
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
                               " ON D.CDFILIAL = R.CDFILIAL AND D.NRLANCTONF = R.NRLANCTONF"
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
    if (!exists.prepare(QStringLiteral("SELECT COUNT(*) FROM DIVERGENCIA WHERE NRDIVERG = ?"))) {
        *error = exists.lastError();
        return false;
    }
    exists.bindValue(0, number);
    if (!exists.exec() || !exists.next()) {
        *error = exists.lastError();
        return false;
    }
    *outcome = exists.value(0).toLongLong() > 0 ? Settled::AlreadySettled : Settled::NotFound;
    return true;
}

} // namespace server
