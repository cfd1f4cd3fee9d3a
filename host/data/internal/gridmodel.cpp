#include "data/internal/gridmodel.h"

#include "host/datagrid.h"
#include "host/fonts.h"
#include "host/gridcolumn.h"

namespace host::internal {

GridModel::GridModel(records::DataSource *source, DataGrid *grid)
    : records::RecordSetModel(source, grid)
    , m_grid(grid)
{
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        if (const GridColumn *column = m_grid->column(section)) {
            // A caption in the symbol character set reads as the pictogram
            // the title row draws ("4" is a check mark).
            const QString caption = column->titleCaption();
            return isSymbolFont(column->titleFont()) ? symbolText(caption) : caption;
        }
    }
    return records::RecordSetModel::headerData(section, orientation, role);
}

} // namespace host::internal
