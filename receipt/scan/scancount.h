#pragma once

#include "receipt/scan/scanindex.h"

#include "records/decimal.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

// What the clerk counted by scanning, per item of the index, in thousandths
// of the item's unit, and the steps that can be undone, last first. An
// invoice's count is open from its first counted scan until it is closed;
// closing compares counted with sent.
class ScanCount
{
public:
    // One undoable scan: a count into an item, or an invoice made current
    // (and marked) by a scan, with what was there before.
    struct Step
    {
        enum class Kind { Count, Invoice };
        Kind kind = Kind::Count;
        int item = -1;                       // Count: the first item counted into
        qint64 units = 0;                    // Count: thousandths added in all
        QList<std::pair<int, qint64>> parts; // Count: (item, thousandths), in order
        int invoice = -1;                    // the invoice the scan was for
        int previousRow = -1;                // Invoice: the invoice list's current row before
        QString previousMarker;              // Invoice: its marker before ("" when unchanged)
        QString code;                        // the scan, for the log
    };
    // A difference between counted and sent, as a counting line proposes it.
    struct Difference
    {
        enum class Kind { Short, Over };
        int item = -1;
        Kind kind = Kind::Short;
        records::Quantity quantity;
    };

    // Everything goes (a new fetch).
    void clear();

    // Adds `units` thousandths to the item; opens its invoice's count.
    // Returns the item's new count.
    records::Quantity add(const ScanIndex &index, int item, qint64 units);
    // Counts `units` of `product` into the invoice's items of it, each
    // filled up to what it was sent in the invoice's order and what is left
    // into the last; records it as one step. Nothing (an empty step) when the
    // invoice has no item of the product.
    Step count(const ScanIndex &index, int invoice, const QString &product, qint64 units);
    records::Quantity counted(int item) const
    {
        return records::Quantity::fromUnits(m_counted.value(item));
    }
    bool isOpen(int invoice) const { return m_open.contains(invoice); }
    // The item the next unit of `product` in `invoice` goes to: the first of
    // its items not yet counted up to what was sent, else the last.
    int target(const ScanIndex &index, int invoice, const QString &product) const;

    void push(Step step) { m_steps.append(std::move(step)); }
    bool canUndo() const { return !m_steps.isEmpty(); }
    // Takes the last step; a count is taken back here, an invoice step is
    // the caller's to take back.
    Step undo();

    // Closes the invoice's count: each item whose count differs from what
    // was sent, in the invoice's order (an item never scanned counts zero).
    // The counts stay, so the clerk can scan on and close again.
    QList<Difference> close(const ScanIndex &index, int invoice);

private:
    QHash<int, qint64> m_counted;
    QSet<int> m_open;
    QList<Step> m_steps;
};
