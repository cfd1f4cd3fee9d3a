#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <utility>
#include <vector>

namespace server {

// Warehouse code of the transit positions: an exit invoice leaves its goods
// in (sending branch, TransitWarehouse, receiving branch as location,
// product, lot, sub-lot) until the receipt moves them.
inline const QString TransitWarehouse = QStringLiteral("TRANSF");
// DSERRO of an invoice refused for stock.
inline const QString IrregularStockCode = QStringLiteral("IrreEsto");

// A stock position's key, in the primary key's order.
struct StockKey
{
    QString branch, warehouse, location, product, lot, subLot;
    // The parts in the key's order.
    std::array<const QString *, 6> parts() const { return {&branch, &warehouse, &location, &product, &lot, &subLot}; }
    // One comparison per part (a tuple's < makes two of each equal part):
    // batches look thousands of positions up in trees.
    friend bool operator<(const StockKey &a, const StockKey &b)
    {
        const QString StockKey::*parts[] = {&StockKey::branch, &StockKey::warehouse, &StockKey::location,
                                            &StockKey::product, &StockKey::lot, &StockKey::subLot};
        for (const auto part : parts) {
            if (const int order = (a.*part).compare(b.*part))
                return order < 0;
        }
        return false;
    }
    friend bool operator==(const StockKey &a, const StockKey &b)
    {
        return a.branch == b.branch && a.warehouse == b.warehouse && a.location == b.location && a.product == b.product
               && a.lot == b.lot && a.subLot == b.subLot;
    }
    friend size_t qHash(const StockKey &key, size_t seed = 0)
    {
        return qHashMulti(seed, key.branch, key.warehouse, key.location, key.product, key.lot, key.subLot);
    }
};

// An item of an invoice as the server holds it. Quantity in thousandths,
// the values in hundredths.
struct ReceiptItem
{
    QString sequence, product;
    qint64 quantity = 0, unitPrice = 0, total = 0, discount = 0;
    QString warehouse, location, lot, subLot;
};

// An invoice of a batch as read under its lock, with what the rules look at.
struct ReceiptInvoice
{
    QString branch, entry;            // its key
    QString number, series, receiving;
    qint64 total = 0;                 // hundredths
    bool received = false;
    bool seriesKnown = false;         // an entry series of the receiving branch
    // Items whose product has a version-controlled analysis profile with no
    // version in force on the day: (sequence, profile), by sequence then
    // profile. Read for invoices not received only.
    QList<std::pair<QString, QString>> profileGaps;
    QList<ReceiptItem> items;         // by sequence; read for invoices not received only
};

// One of the two moves of an item's receipt.
struct StockLeg
{
    StockKey position;
    qint64 quantity = 0;              // signed thousandths: negative leaves the position
};

// What an item's receipt moves: out of its transit position, then into its
// place at the receiving branch.
std::array<StockLeg, 2> legsOf(const ReceiptInvoice &invoice, const ReceiptItem &item);

enum class Verdict { Generated, AlreadyReceived, SeriesNotRegistered, WithoutProfile, IrregularStock };

struct InvoiceDecision
{
    Verdict verdict = Verdict::Generated;
    QString series;                               // SeriesNotRegistered
    QList<std::pair<QString, QString>> items;     // WithoutProfile: sequence, profile (one per item)
};

// Net stock changes per position.
using StockChanges = std::vector<std::pair<StockKey, qint64>>;

// What a batch moves when none of its invoices is refused for stock: the
// net changes of every invoice that no other rule refuses, per position,
// and each such invoice's own share (an index into `changes`, the net
// change of its items there; none for a position its items leave and reach
// by the same amount).
struct BatchProposal
{
    StockChanges changes;
    std::vector<std::vector<std::pair<size_t, qint64>>> changesOf;   // one per invoice
};

BatchProposal proposeBatch(const QList<ReceiptInvoice> &invoices);

// The outcome of a batch, and the stock it moves.
struct BatchDecision
{
    QList<InvoiceDecision> invoices;              // one per invoice, in order
    // Per position of the proposal (in its order): the net change of the
    // invoices generated, and whether any of them moves it.
    std::vector<qint64> accepted;
    std::vector<bool> moved;
    bool anyRefusedForStock = false;
};

// Decides each invoice of `invoices` in order, the first rule that applies
// deciding: already received; series not registered; an item without a
// profile in force; a stock position going below zero (against what the
// invoices before it in the batch left); otherwise generated. `proposal` is
// proposeBatch(invoices) and `held` what each of its positions held before
// the batch, in its order.
BatchDecision decideBatch(const QList<ReceiptInvoice> &invoices, const BatchProposal &proposal,
                          const std::vector<qint64> &held);

} // namespace server
