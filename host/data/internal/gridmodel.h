#pragma once

#include "records/recordsetmodel.h"

namespace host {
class DataGrid;
}

namespace host::internal {

// The grid's model: the record set's rows as records::RecordSetModel gives
// them, with the header answering each column's title as the grid shows it
// (what screen readers, the accessibility tree and copies read), not the
// field's name or label.
class GridModel : public records::RecordSetModel
{
    Q_OBJECT

public:
    GridModel(records::DataSource *source, DataGrid *grid);

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    DataGrid *m_grid;
};

} // namespace host::internal
