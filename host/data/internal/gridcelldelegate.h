#pragma once

#include <QAbstractItemDelegate>

namespace host {
class DataGrid;
}

namespace host::internal {

// Hands every cell of a DataGrid to the grid's own painter: no per-cell
// widgets or editors, one fixed row height.
class GridCellDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    explicit GridCellDelegate(DataGrid *grid);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    DataGrid *m_grid;
};

} // namespace host::internal
