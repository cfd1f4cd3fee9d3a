/*
 * Takes back a receipt's entry in the database, step by step within a transaction the caller owns.
 * lock fills the LockedEntry that undo later needs, moves lists what the receipt did to stock, and
 * applyChanges carries the opposite quantities into ESTOQUE. record must run before undo, because
 * the number it returns is stamped on the counter-moves. A true result means only that the
 * statements ran: a missing entry, a shortage or a conflict comes back through an output argument,
 * and after a shortage or conflict the caller must roll back, since rows may already have been
 * written.
 */
#include "storage/reversalset.h"

#include "storage/entryread.h"

#include <QHash>
#include <QSqlQuery>

namespace server {

namespace {

// Values are bound by position, so their order must match the question marks in the SQL. The query
// is left before its first row, and callers that want data call next() themselves.
bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values, QSqlError *error)
{
    // Qt wants this set before the query runs; rows can then only be walked forwards, which is all
    // the readers here do.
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

// The order of these six conditions must stay that of StockKey::parts(), since partsOf binds them
// purely by position.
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

// Since nothing is locked, the answer may be out of date by the time the transaction starts; lock
// reads the branch again. *receiving is left untouched when no entry is found.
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
    // This first read takes no lock on purpose: the invoice's key is needed to lock the invoice,
    // and locking the entry here would reverse the lock order.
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
    // The selected value is not used; the statement is run for its row lock. A missing invoice is
    // not noticed here but surfaces in undo as a conflict.
    if (!exec(invoice, QStringLiteral("SELECT IDRECEBIDA FROM NOTATRANSF WHERE CDFILIAL = ? AND NRLANCTONF = ?") + forUpdate,
              {locked->branch, locked->invoiceEntry}, error))
        return false;
    invoice.finish();
    QSqlQuery q(c.db());
    // The state is read only now, with the invoice's lock already requested and the entry's own
    // lock taken by the same statement, so the reversed flag cannot change before the transaction
    // ends. The cast hands utcTimestamp text on both databases.
    if (!exec(q,
              QStringLiteral("SELECT E.CDFILIRECE, CAST(E.DTHRENTRADA AS VARCHAR(40)), E.IDESTORNADA FROM ENTRADA E"
                             " WHERE E.NRENTRADA = ?")
                  + forUpdate,
              {entry}, error))
        return false;
    // The entry existed at the unlocked read but can have been deleted while this transaction
    // waited for the locks.
    if (!q.next()) {
        *found = false;
        return true;
    }
    locked->receiving = q.value(0).toString();
    locked->at = utcTimestamp(q.value(1));
    locked->reversed = q.value(2).toString() == QLatin1String("S");
    q.finish();
    // Without a reversal the remaining fields keep whatever the caller's struct held, normally
    // their defaults.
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

// NRESTORNO IS NULL leaves out counter-moves, which undo writes under the same entry number.
bool ReversalSet::moves(qint64 entry, QList<EntryMove> *moves, QSqlError *error)
{
    QSqlQuery q(c.db());
    if (!exec(q,
              QStringLiteral("SELECT NRSEQITPROD, CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                             " QTMOVESTQ FROM MOVESTOQUE WHERE NRENTRADA = ? AND NRESTORNO IS NULL ORDER BY NRMOVESTQ"),
              {entry}, error))
        return false;
    // Cleared only after the query succeeded, so a database error leaves the caller's list as it
    // was.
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

// After a true result the caller must still look at *shortOf: empty means every change was made.
// Only PostgreSQL needs the entry number, because it sums the moves again in SQL.
bool ReversalSet::applyChanges(qint64 entry, const std::vector<std::pair<StockKey, qint64>> &changes,
                               std::optional<Short> *shortOf, QSqlError *error)
{
    shortOf->reset();
    return c.isPostgres() ? applyPostgres(entry, changes, shortOf, error) : applySqlite(changes, shortOf, error);
}

// The quantity becomes the whole stock of the new row, so this is only right for a position known
// to be missing, where the holding before was zero.
bool ReversalSet::insertPosition(const StockKey &position, qint64 quantity, QSqlError *error)
{
    QSqlQuery insert(c.db());
    return exec(insert,
                QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                               " QTESTOQUE) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                partsOf(position) + QVariantList{quantity}, error);
}

// The shortage check uses `changes`, while the UPDATE recomputes the sums from MOVESTOQUE. The two
// must describe the same thing: each change is the negated sum of the entry's moves at that
// position, with zero sums left out.
bool ReversalSet::applyPostgres(qint64 entry, const std::vector<std::pair<StockKey, qint64>> &changes,
                                std::optional<Short> *shortOf, QSqlError *error)
{
    // The entry's positions, locked in the key's order as the receipt locks
    // them, so that the two never wait for each other in a circle.
    const QString moved = QStringLiteral("SELECT CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                                         " SUM(QTMOVESTQ) AS QT FROM MOVESTOQUE WHERE NRENTRADA = ? AND NRESTORNO IS NULL"
                                         " GROUP BY CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE");
    const QString join = QStringLiteral(" S.CDFILIAL = M.CDFILIAL AND S.CDALMOXARIFE = M.CDALMOXARIFE"
                                        " AND S.CDLOCALESTOQ = M.CDLOCALESTOQ AND S.CDPRODUTO = M.CDPRODUTO"
                                        " AND S.NRLOTEESTQ = M.NRLOTEESTQ AND S.NRSUBLOTE = M.NRSUBLOTE");
    QSqlQuery locked(c.db());
    if (!exec(locked,
              QStringLiteral("SELECT S.CDFILIAL, S.CDALMOXARIFE, S.CDLOCALESTOQ, S.CDPRODUTO, S.NRLOTEESTQ, S.NRSUBLOTE,"
                             " S.QTESTOQUE FROM ESTOQUE S JOIN (")
                  + moved + QStringLiteral(") M ON") + join
                  + QStringLiteral(" ORDER BY S.CDFILIAL, S.CDALMOXARIFE, S.CDLOCALESTOQ, S.CDPRODUTO, S.NRLOTEESTQ,"
                                   " S.NRSUBLOTE FOR UPDATE OF S"),
              {entry}, error))
        return false;
    QHash<StockKey, qint64> held;
    while (locked.next())
        held.insert({locked.value(0).toString(), locked.value(1).toString(), locked.value(2).toString(),
                     locked.value(3).toString(), locked.value(4).toString(), locked.value(5).toString()},
                    locked.value(6).toLongLong());
    locked.finish();
    qsizetype existing = 0;
    // Every position is checked before anything is written. With 3000 held and a change of -5000
    // the result would be -2000, so the position is reported and the stock is still untouched.
    for (const auto &[position, change] : changes) {
        const auto found = held.constFind(position);
        const qint64 now = found == held.constEnd() ? 0 : found.value();
        if (now + change < 0) {
            *shortOf = Short{position, now, change};
            return true;
        }
        // Counts the rows the UPDATE below is expected to touch; positions without a row are
        // inserted afterwards.
        if (found != held.constEnd())
            ++existing;
    }
    QSqlQuery update(c.db());
    // M.QT is what the receipt moved, so it is subtracted: a receipt of 5000 turns a holding of
    // 8000 into 3000, and a negative sum adds stock back. Zero sums are skipped to match
    // `changes`, which has none.
    if (!exec(update,
              QStringLiteral("UPDATE ESTOQUE S SET QTESTOQUE = S.QTESTOQUE - M.QT FROM (") + moved + QStringLiteral(") M WHERE")
                  + join + QStringLiteral(" AND M.QT <> 0"),
              {entry}, error))
        return false;
    // With three changes of which one has no row, exactly two rows must be updated. A different
    // count means the rows no longer match those read above, or that `changes` does not match the
    // moves.
    if (update.numRowsAffected() != existing) {
        *error = QSqlError(QStringLiteral("the entry's positions changed under their lock"), QString(), QSqlError::UnknownError);
        return false;
    }
    // Must follow the UPDATE. A row inserted earlier would join the sums as well: a new position
    // given 2000 would receive its 2000 again and also upset the row count.
    for (const auto &[position, change] : changes) {
        if (!held.contains(position) && !insertPosition(position, change, error))
            return false;
    }
    return true;
}

// Works position by position, so earlier positions are already changed when a later one turns out
// short; only the caller's rollback restores them.
bool ReversalSet::applySqlite(const std::vector<std::pair<StockKey, qint64>> &changes, std::optional<Short> *shortOf,
                              QSqlError *error)
{
    QSqlQuery update(c.db()), read(c.db());
    update.setForwardOnly(true);
    read.setForwardOnly(true);
    // The last condition makes the check and the change one statement: a row that would fall below
    // zero is simply not matched.
    if (!update.prepare(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = QTESTOQUE + ?") + positionWhere
                        + QStringLiteral(" AND QTESTOQUE + ? >= 0"))
        || !read.prepare(QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE") + positionWhere)) {
        *error = update.lastError().isValid() ? update.lastError() : read.lastError();
        return false;
    }
    for (const auto &[position, change] : changes) {
        // The change is bound twice, around the six key parts: first as the amount to add, last
        // for the check against zero.
        const QVariantList values = QVariantList{change} + partsOf(position) + QVariantList{change};
        for (int i = 0; i < values.size(); ++i)
            update.bindValue(i, values.at(i));
        if (!update.exec()) {
            *error = update.lastError();
            return false;
        }
        // No row touched has two possible causes, a missing position or too little stock, and the
        // read below tells them apart.
        if (update.numRowsAffected() == 1)
            continue;
        const QVariantList parts = partsOf(position);
        for (int i = 0; i < parts.size(); ++i)
            read.bindValue(i, parts.at(i));
        if (!read.exec()) {
            *error = read.lastError();
            return false;
        }
        const bool exists = read.next();
        const qint64 now = exists ? read.value(0).toLongLong() : 0;
        read.finish();
        // An existing row can only have been refused for its quantity: 5000 held with a change of
        // -7000 ends here. A missing position counts as zero, so a negative change is short too,
        // and only a positive one goes on to the insert.
        if (exists || change < 0) {
            *shortOf = Short{position, now, change};
            return true;
        }
        if (!insertPosition(position, change, error))
            return false;
    }
    return true;
}

// RETURNING hands back the generated number with the insert itself, so no second query is needed
// to find it.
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

// The counter-moves are inserted before the states are checked, so a conflict leaves them in the
// transaction for the caller to roll back.
bool ReversalSet::undo(const LockedEntry &entry, qint64 reversal, const QDateTime &now, bool *conflict, QSqlError *error)
{
    *conflict = false;
    // SQLite would read a cast to TIMESTAMP as a number; PostgreSQL needs it
    // to type the value of a select list.
    const QString at = c.isPostgres() ? QStringLiteral("CAST(? AS TIMESTAMP)") : QStringLiteral("?");
    QSqlQuery moves(c.db());
    // A receipt move of 5000 gets a counterpart of -5000, and the original row stays unchanged.
    // The placeholders sit in the order time, reversal, entry, which the value list must follow.
    if (!exec(moves,
              QStringLiteral("INSERT INTO MOVESTOQUE (NRENTRADA, NRSEQITPROD, CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO,"
                             " NRLOTEESTQ, NRSUBLOTE, QTMOVESTQ, DTHRMOVESTQ, NRESTORNO)"
                             " SELECT NRENTRADA, NRSEQITPROD, CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ,"
                             " NRSUBLOTE, -QTMOVESTQ, ")
                  + at + QStringLiteral(", ? FROM MOVESTOQUE WHERE NRENTRADA = ? AND NRESTORNO IS NULL ORDER BY NRMOVESTQ"),
              {now, reversal, entry.number}, error))
        return false;
    QSqlQuery mark(c.db());
    // The condition on 'N' lets an entry be marked just once; a second attempt touches no row and
    // is reported as a conflict.
    if (!exec(mark, QStringLiteral("UPDATE ENTRADA SET IDESTORNADA = 'S' WHERE NRENTRADA = ? AND IDESTORNADA = 'N'"),
              {entry.number}, error))
        return false;
    if (mark.numRowsAffected() != 1) {
        *conflict = true;
        return true;
    }
    QSqlQuery pending(c.db());
    // The invoice must still be marked received, or it was changed by something other than this
    // reversal.
    if (!exec(pending,
              QStringLiteral("UPDATE NOTATRANSF SET IDRECEBIDA = 'N' WHERE CDFILIAL = ? AND NRLANCTONF = ? AND IDRECEBIDA = 'S'"),
              {entry.branch, entry.invoiceEntry}, error))
        return false;
    if (pending.numRowsAffected() != 1) {
        *conflict = true;
        return true;
    }
    QSqlQuery lines(c.db());
    // The row count is not checked here, so an entry without such rows is no conflict.
    return exec(lines, QStringLiteral("UPDATE DIVERGENCIA SET IDSITUACAO = 'E' WHERE NRENTRADA = ?"), {entry.number}, error);
}

} // namespace server
