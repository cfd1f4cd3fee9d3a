/*
 * Decides in memory which receipts of a batch go ahead and what they do to the stock. Each item
 * becomes a set of stock movements, which are netted into one change per position for each invoice
 * and for the batch. The invoices are then replayed in order against what those positions held.
 * The caller supplies these quantities between the two batch calls, in the order of the proposed
 * changes. Both calls need the same invoice list, since invoices are matched by their place in it.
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
    // Tested first, so an invoice already received is reported as such even when its series or
    // profiles would refuse it.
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
            // Comparing with the last row is enough while the gaps of one item are adjacent: (1,
            // A), (1, B), (2, C) give (1, A) and (2, C).
            if (decision.items.isEmpty() || decision.items.last().first != sequence)
                decision.items.append({sequence, profile});
        }
        return decision;
    }
    return std::nullopt;
}

} // namespace

// The whole quantity leaves transit whatever was counted. Of 10 sent with 2 short and 1 damaged,
// transit loses 10 and the other positions gain 7, 1 and 2, so the legs sum to zero. With 3 over,
// 10 arrive as sound and 3 more go to OverWarehouse, so the sum is +3.
StockLegs legsOf(const ReceiptInvoice &invoice, const ReceiptItem &item)
{
    StockLegs legs;
    legs.add({{invoice.branch, TransitWarehouse, invoice.receiving, item.product, item.lot, item.subLot}, -item.quantity});
    if (!item.counted()) {
        legs.add({{invoice.receiving, item.warehouse, item.location, item.product, item.lot, item.subLot}, item.quantity});
        return legs;
    }
    const qint64 sound = item.overQuantity != 0 ? item.quantity
                                                : item.quantity - item.shortQuantity - item.damagedQuantity;
    // The short part stays under the invoice's branch, keyed like the transit position it left;
    // the other three belong to the receiving branch.
    const std::pair<StockKey, qint64> into[] = {
        {{invoice.receiving, item.warehouse, item.location, item.product, item.lot, item.subLot}, sound},
        {{invoice.receiving, DamagedWarehouse, item.location, item.product, item.lot, item.subLot}, item.damagedQuantity},
        {{invoice.receiving, OverWarehouse, item.location, item.product, item.lot, item.subLot}, item.overQuantity},
        {{invoice.branch, ShortWarehouse, invoice.receiving, item.product, item.lot, item.subLot}, item.shortQuantity},
    };
    for (const auto &[position, quantity] : into) {
        if (quantity != 0)
            legs.add({position, quantity});
    }
    return legs;
}

BatchProposal proposeBatch(const QList<ReceiptInvoice> &invoices)
{
    // Positions found by hash as they come: a batch moves tens of thousands
    // of them.
    // Nodes that stay where they are as the table grows: `keys` points at them.
    struct Hash
    {
        size_t operator()(const StockKey &key) const { return qHash(key); }
    };
    std::unordered_map<StockKey, size_t, Hash> indexOf;
    std::vector<const StockKey *> keys;
    std::vector<qint64> totals;
    std::vector<bool> used;
    BatchProposal proposal;
    proposal.changesOf.resize(size_t(invoices.size()));
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        const ReceiptInvoice &invoice = invoices.at(i);
        // Its list of changes stays empty, so the places in changesOf still match those of the
        // invoices.
        if (refusalBeforeStock(invoice))
            continue;
        auto &mine = proposal.changesOf[size_t(i)];
        mine.reserve(size_t(invoice.items.size()) * 2);
        for (const ReceiptItem &item : invoice.items) {
            for (StockLeg &leg : legsOf(invoice, item)) {
                const auto [found, added] = indexOf.try_emplace(std::move(leg.position), keys.size());
                if (added) {
                    keys.push_back(&found->first);
                    totals.push_back(0);
                    used.push_back(false);
                }
                mine.emplace_back(found->second, leg.quantity);
            }
        }
        // The invoice's net change per position; one its items leave and
        // reach by the same amount is not moved.
        std::sort(mine.begin(), mine.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // Sorting put equal indexes side by side, so each run is summed and written back over the
        // front of the list: (0,-5), (0,-3), (1,5), (2,3) become (0,-8), (1,5), (2,3).
        size_t kept = 0;
        for (size_t j = 0; j < mine.size();) {
            const size_t index = mine[j].first;
            qint64 net = 0;
            for (; j < mine.size() && mine[j].first == index; ++j)
                net += mine[j].second;
            if (net != 0) {
                mine[kept++] = {index, net};
                totals[index] += net;
                // Kept apart from the total, which can be zero when one invoice's gain cancels
                // another's loss. Such a position must still be proposed, because either invoice
                // may be refused alone.
                used[index] = true;
            }
        }
        mine.resize(kept);
    }
    // Positions only the invoices' own netting left unmoved are not kept.
    std::vector<size_t> placeOf(keys.size(), 0);
    proposal.changes.reserve(keys.size());
    for (size_t index = 0; index < keys.size(); ++index) {
        if (!used[index])
            continue;
        // With used = {yes, no, yes}, index 2 moves to place 1. Indexes left in changesOf had a
        // net change, so the zero given to unused ones is never looked up.
        placeOf[index] = proposal.changes.size();
        proposal.changes.emplace_back(*keys[index], totals[index]);
    }
    for (auto &mine : proposal.changesOf) {
        for (auto &change : mine)
            change.first = placeOf[change.first];
    }
    return proposal;
}

BatchDecision decideBatch(const QList<ReceiptInvoice> &invoices, const BatchProposal &proposal,
                          const std::vector<qint64> &held)
{
    BatchDecision batch;
    const size_t positions = proposal.changes.size();
    batch.accepted.assign(positions, 0);
    batch.moved.assign(positions, false);
    // What each position holds after the invoices decided so far.
    std::vector<qint64> now = held;
    now.resize(positions, 0);
    for (qsizetype i = 0; i < invoices.size(); ++i) {
        if (std::optional<InvoiceDecision> refusal = refusalBeforeStock(invoices.at(i))) {
            batch.invoices.append(*refusal);
            continue;
        }
        const auto &changes = proposal.changesOf.at(size_t(i));
        InvoiceDecision decision;
        // Each position occurs once per invoice, so testing the changes one by one is enough. A
        // position already negative refuses even a gain that leaves it below zero.
        const bool below = std::any_of(changes.cbegin(), changes.cend(), [&now](const auto &change) {
            return now[change.first] + change.second < 0;
        });
        if (below) {
            decision.verdict = Verdict::IrregularStock;
            batch.anyRefusedForStock = true;
        } else {
            // Only an accepted invoice alters the running stock. From 10 held, invoices taking 6,
            // 5 and 4 give accepted, refused and accepted, ending at 0.
            for (const auto &[index, change] : changes) {
                now[index] += change;
                batch.accepted[index] += change;
                batch.moved[index] = true;
            }
        }
        batch.invoices.append(decision);
    }
    return batch;
}

} // namespace server
