#pragma once

#include <QHeaderView>

namespace host {
class DataGrid;
}

namespace host::internal {

// The title row of a DataGrid: each section shows its column's caption in
// the column's title font, colour and alignment; a caption in a symbol font
// shows the pictograms its codes stand for (host/fonts.h).
class GridTitleHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit GridTitleHeader(DataGrid *grid);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    DataGrid *m_grid;
};

} // namespace host::internal
