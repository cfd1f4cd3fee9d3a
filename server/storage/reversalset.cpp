#include "storage/reversalset.h"

#include "storage/entryread.h"

#include <QSqlQuery>

namespace server {

namespace {

bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values, QSqlError *error)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = q.lastError();
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (q.exec())
        return true;
    *error = q.lastError();
    return false;
}

const QString positionWhere = QStringLiteral(" WHERE CDFILIAL = ? AND CDALMOXARIFE = ? AND CDLOCALESTOQ = ? AND CDPRODUTO = ?"
                                             " AND NRLOTEESTQ = ? AND NRSUBLOTE = ?");

QVariantList partsOf(const StockKey &key)
{
    QVariantList parts;
    for (const QString *part : key.parts())
        parts << *part;
    return parts;
}

} // namespace

bool ReversalSet::receivingOf(qint64 entry, QString *receiving, bool *found, QSqlError *error)
{
    QSqlQuery q(c.db());
    if (!exec(q, QStringLiteral("SELECT CDFILIRECE FROM ENTRADA WHERE NRENTRADA = ?"), {entry}, error))
        return false;
    *found = q.next();
    if (*found)
        *receiving = q.value(0).toString();
    return true;
}

bool ReversalSet::lock(qint64 entry, LockedEntry *locked, bool *found, QSqlError *error)
{
    const QString forUpdate = c.isPostgres() ? QStringLiteral(" FOR UPDATE") : QString();
    QSqlQuery key(c.db());
    if (!exec(key, QStringLiteral("SELECT CDFILIAL, NRLANCTONF FROM ENTRADA WHERE NRENTRADA = ?"), {entry}, error))
        return false;
    *found = key.next();
    if (!*found)
        return true;
    locked->number = entry;
    locked->branch = key.value(0).toString();
    locked->invoiceEntry = key.value(1).toString();
    key.finish();
    // The invoice before the entry: the receipt locks invoices first too.
    QSqlQuery invoice(c.db());
    if (!exec(invoice, QStringLiteral("SELECT IDRECEBIDA FROM NOTATRANSF WHERE CDFILIAL = ? AND NRLANCTONF = ?") + forUpdate,
              {locked->branch, locked->invoiceEntry}, error))
        return false;
    invoice.finish();
    QSqlQuery q(c.db());
    if (!exec(q,
              QStringLiteral("SELECT E.CDFILIRECE, CAST(E.DTHRENTRADA AS VARCHAR(40)), E.IDESTORNADA FROM ENTRADA E"
                             " WHERE E.NRENTRADA = ?")
                  + forUpdate,
              {entry}, error))
        return false;
    if (!q.next()) {
        *found = false;
        return true;
    }
    locked->receiving = q.value(0).toString();
    locked->at = utcTimestamp(q.value(1));
    locked->reversed = q.value(2).toString() == QLatin1String("S");
    q.finish();
    if (!locked->reversed)
        return true;
    QSqlQuery by(c.db());
    if (!exec(by,
              QStringLiteral("SELECT NRESTORNO, CDOPERADOR, CAST(DTHRESTORNO AS VARCHAR(40)) FROM ESTORNOENTRADA"
                             " WHERE NRENTRADA = ?"),
              {entry}, error))
        return false;
    if (by.next()) {
        locked->reversal = by.value(0).toLongLong();
        locked->reversedBy = by.value(1).toString();
        locked->reversedAt = utcTimestamp(by.value(2));
    }
    return true;
}

