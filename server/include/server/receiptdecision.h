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
// Warehouses of a counted receipt's differences: damaged goods wait in a
// quarantine position of the receiving branch, goods beyond the invoice in
// another, and goods that never arrived in a position of the sending branch
// (location = the receiving branch), where the loss is claimed.
inline const QString DamagedWarehouse = QStringLiteral("AVARIA");
inline const QString OverWarehouse = QStringLiteral("SOBRA");
inline const QString ShortWarehouse = QStringLiteral("DIVERG");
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
    // What the clerk counted otherwise than sent, in thousandths: short
    // (sent, not arrived), damaged (arrived, not sound), over (arrived
    // beyond the invoice). All zero for an item received as sent.
    qint64 shortQuantity = 0, damagedQuantity = 0, overQuantity = 0;
    bool counted() const { return shortQuantity != 0 || damagedQuantity != 0 || overQuantity != 0; }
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

// One of the moves of an item's receipt.
struct StockLeg
{
    StockKey position;
    qint64 quantity = 0;              // signed thousandths: negative leaves the position
};

// The moves of one item, in their order; at most five.
class StockLegs
{
public:
    void add(StockLeg leg) { m_legs[m_size++] = std::move(leg); }
    StockLeg *begin() { return m_legs.data(); }
    StockLeg *end() { return m_legs.data() + m_size; }
    const StockLeg *begin() const { return m_legs.data(); }
    const StockLeg *end() const { return m_legs.data() + m_size; }
    size_t size() const { return m_size; }
    const StockLeg &operator[](size_t i) const { return m_legs[i]; }

private:
    std::array<StockLeg, 5> m_legs;
    size_t m_size = 0;
};

// What an item's receipt moves: out of its transit position exactly what
// was sent, then into its place at the receiving branch. An item received
// as sent has these two moves alone. A counted item's place gets what
// arrived sound (sent - short - damaged, or what was sent when some arrived
// over), and each difference its own move: damaged to DamagedWarehouse and
// over to OverWarehouse of the receiving branch (at the item's location),
// short to ShortWarehouse of the sending branch (location = the receiving
// branch). A counted item's moves of nothing are left out.
StockLegs legsOf(const ReceiptInvoice &invoice, const ReceiptItem &item);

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
