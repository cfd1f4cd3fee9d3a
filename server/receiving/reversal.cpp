/*
 * Reverses a stock entry: takes its quantities back out of their positions, records a numbered
 * reversal and undoes the entry, all in one transaction. reverseEntry runs attempt up to five
 * times while the database reports a retryable error. attempt locks the entry, checks that it
 * exists, is not yet reversed and is recent enough, nets its moves per position, applies them,
 * then records and undoes. Refusals and failures come back as different outcomes, both with number
 * 0 and a message.
 */
#include "server/reversal.h"

#include "server/log.h"
#include "storage/reversalset.h"

#include <QLocale>

#include <map>

namespace server {

namespace {

const QLocale clerk(QLocale::Portuguese, QLocale::Brazil);

QString quantityText(qint64 thousandths)
{
    // Quantities are whole thousandths, so 12500 reads "12,500" with the Brazilian decimal comma.
    // The double serves display only; sums stay in qint64.
    return clerk.toString(double(thousandths) / 1000.0, 'f', 3);
}

QString timeText(const QDateTime &utc)
{
    // The suffix is fixed text and nothing is converted, so the value passed in must already be
    // UTC.
    return utc.toString(QStringLiteral("dd/MM/yyyy HH:mm")) + QStringLiteral(" UTC");
}

ReversalResult refused(QString message)
{
    return {ReversalResult::Outcome::Refused, 0, std::move(message)};
}

ReversalResult failed(const QSqlError &error)
{
    return {ReversalResult::Outcome::Failed, 0, describe(error)};
}

QString placeText(const StockKey &p)
{
    // For stock in transit the location field holds the destination branch, which is why it fills
    // %2 here.
    if (p.warehouse == TransitWarehouse)
        return QStringLiteral("o estoque em trânsito da filial %1 para a filial %2").arg(p.branch, p.location);
    return QStringLiteral("o estoque da filial %1 (almoxarifado %2, local %3)").arg(p.branch, p.warehouse, p.location);
}

// One try in one transaction; *retry when the database asks for another.
ReversalResult attempt(DbConnection &c, const ReversalRequest &r, bool *retry)
{
    *retry = false;
    // Only the commit at the end makes the work final; each earlier return leaves this transaction
    // uncommitted.
    Transaction tx(c);
    QSqlError error;
    // Sets *retry as well as building the result, so a database error returned past this lambda
    // would never be tried again.
    const auto failedOrRetried = [&](const QSqlError &e) {
        *retry = isRetryable(e, c.isPostgres());
        return failed(e);
    };
    if (!tx.begin(&error))
        return failedOrRetried(error);
    ReversalSet set(c);
    LockedEntry entry;
    bool found = false;
    // Locked before the checks, so that what they read still holds when undo runs.
    if (!set.lock(r.entry, &entry, &found, &error))
        return failedOrRetried(error);
    if (!found)
        return refused(QStringLiteral("A entrada %1 não existe.").arg(r.entry));
    // Name and time go in through one arg call, so a "%1" inside the name is not taken for a
    // placeholder.
    if (entry.reversed)
        return refused(entry.reversal ? QStringLiteral("A entrada %1 já foi estornada (estorno %2, por %3 em %4).")
                                            .arg(r.entry)
                                            .arg(entry.reversal)
                                            .arg(entry.reversedBy, timeText(entry.reversedAt))
                                      : QStringLiteral("A entrada %1 já foi estornada.").arg(r.entry));
    // The last moment still counts: with 30 days, an entry of 1 March 10:00 can be reversed up to
    // 31 March 10:00 inclusive. An entry without a valid time is refused too.
    if (!entry.at.isValid() || entry.at.addDays(r.reversalDays) < r.now)
        return refused(QStringLiteral("A entrada %1 foi gerada em %2, há mais de %3 dias: não pode mais ser estornada.")
                           .arg(r.entry)
                           .arg(timeText(entry.at))
                           .arg(r.reversalDays));

    QList<EntryMove> moves;
    if (!set.moves(r.entry, &moves, &error))
        return failedOrRetried(error);
    // Net per position, in key order (the receipt's order of locking them);
    // the first item of each named when it falls short.
    std::map<StockKey, std::pair<qint64, QString>> changes;
    for (const EntryMove &m : std::as_const(moves)) {
        // A new position starts at 0 with no item. Moves of 10000 and 2500 at one position net to
        // -12500, the change that takes both back.
        auto &[change, item] = changes[m.position];
        change -= m.quantity;
        if (item.isEmpty())
            item = m.sequence;
    }
    // Positions whose moves cancel out need no update. Walking the map keeps the list in key
    // order, on which the order of locking rests.
    std::vector<std::pair<StockKey, qint64>> nonZero;
    for (const auto &[position, what] : changes) {
        if (what.first != 0)
            nonZero.emplace_back(position, what.first);
    }
    std::optional<ReversalSet::Short> shortOf;
    if (!set.applyChanges(r.entry, nonZero, &shortOf, &error))
        return failedOrRetried(error);
    // The change is negative here and is negated for the message. changes.at needs shortOf to name
    // one of the positions handed to applyChanges.
    if (shortOf) {
        const StockKey &position = shortOf->position;
        return refused(QStringLiteral("A entrada %1 não pode ser estornada: o item %2 (produto %3, lote %4/%5) saiu de "
                                      "%6, que tem %7 e precisaria devolver %8; as quantidades já foram vendidas ou "
                                      "movimentadas.")
                           .arg(r.entry)
                           .arg(changes.at(position).second, position.product, position.lot, position.subLot, placeText(position),
                                quantityText(shortOf->held), quantityText(-shortOf->change)));
    }
    qint64 number = 0;
    // Must come before undo, which takes the number given here.
    if (!set.record(r.entry, r.who, r.reason, r.now, &number, &error))
        return failedOrRetried(error);
    bool conflict = false;
    if (!set.undo(entry, number, r.now, &conflict, &error))
        return failedOrRetried(error);
    if (conflict) {
        // The lock read a live entry of a received invoice: nothing else may
        // change either under it, so this is a fault, not a refusal.
        return failed(
            QSqlError(QStringLiteral("the entry or its invoice changed under the lock"), QString(), QSqlError::UnknownError));
    }
    // A commit can fail for a passing reason as well, so it takes the same retry path as the
    // statements.
    if (!tx.commit(&error))
        return failedOrRetried(error);
    return {ReversalResult::Outcome::Reversed, number, QString()};
}

} // namespace

ReversalResult reverseEntry(DbConnection &connection, const ReversalRequest &request)
{
    constexpr int tries = 5;
    ReversalResult result;
    // Each round starts again from the lock in a new transaction, because what the failed one read
    // may be out of date. After the fifth failure the last result is returned.
    for (int i = 0; i < tries; ++i) {
        bool retry = false;
        result = attempt(connection, request, &retry);
        if (!retry)
            break;
        qCInfo(lcServer).noquote() << "reversal of entry" << request.entry << "retried:" << result.message;
    }
    return result;
}

bool receivingBranchOfEntry(DbConnection &connection, qint64 entry, QString *receiving, bool *found, QString *error)
{
    QSqlError sqlError;
    if (ReversalSet(connection).receivingOf(entry, receiving, found, &sqlError))
        return true;
    *error = describe(sqlError);
    return false;
}

// Returns an empty string for a usable reason, otherwise the message to show. Surrounding white
// space does not count, so a reason of blanks alone is refused as missing.
QString reversalReasonProblem(const QString &reason)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Informe o motivo do estorno.");
    // Counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts as
    // two.
    if (trimmed.size() > 200)
        return QStringLiteral("O motivo do estorno tem %1 caracteres; o máximo é 200.").arg(trimmed.size());
    for (const QChar ch : trimmed) {
        const char16_t u = ch.unicode();
        // Tabs and line breaks inside the text are refused as well; at its ends trimmed() has
        // already removed them.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            return QStringLiteral("O motivo do estorno não pode ter caracteres de controle.");
    }
    return QString();
}

} // namespace server
