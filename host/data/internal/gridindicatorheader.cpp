/*
 * Draws the narrow strip left of the grid's rows, with an arrow at the current row.
 */
#include "data/internal/gridindicatorheader.h"

#include "host/datagrid.h"

#include <QPainter>
#include <QPolygon>

namespace host::internal {

GridIndicatorHeader::GridIndicatorHeader(DataGrid *grid)
    : QHeaderView(Qt::Vertical, grid), m_grid(grid)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    // A minimum of 1 leaves the row height to the grid instead of the style's own lower limit.
    setMinimumSectionSize(1);
    setSectionResizeMode(QHeaderView::Fixed);
}

QSize GridIndicatorHeader::sizeHint() const
{
    return QSize(12, QHeaderView::sizeHint().height());
}

void GridIndicatorHeader::paintSection(QPainter *painter, const QRect &rect,
                                       int logicalIndex) const
{
    painter->fillRect(rect, palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::Dark));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    // Without a current cell row() is -1, which matches no section, so no arrow is drawn.
    if (logicalIndex != m_grid->currentIndex().row())
        return;
    const QPoint c = rect.center();
    // The arrow points right: around a centre of (6, 10) its corners are (4, 6), (8, 10) and (4,
    // 14).
    const QPolygon arrow({QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()),
                          QPoint(c.x() - 2, c.y() + 4)});
    painter->setBrush(palette().color(QPalette::WindowText));
    painter->setPen(Qt::NoPen);
    painter->drawPolygon(arrow);
}

} // namespace host::internal
