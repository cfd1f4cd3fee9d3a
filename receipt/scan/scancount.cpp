#include "receipt/scan/scancount.h"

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
        if (m_counted.value(item) < index.item(item).sent.units())
            return item;
    }
    return items.last();
}

ScanCount::Step ScanCount::undo()
{
    Step step = m_steps.takeLast();
    if (step.kind == Step::Kind::Count) {
        qint64 &count = m_counted[step.item];
        count -= step.units;
        if (count == 0)
            m_counted.remove(step.item);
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
            differences.append({item, Difference::Kind::Short, records::Quantity::fromUnits(sent - counted)});
        else if (counted > sent)
            differences.append({item, Difference::Kind::Over, records::Quantity::fromUnits(counted - sent)});
    }
    m_open.remove(invoice);
    return differences;
}
