#pragma once

#include <QHeaderView>

namespace host {
class DataGrid;
}

namespace host::internal {

// The row indicator column of a DataGrid (shown with GridOption::Indicator):
// a narrow strip that points at the current row.
class GridIndicatorHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit GridIndicatorHeader(DataGrid *grid);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    DataGrid *m_grid;
};

} // namespace host::internal
