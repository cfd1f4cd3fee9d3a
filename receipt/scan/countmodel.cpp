/*
 * Presents one invoice's items as a read-only table. setInvoice fixes the list of rows; names and
 * sent quantities are then read from the index, and counts from the ScanCount, each time a view
 * asks. No quantity is cached here, so whoever changes the count must also call itemCounted or
 * countStateChanged, or the view keeps showing old text.
 */
#include "receipt/scan/countmodel.h"

#include "receipt/countinglines.h"


CountModel::CountModel(const ScanIndex &index, const ScanCount &count, QObject *parent)
    : QAbstractTableModel(parent), m_index(index), m_count(count)
{
}

void CountModel::setInvoice(int invoice)
{
    // The rows hold positions in the index, so setInvoice must run again after the index is
    // rebuilt.
    beginResetModel();
    m_invoice = invoice;
    m_items = invoice >= 0 ? m_index.itemsOf(invoice) : QList<int>();
    m_rows.clear();
    for (int row = 0; row < m_items.size(); ++row)
        m_rows.insert(m_items.at(row), row);
    endResetModel();
}

void CountModel::setBlind(bool blind)
{
    if (blind == m_blind)
        return;
    m_blind = blind;
    countStateChanged();
}

void CountModel::itemCounted(int item)
{
    const int row = rowOf(item);
    if (row < 0)
        return;
    const QModelIndex cell = index(row, Counted);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void CountModel::countStateChanged()
{
    // With no rows the last row would be -1, which gives no valid cell to report.
    if (m_items.isEmpty())
        return;
    emit dataChanged(index(0, Sent), index(int(m_items.size()) - 1, Sent), {Qt::DisplayRole});
}

bool CountModel::sentHidden() const
{
    // An invoice not yet scanned, or already closed, shows its sent quantities even in a blind
    // count.
    return m_blind && m_count.isOpen(m_invoice);
}

int CountModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int CountModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CountModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const int item = m_items.at(index.row());
    const ScanIndex::Item &it = m_index.item(item);
    // Relies on the enum's order: Sent and Counted, the numeric columns, come last.
    if (role == Qt::TextAlignmentRole)
        return index.column() >= Sent ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Product: return it.treeCode;
    case Name: return it.name;
    case Sent: return sentHidden() ? QString() : CountingLines::quantityText(it.sent);
    case Counted: return CountingLines::quantityText(m_count.counted(item));
    default: return {};
    }
}

QVariant CountModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Product: return QStringLiteral("Produto");
    case Name: return QStringLiteral("Nome");
    case Sent: return QStringLiteral("Enviada");
    case Counted: return QStringLiteral("Contada");
    default: return {};
    }
}
