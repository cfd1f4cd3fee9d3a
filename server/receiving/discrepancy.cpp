/*
 * Reads the divergence rows of a packet, checks them against what was sent and what the server
 * holds, and folds them into the quantities of a receipt item. readDiscrepancyLines comes first:
 * checkDiscrepancyLines and applyDiscrepancy rely on its rule that a reason is one of three and a
 * quantity is above zero. The first row that breaks a rule ends the work with false and a text for
 * the user in *why. Quantities are whole thousandths, and discrepancyValue turns them into money
 * for the size check.
 */
#include "server/discrepancy.h"
#include "server/packetio.h"

#include "records/decimal.h"
#include "records/fieldnames.h"
#include "records/layouts.h"

#include <QSet>

namespace server {

namespace {

QString lineText(const DiscrepancyLine &line)
{
    return QStringLiteral("a linha de divergência %1 (item %2 da nota %3/%4)")
        .arg(line.row)
        .arg(line.sequence, line.branch, line.entry);
}

} // namespace

// Appends to *lines as it goes, so after a false return the rows before the bad one are still in
// the list.
bool readDiscrepancyLines(const QByteArray &packet, QList<DiscrepancyLine> *lines, QString *why)
{
    using namespace records::fields;
    PacketReader reader(records::layouts::cdsDivergencia());
    QString detail;
    if (!reader.load(packet, &detail)) {
        *why = QStringLiteral("o pacote de divergências não confere com o leiaute cdsDivergencia (%1)").arg(detail);
        return false;
    }
    // The reason is part of the key: an item may have one F row and one A row, but not two F rows.
    QSet<QStringList> seen;
    for (qsizetype r = 0; r < reader.rowCount(); ++r) {
        DiscrepancyLine line;
        line.row = r + 1;
        double quantity = 0;
        // The || chain stops at the first column that fails, so `detail` describes that column.
        if (!reader.text(r, CDFILIAL, &line.branch, &detail) || !reader.text(r, NRLANCTONF, &line.entry, &detail)
            || !reader.text(r, NRSEQITPROD, &line.sequence, &detail) || !reader.text(r, IDMOTIVO, &line.reason, &detail)
            || !reader.number(r, QTDIVERG, &quantity, &detail)) {
            *why = QStringLiteral("a linha de divergência %1 é inválida (%2)").arg(r + 1).arg(detail);
            return false;
        }
        // A null note is no note; the register keeps it as an empty text.
        if (!reader.text(r, DSOBSERV, &line.note, &detail) && !detail.contains(QLatin1String("is not a text"))) {
            *why = QStringLiteral("%1 tem uma observação inválida (%2)").arg(lineText(line), detail);
            return false;
        }
        if (line.note.isNull())
            line.note = QStringLiteral("");
        if (line.reason != ShortReason && line.reason != DamagedReason && line.reason != OverReason) {
            *why = QStringLiteral("%1 tem o motivo \"%2\", que não é F (Falta), A (Avaria) nem S (Sobra)")
                       .arg(lineText(line), line.reason);
            return false;
        }
        const records::DecimalStatus status = records::unitsFromDouble(quantity, records::QuantityScale, &line.quantity);
        if (status != records::DecimalStatus::Ok) {
            *why = QStringLiteral("%1 tem uma quantidade inválida (%2)")
                       .arg(lineText(line), records::decimalStatusText(status));
            return false;
        }
        // Tested on the converted units, not on the double, so each accepted line holds at least
        // one thousandth.
        if (line.quantity <= 0) {
            *why = QStringLiteral("%1 tem quantidade %2: deve ser maior que zero")
                       .arg(lineText(line), line.quantity == 0 ? QStringLiteral("zero") : QStringLiteral("negativa"));
            return false;
        }
        const QStringList key{line.branch, line.entry, line.sequence, line.reason};
        if (seen.contains(key)) {
            *why = QStringLiteral("%1 repete o motivo \"%2\" do item").arg(lineText(line), line.reason);
            return false;
        }
        seen.insert(key);
        lines->append(std::move(line));
    }
    return true;
}

// `sent` gives the item sequences per (branch, entry) of the request; `items` gives the server's
// quantity and price per (branch, entry, sequence). A line must be found in both.
bool checkDiscrepancyLines(const QList<DiscrepancyLine> &lines,
                           const QHash<std::pair<QString, QString>, QSet<QString>> &sent,
                           const QHash<QStringList, CountedItem> &items, QString *why)
{
    struct Sums
    {
        qint64 missing = 0;          // short + damaged
        bool over = false, other = false;
    };
    // Kept across the whole loop because the F and A rows of an item need not be next to each
    // other.
    QHash<QStringList, Sums> sums;
    for (const DiscrepancyLine &line : lines) {
        const auto invoice = sent.constFind({line.branch, line.entry});
        if (invoice == sent.cend()) {
            *why = QStringLiteral("%1 é de uma nota que não foi enviada").arg(lineText(line));
            return false;
        }
        if (!invoice->contains(line.sequence)) {
            *why = QStringLiteral("%1 é de um item que não foi enviado").arg(lineText(line));
            return false;
        }
        const QStringList key{line.branch, line.entry, line.sequence};
        const auto item = items.constFind(key);
        if (item == items.cend()) {
            *why = QStringLiteral("%1 é de um item que não existe no servidor").arg(lineText(line));
            return false;
        }
        Sums &sum = sums[key];
        if (line.reason == OverReason)
            sum.over = true;
        else {
            sum.other = true;
            sum.missing += line.quantity;
        }
        // Tested after each line, so the order of the rows does not matter: the row that completes
        // the forbidden pair is the one named.
        if (sum.over && sum.other) {
            *why = QStringLiteral("%1: uma Sobra exclui Falta e Avaria no mesmo item").arg(lineText(line));
            return false;
        }
        // With 10000 sent, F 6000 passes and a following A 5000 makes 11000 and is refused; A 4000
        // would pass, as the whole quantity may be missing.
        if (sum.missing > item->quantity) {
            *why = QStringLiteral("%1: Falta e Avaria somam mais que a quantidade enviada").arg(lineText(line));
            return false;
        }
        // Only whether the value can be stored matters here; the value itself is dropped.
        if (!discrepancyValue(line.quantity, item->unitPrice)) {
            *why = QStringLiteral("%1 tem uma quantidade grande demais").arg(lineText(line));
            return false;
        }
        // Sent plus over must stay within MaxStoredUnits. The subtraction keeps the test itself
        // from overflowing, as the line's quantity is positive.
        if (line.reason == OverReason && item->quantity > records::MaxStoredUnits - line.quantity) {
            *why = QStringLiteral("%1 tem uma quantidade grande demais").arg(lineText(line));
            return false;
        }
    }
    return true;
}

// The value is in the unit of `unitPrice`, since the division by 1000 takes out the thousandths of
// the quantity. Gives nullopt when it is beyond MaxStoredUnits on either side of zero.
std::optional<qint64> discrepancyValue(qint64 quantity, qint64 unitPrice)
{
    // The product of two 64-bit numbers may need up to 127 bits, so it is widened before
    // multiplying.
    const __int128 product = __int128(quantity) * unitPrice;
    // Integer division cuts towards zero, so half a unit with the product's sign rounds halves
    // away from zero: 1500 at 333 is 499500, plus 500 is 500000, giving 500; -499500 gives -500.
    const __int128 half = product >= 0 ? 500 : -500;
    const __int128 value = (product + half) / 1000;
    if (value > records::MaxStoredUnits || value < -records::MaxStoredUnits)
        return std::nullopt;
    return qint64(value);
}

// Adds rather than assigns, so the F and A lines of one item can be applied in turn. A reason
// other than short or damaged counts as over.
void applyDiscrepancy(const DiscrepancyLine &line, ReceiptItem *item)
{
    if (line.reason == ShortReason)
        item->shortQuantity += line.quantity;
    else if (line.reason == DamagedReason)
        item->damagedQuantity += line.quantity;
    else
        item->overQuantity += line.quantity;
}

} // namespace server
