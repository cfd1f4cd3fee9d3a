#pragma once

#include "receipt/scan/scancount.h"
#include "receipt/scan/scanindex.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

// The items of the invoice being counted, for the scan panel: product,
// name, the quantity sent and the quantity counted. In a blind count the
// sent column stays empty while the invoice's count is open. A scan
// repaints its item's counted cell alone (itemCounted).
class CountModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Product, Name, Sent, Counted, ColumnCount };

    // `index` and `count` outlive the model.
    CountModel(const ScanIndex &index, const ScanCount &count, QObject *parent = nullptr);

    // Shows the items of `invoice` (-1: none).
    void setInvoice(int invoice);
    int invoice() const { return m_invoice; }
    void setBlind(bool blind);
    // The item's count changed: its cell is repainted.
    void itemCounted(int item);
    // The invoice's count opened or closed (the sent column in a blind count).
    void countStateChanged();
    // The model row of an item; -1 when not shown.
    int rowOf(int item) const { return m_rows.value(item, -1); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool sentHidden() const;

    const ScanIndex &m_index;
    const ScanCount &m_count;
    int m_invoice = -1;
    bool m_blind = false;
    QList<int> m_items;
    QHash<int, int> m_rows;
};
