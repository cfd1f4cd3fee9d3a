/*
 * Passes painting on to the grid and takes cell sizes from its columns and row height, so the view
 * and the grid agree.
 */
#include "data/internal/gridcelldelegate.h"

#include "host/datagrid.h"

namespace host::internal {

GridCellDelegate::GridCellDelegate(DataGrid *grid) : QAbstractItemDelegate(grid), m_grid(grid)
{
}

void GridCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    m_grid->paintCell(painter, option, index);
}

QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // An index without a column gets a width of 64.
    const GridColumn *column = m_grid->column(index.column());
    return QSize(column ? column->width() : 64, m_grid->rowHeight());
}

} // namespace host::internal
