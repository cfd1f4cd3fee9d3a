/*
 * Paints and measures a grid's title row, asking the grid for a section's column at that moment,
 * so no title data is held here. Painting fills a style option from the column and hands it to the
 * style; measuring uses the same title font, so the row is high enough for what is drawn. A
 * section without a column falls back to the grid's font.
 */
#include "data/internal/gridtitleheader.h"

#include "host/datagrid.h"
#include "host/fonts.h"

#include <QPainter>
#include <QStyleOptionHeaderV2>

namespace host::internal {

GridTitleHeader::GridTitleHeader(DataGrid *grid)
    : QHeaderView(Qt::Horizontal, grid), m_grid(grid)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionsMovable(false);
    setSortIndicatorShown(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void GridTitleHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    const GridColumn *column = m_grid->column(logicalIndex);
    const QFont font = column ? column->titleFont() : m_grid->font();

    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    option.text = column ? column->titleCaption() : QString();
    if (isSymbolFont(font))
        option.text = symbolText(option.text);
    option.textAlignment =
        (column ? column->titleAlignment() & Qt::AlignHorizontal_Mask : Qt::AlignLeft)
        | Qt::AlignVCenter;
    // initStyleOptionForIndex may have filled these in; the title row shows text alone, cut off
    // rather than elided.
    option.icon = QIcon();
    option.sortIndicator = QStyleOptionHeader::None;
    option.textElideMode = Qt::ElideNone;
    option.fontMetrics = QFontMetrics(font);
    if (column)
        option.palette.setColor(QPalette::ButtonText, column->titleColor());

    painter->save();
    // The style draws the text with the painter's font; option.fontMetrics only measures it.
    painter->setFont(font);
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
}

QSize GridTitleHeader::sectionSizeFromContents(int logicalIndex) const
{
    const GridColumn *column = m_grid->column(logicalIndex);
    const QFontMetrics metrics(column ? column->titleFont() : m_grid->font());
    const int width = column ? column->width() : defaultSectionSize();
    // Six pixels of air: a font 15 pixels high gives a row of 21.
    return QSize(width, metrics.height() + 6);
}

} // namespace host::internal
