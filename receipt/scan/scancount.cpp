/*
 * Holds the counted thousandths per item, the set of open invoices and a stack of undoable steps.
 * The methods count and add change the counts but record no step: the caller pushes one, and undo
 * later pops it and subtracts what it holds. Items and invoices are positions in the index, so
 * counts made against one build mean nothing against another.
 */
#include "receipt/scan/scancount.h"

#include <algorithm>

void ScanCount::clear()
{
    m_counted.clear();
    m_open.clear();
    m_steps.clear();
}

records::Quantity ScanCount::add(const ScanIndex &index, int item, qint64 units)
{
    qint64 &count = m_counted[item];
    count += units;
    m_open.insert(index.invoiceOf(index.item(item).branch, index.item(item).entry));
    return records::Quantity::fromUnits(count);
}

int ScanCount::target(const ScanIndex &index, int invoice, const QString &product) const
{
    const QList<int> items = index.itemsOf(invoice, product);
    if (items.isEmpty())
        return -1;
    for (const int item : items) {
        // An item never counted reads as zero, without an entry being created.
        if (m_counted.value(item) < index.item(item).sent.units())
            return item;
    }
    return items.last();
}

ScanCount::Step ScanCount::count(const ScanIndex &index, int invoice, const QString &product,
                                 qint64 units)
{
    Step step;
    step.kind = Step::Kind::Count;
    step.invoice = invoice;
    const QList<int> items = index.itemsOf(invoice, product);
    if (items.isEmpty() || units <= 0)
        return step;
    qint64 left = units;
    for (int i = 0; i < items.size() && left > 0; ++i) {
        const int item = items.at(i);
        const qint64 room = index.item(item).sent.units() - m_counted.value(item);
        // An item already over its sent quantity has negative room, taken as zero. The last item
        // has no limit: with 5 and 2 sent and 4 counted in the first, 10 units split into 1 and 9.
        const qint64 take =
            i == items.size() - 1 ? left : std::min(left, std::max<qint64>(room, 0));
        if (take <= 0)
            continue;
        add(index, item, take);
        step.parts.append({item, take});
        left -= take;
    }
    // There is at least one part here, because the last item takes whatever is left.
    step.item = step.parts.first().first;
    step.units = units;
    return step;
}

ScanCount::Step ScanCount::undo()
{
    // The list must not be empty; callers ask canUndo first.
    Step step = m_steps.takeLast();
    if (step.kind == Step::Kind::Count) {
        // A step pushed after a plain add may carry only its item and units, so it is treated as a
        // single part.
        const QList<std::pair<int, qint64>> parts =
            step.parts.isEmpty() ? QList<std::pair<int, qint64>>{{step.item, step.units}}
                                 : step.parts;
        for (const auto &[item, units] : parts) {
            qint64 &count = m_counted[item];
            count -= units;
            if (count == 0)
                m_counted.remove(item);
        }
    }
    return step;
}

QList<ScanCount::Difference> ScanCount::close(const ScanIndex &index, int invoice)
{
    QList<Difference> differences;
    for (const int item : index.itemsOf(invoice)) {
        const qint64 sent = index.item(item).sent.units();
        const qint64 counted = m_counted.value(item);
        if (counted < sent)
            differences.append(
                {item, Difference::Kind::Short, records::Quantity::fromUnits(sent - counted)});
        else if (counted > sent)
            differences.append(
                {item, Difference::Kind::Over, records::Quantity::fromUnits(counted - sent)});
    }
    m_open.remove(invoice);
    return differences;
}
