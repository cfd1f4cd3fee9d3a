/*
 * Reads recorded entries back, either as a list of summaries or as full notes with their items and
 * discrepancy lines. Each of the two readers holds a ReadSnapshot over its queries, so an entry,
 * its items and its lines come from the same state of the data. The snapshot begins its own
 * transaction, so neither reader may be called inside another. Timestamps are fetched as text and
 * parsed by utcTimestamp(), which spares the readers the differences between the drivers.
 */
#include "storage/entryread.h"

#include <QSqlQuery>

namespace server {

namespace {

// Returns false so that a caller can store the error and leave in one expression.
bool failed(const QSqlQuery &q, QSqlError *error)
{
    *error = q.lastError();
    return false;
}

// "?, ?, ?" for a chunk of numbers.
QString holders(qsizetype count)
{
    QStringList marks;
    marks.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

// The caller owns `q` because it reads the rows from it afterwards; on success the query stands
// before its first row. Forward-only has to be set before execution. Values are bound by position,
// in the order of the question marks.
bool execWith(QSqlQuery &q, const QString &sql, const QVariantList &values, QSqlError *error)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return failed(q, error);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    return q.exec() || failed(q, error);
}

} // namespace

// Gives an invalid QDateTime for null and for text whose day or time does not parse. The fields
// are found by position: day at 0 to 9, a separator at 10, time at 11 to 18, and a fraction from
// 20 if there is a dot at 19.
QDateTime utcTimestamp(const QVariant &text)
{
    if (text.isNull())
        return QDateTime();
    QString t = text.toString().trimmed();
    t.replace(u'T', u' ');
    if (t.endsWith(u'Z'))
        t.chop(1);
    // Seconds, then a fraction of up to six digits: milliseconds kept.
    const QDate day = QDate::fromString(t.left(10), Qt::ISODate);
    QTime time = QTime::fromString(t.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!day.isValid() || !time.isValid())
        return QDateTime();
    if (t.size() > 20 && t.at(19) == u'.') {
        bool ok = false;
        // The fraction is padded to three digits before it is read: ".5" becomes "500", so 500 ms
        // and not 5, and ".123456" gives 123. If the three characters are not all digits, toInt()
        // fails and the time stays at whole seconds.
        const int ms = (t.mid(20, 3) + QStringLiteral("00")).left(3).toInt(&ok);
        if (ok)
            time = time.addMSecs(ms);
    }
    // The text is taken as UTC as it stands; an offset behind the seconds is not applied.
    const QDateTime at(day, time, Qt::UTC);
    return at;
}

// `from` is included and `to` is not. The newest entries come first, and the entry number settles
// equal times, so the cut at `limit` does not vary between calls.
bool listEntries(DbConnection &c, const QString &receiving, const QDateTime &from, const QDateTime &to,
                 const QString &invoiceNumber, int limit, QList<EntrySummary> *entries, QSqlError *error)
{
    // Declared before the query, so it is destroyed after it: the ROLLBACK runs once the statement
    // is finished.
    ReadSnapshot snapshot(c);
    if (!snapshot.begin(error))
        return false;
    // An empty text, never null: null = '' is not true.
    const QString number = invoiceNumber.isEmpty() ? QStringLiteral("") : invoiceNumber;
    QSqlQuery q(c.db());
    // Leading zeros are stripped on both sides, so "123" finds an invoice stored as "000123". An
    // empty number matches all invoices through the first half of the OR, which is why it is bound
    // twice. The counts are subqueries because joining both child tables would multiply their
    // rows.
    if (!execWith(q,
                  QStringLiteral("SELECT E.NRENTRADA, E.CDFILIAL, F.NMFILIAL, E.NRLANCTONF, E.NRNOTAFISC, E.CDSERIE,"
                                 " CAST(E.DTHRENTRADA AS VARCHAR(40)), E.CDOPERADOR, E.VRNOTAFISC,"
                                 " (SELECT COUNT(*) FROM ITEMENTRADA I WHERE I.NRENTRADA = E.NRENTRADA),"
                                 " (SELECT COUNT(*) FROM DIVERGENCIA D WHERE D.NRENTRADA = E.NRENTRADA),"
                                 " E.IDESTORNADA"
                                 " FROM ENTRADA E JOIN FILIAL F ON F.CDFILIAL = E.CDFILIAL"
                                 " WHERE E.CDFILIRECE = ? AND E.DTHRENTRADA >= ? AND E.DTHRENTRADA < ?"
                                 " AND (? = '' OR LTRIM(E.NRNOTAFISC, '0') = LTRIM(?, '0'))"
                                 " ORDER BY E.DTHRENTRADA DESC, E.NRENTRADA DESC LIMIT ?"),
                  {receiving, from.toUTC(), to.toUTC(), number, number, limit}, error))
        return false;
    // Cleared only now, so a call that fails leaves the caller's list as it was.
    entries->clear();
    while (q.next()) {
        EntrySummary e;
        e.number = q.value(0).toLongLong();
        e.branch = q.value(1).toString();
        e.branchName = q.value(2).toString();
        e.invoiceEntry = q.value(3).toString();
        e.invoiceNumber = q.value(4).toString();
        e.series = q.value(5).toString();
        e.at = utcTimestamp(q.value(6));
        e.operatorName = q.value(7).toString();
        e.value = q.value(8).toLongLong();
        e.items = q.value(9).toInt();
        e.lines = q.value(10).toInt();
        e.reversed = q.value(11).toString() == QLatin1String("S");
        entries->append(std::move(e));
    }
    return true;
}

// A number without an entry is simply absent from *notes, so callers have to look for it. If a
// later query fails, *notes may hold a part of the result. Within a chunk the order is fixed:
// entries first, then items, then lines, since each step attaches to what the one before has
// built.
bool readEntryNotes(DbConnection &c, const QList<qint64> &numbers, QHash<qint64, EntryNote> *notes, QSqlError *error)
{
    ReadSnapshot snapshot(c);
    if (!snapshot.begin(error))
        return false;
    notes->clear();
    // Each number takes one bound value, and SQLite builds can limit these to 999 in a statement.
    // 1200 numbers go out as 500, 500 and 200.
    constexpr qsizetype chunk = 500;
    for (qsizetype from = 0; from < numbers.size(); from += chunk) {
        const QList<qint64> part = numbers.mid(from, chunk);
        QVariantList values;
        for (const qint64 n : part)
            values << n;
        // A chunk has at least one number, because the loop ends at numbers.size(); an empty IN ()
        // would be an error on PostgreSQL.
        const QString in = holders(part.size());
        QSqlQuery entries(c.db());
        // FILIAL is joined three times, for the sending, receiving and processing branch. These
        // are inner joins: an entry missing one of the three would not be returned.
        if (!execWith(entries,
                      QStringLiteral("SELECT E.NRENTRADA, E.CDFILIAL, S.NMFILIAL, E.CDFILIRECE, R.NMFILIAL, E.CDFILIPROC,"
                                     " P.NMFILIAL, E.CDOPERADOR, CAST(E.DTHRENTRADA AS VARCHAR(40)), E.NRLANCTONF,"
                                     " E.NRNOTAFISC, E.CDSERIE, E.VRNOTAFISC, E.IDESTORNADA"
                                     " FROM ENTRADA E JOIN FILIAL S ON S.CDFILIAL = E.CDFILIAL"
                                     " JOIN FILIAL R ON R.CDFILIAL = E.CDFILIRECE JOIN FILIAL P ON P.CDFILIAL = E.CDFILIPROC"
                                     " WHERE E.NRENTRADA IN (%1)")
                          .arg(in),
                      values, error))
            return false;
        while (entries.next()) {
            EntryNote n;
            n.number = entries.value(0).toLongLong();
            n.branch = entries.value(1).toString();
            n.branchName = entries.value(2).toString();
            n.receiving = entries.value(3).toString();
            n.receivingName = entries.value(4).toString();
            n.processing = entries.value(5).toString();
            n.processingName = entries.value(6).toString();
            n.operatorName = entries.value(7).toString();
            n.at = utcTimestamp(entries.value(8));
            n.invoiceEntry = entries.value(9).toString();
            n.invoiceNumber = entries.value(10).toString();
            n.series = entries.value(11).toString();
            n.value = entries.value(12).toLongLong();
            n.reversed = entries.value(13).toString() == QLatin1String("S");
            // insert() replaces a note of the same number. A number repeated in a later chunk is
            // therefore built anew instead of collecting its items twice, and within a chunk IN
            // returns it once.
            notes->insert(n.number, std::move(n));
        }
        QSqlQuery items(c.db());
        if (!execWith(items,
                      QStringLiteral("SELECT I.NRENTRADA, I.NRSEQITPROD, I.CDPRODUTO, P.NMPRODUTO, I.QTITEMPROD, I.VRUNITITEM,"
                                     " I.VRTOTAITEM, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.NRLOTEESTQ, I.NRSUBLOTE"
                                     " FROM ITEMENTRADA I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                                     " WHERE I.NRENTRADA IN (%1) ORDER BY I.NRENTRADA, I.NRSEQITPROD")
                          .arg(in),
                      values, error))
            return false;
        while (items.next()) {
            // Items whose entry was not returned above have no note to go to and are skipped. The
            // others keep the query's order by sequence.
            const auto note = notes->find(items.value(0).toLongLong());
            if (note == notes->end())
                continue;
            EntryNoteItem item;
            item.sequence = items.value(1).toString();
            item.product = items.value(2).toString();
            item.productName = items.value(3).toString();
            item.sent = items.value(4).toLongLong();
            item.unitPrice = items.value(5).toLongLong();
            item.total = items.value(6).toLongLong();
            item.warehouse = items.value(7).toString();
            item.location = items.value(8).toString();
            item.lot = items.value(9).toString();
            item.subLot = items.value(10).toString();
            note->items.append(std::move(item));
        }
        QSqlQuery lines(c.db());
        if (!execWith(lines,
                      QStringLiteral("SELECT D.NRENTRADA, D.NRSEQITPROD, D.IDMOTIVO, D.QTDIVERG, D.VRDIVERG, D.DSOBSERV,"
                                     " D.NRDIVERG FROM DIVERGENCIA D WHERE D.NRENTRADA IN (%1)"
                                     " ORDER BY D.NRENTRADA, D.NRSEQITPROD, D.IDMOTIVO")
                          .arg(in),
                      values, error))
            return false;
        while (lines.next()) {
            const auto note = notes->find(lines.value(0).toLongLong());
            if (note == notes->end())
                continue;
            const QString sequence = lines.value(1).toString();
            // A line goes to the first item with its sequence; a line that matches none is left
            // out. The scan is linear over the items of one entry.
            for (EntryNoteItem &item : note->items) {
                if (item.sequence != sequence)
                    continue;
                // The values are given by position, so their order has to match the members of the
                // line's type: reason, quantity, value, note and number, as selected.
                item.lines.append({lines.value(2).toString(), lines.value(3).toLongLong(), lines.value(4).toLongLong(),
                                   lines.value(5).toString(), lines.value(6).toLongLong()});
                break;
            }
        }
    }
    return true;
}

} // namespace server
