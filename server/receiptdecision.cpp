/*
 * Decides in memory which invoices of a batch can be received. proposedChanges() sums the stock
 * changes of the invoices that pass the rules needing no stock; decideBatch() then takes that map
 * with the quantities held and goes through the invoices in order. Both use the same refusal and
 * net change helpers, so they agree on which invoices and positions count. The place of a key in
 * the proposed map is its index into held, accepted and moved.
 */
#include "server/receiptdecision.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace server {

namespace {

// The rules that need no stock, in their order; nothing when the invoice
// passes them all.
std::optional<InvoiceDecision> refusalBeforeStock(const ReceiptInvoice &invoice)
{
    InvoiceDecision decision;
    if (invoice.received) {
        decision.verdict = Verdict::AlreadyReceived;
        return decision;
    }
    if (!invoice.seriesKnown) {
        decision.verdict = Verdict::SeriesNotRegistered;
        decision.series = invoice.series;
        return decision;
    }
    if (!invoice.profileGaps.isEmpty()) {
        decision.verdict = Verdict::WithoutProfile;
        // One row per item: its first profile.
        for (const auto &[sequence, profile] : invoice.profileGaps) {
            // Compares with the last item only, so the gaps of one item have to stand together:
            // item 1 with profiles A and B, then item 2 with C, gives 1/A and 2/C.
            if (decision.items.isEmpty() || decision.items.last().first != sequence)
                decision.items.append({sequence, profile});
        }
        return decision;
    }
    return std::nullopt;
}

// An invoice's net change per position; positions its items leave and reach
// by the same amount are not moved.
std::map<StockKey, qint64> netChanges(const ReceiptInvoice &invoice)
{
    std::map<StockKey, qint64> changes;
    for (const ReceiptItem &item : invoice.items) {
        for (const StockLeg &leg : legsOf(invoice, item))
            changes[leg.position] += leg.quantity;
    }
    std::erase_if(changes, [](const auto &change) { return change.second == 0; });
    return changes;
}

} // namespace

// A receipt takes the quantity out of the sending branch's transit position, whose location is the
// receiving branch, and puts it into the item's own position there. The two legs add up to zero.
std::array<StockLeg, 2> legsOf(const ReceiptInvoice &invoice, const ReceiptItem &item)
{
    return {StockLeg{{invoice.branch, TransitWarehouse, invoice.receiving, item.product, item.lot, item.subLot},
                     -item.quantity},
            StockLeg{{invoice.receiving, item.warehouse, item.location, item.product, item.lot, item.subLot},
                     item.quantity}};
}

std::map<StockKey, qint64> proposedChanges(const QList<ReceiptInvoice> &invoices)
{
    std::map<StockKey, qint64> all;
    for (const ReceiptInvoice &invoice : invoices) {
        if (refusalBeforeStock(invoice))
            continue;
        for (const auto &[position, change] : netChanges(invoice))
            all[position] += change;
    }
    return all;
}

BatchDecision decideBatch(const QList<ReceiptInvoice> &invoices, const std::map<StockKey, qint64> &proposed,
                          const std::vector<qint64> &held)
{
    BatchDecision batch;
    batch.accepted.assign(proposed.size(), 0);
    batch.moved.assign(proposed.size(), false);
    std::unordered_map<const StockKey *, size_t> indexOf;
    indexOf.reserve(proposed.size());
    // Keys are found by address, which works because map nodes stay put and the lookups below go
    // through this same map.
    for (const auto &[position, change] : proposed)
        indexOf.emplace(&position, indexOf.size());
    // What each position holds after the invoices decided so far.
    std::vector<qint64> now = held;
    now.resize(proposed.size(), 0);
    for (const ReceiptInvoice &invoice : invoices) {
        if (std::optional<InvoiceDecision> refusal = refusalBeforeStock(invoice)) {
            batch.invoices.append(*refusal);
            continue;
        }
        std::vector<std::pair<size_t, qint64>> changes;
        for (const auto &[position, change] : netChanges(invoice)) {
            const auto found = proposed.find(position);
            changes.emplace_back(found == proposed.end() ? size_t(-1) : indexOf.at(&found->first), change);
        }
        InvoiceDecision decision;
        // All positions are tested before any is changed, so a refused invoice leaves nothing
        // behind. With 5000 held and invoices taking 3000, 3000 and 2000, the first leaves 2000,
        // the second is refused and the third leaves 0.
        const bool below = std::any_of(changes.cbegin(), changes.cend(), [&now](const auto &change) {
            // A position outside the proposal holds nothing known: refused.
            return change.first == size_t(-1) || now[change.first] + change.second < 0;
        });
        if (below) {
            decision.verdict = Verdict::IrregularStock;
            batch.anyRefusedForStock = true;
        } else {
            for (const auto &[index, change] : changes) {
                now[index] += change;
                batch.accepted[index] += change;
                // Kept apart from accepted, which can return to 0 when two invoices move a
                // position in opposite directions.
                batch.moved[index] = true;
            }
        }
        batch.invoices.append(decision);
    }
    return batch;
}

} // namespace server