bool ReversalSet::moves(qint64 entry, QList<EntryMove> *moves, QSqlError *error)
{
    QSqlQuery q(c.db());
    if (!exec(q,
              QStringLiteral("SELECT NRSEQITPROD, CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                             " QTMOVESTQ FROM MOVESTOQUE WHERE NRENTRADA = ? AND NRESTORNO IS NULL ORDER BY NRMOVESTQ"),
              {entry}, error))
        return false;
    moves->clear();
    while (q.next()) {
        EntryMove m;
        m.sequence = q.value(0).toString();
        m.position = {q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                      q.value(4).toString(), q.value(5).toString(), q.value(6).toString()};
        m.quantity = q.value(7).toLongLong();
        moves->append(std::move(m));
    }
    return true;
}

bool ReversalSet::change(const StockKey &position, qint64 change, bool *applied, qint64 *held, QSqlError *error)
{
    // The condition is judged on the row as it is once locked, also after
    // another transaction's change to it (PostgreSQL evaluates it again).
    QSqlQuery update(c.db());
    if (!exec(update,
              QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = QTESTOQUE + ?") + positionWhere
                  + QStringLiteral(" AND QTESTOQUE + ? >= 0"),
              QVariantList{change} + partsOf(position) + QVariantList{change}, error))
        return false;
    if (update.numRowsAffected() == 1) {
        *applied = true;
        return true;
    }
    QSqlQuery read(c.db());
    if (!exec(read, QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE") + positionWhere, partsOf(position), error))
        return false;
    const bool exists = read.next();
    *held = exists ? read.value(0).toLongLong() : 0;
    read.finish();
    if (exists || change < 0) {
        *applied = false;
        return true;
    }
    QSqlQuery insert(c.db());
    if (!exec(insert,
              QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                             " QTESTOQUE) VALUES (?, ?, ?, ?, ?, ?, ?)"),
              partsOf(position) + QVariantList{change}, error))
        return false;
    *applied = true;
    return true;
}

bool ReversalSet::record(qint64 entry, const QString &who, const QString &reason, const QDateTime &now, qint64 *number,
                         QSqlError *error)
{
    QSqlQuery q(c.db());
    if (!exec(q,
              QStringLiteral("INSERT INTO ESTORNOENTRADA (NRENTRADA, CDOPERADOR, DTHRESTORNO, DSMOTIVO) VALUES (?, ?, ?, ?)"
                             " RETURNING NRESTORNO"),
              {entry, who, now, reason}, error))
        return false;
    if (!q.next()) {
        *error = QSqlError(QStringLiteral("the reversal record gave no number"), QString(), QSqlError::UnknownError);
        return false;
    }
    *number = q.value(0).toLongLong();
    return true;
}

bool ReversalSet::undo(const LockedEntry &entry, qint64 reversal, const QDateTime &now, bool *conflict, QSqlError *error)
{
    *conflict = false;
    // SQLite would read a cast to TIMESTAMP as a number; PostgreSQL needs it
    // to type the value of a select list.
    const QString at = c.isPostgres() ? QStringLiteral("CAST(? AS TIMESTAMP)") : QStringLiteral("?");
    QSqlQuery moves(c.db());
    if (!exec(moves,
              QStringLiteral("INSERT INTO MOVESTOQUE (NRENTRADA, NRSEQITPROD, CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO,"
                             " NRLOTEESTQ, NRSUBLOTE, QTMOVESTQ, DTHRMOVESTQ, NRESTORNO)"
                             " SELECT NRENTRADA, NRSEQITPROD, CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ,"
                             " NRSUBLOTE, -QTMOVESTQ, ")
                  + at + QStringLiteral(", ? FROM MOVESTOQUE WHERE NRENTRADA = ? AND NRESTORNO IS NULL ORDER BY NRMOVESTQ"),
              {now, reversal, entry.number}, error))
        return false;
    QSqlQuery mark(c.db());
    if (!exec(mark, QStringLiteral("UPDATE ENTRADA SET IDESTORNADA = 'S' WHERE NRENTRADA = ? AND IDESTORNADA = 'N'"),
              {entry.number}, error))
        return false;
    if (mark.numRowsAffected() != 1) {
        *conflict = true;
        return true;
    }
    QSqlQuery pending(c.db());
    if (!exec(pending,
              QStringLiteral("UPDATE NOTATRANSF SET IDRECEBIDA = 'N' WHERE CDFILIAL = ? AND NRLANCTONF = ? AND IDRECEBIDA = 'S'"),
              {entry.branch, entry.invoiceEntry}, error))
        return false;
    if (pending.numRowsAffected() != 1) {
        *conflict = true;
        return true;
    }
    QSqlQuery lines(c.db());
    return exec(lines, QStringLiteral("UPDATE DIVERGENCIA SET IDSITUACAO = 'E' WHERE NRENTRADA = ?"), {entry.number}, error);
}

} // namespace server
