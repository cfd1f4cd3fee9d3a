/*
 * Gives a grid column its look and its data field. The caption, title font, alignment, width and
 * cell colour come from an explicit setting or else from the field, the grid or a measurement. The
 * field is sought by name in the grid's current data set at each request, so these fallbacks
 * follow a change of set or layout. The setters store their value first and then tell the grid
 * through columnChanged.
 */
#include "host/gridcolumn.h"

#include "host/datagrid.h"

#include "records/recordset.h"

#include <QFontMetrics>

#include <algorithm>

namespace host {

GridColumn::GridColumn(DataGrid *grid, const QString &fieldName)
    : m_grid(grid), m_fieldName(fieldName.trimmed())
{
}

records::Field GridColumn::Field() const
{
    records::RecordSet *set = m_grid->dataSet();
    if (!set)
        return {};
    // Grids ask at every refresh and every painted cell: try where the name
    // was found last before looking it up.
    const QList<records::FieldDef> &defs = set->layout().fields;
    // The hint counts only while the layout has this exact name at that position, so another set
    // or a reordered layout falls through to the lookup. A failed lookup leaves -1, which the
    // first test rejects.
    if (m_fieldHint >= 0 && m_fieldHint < defs.size() && defs.at(m_fieldHint).name == m_fieldName)
        return set->field(m_fieldHint);
    const int index = set->fieldIndex(m_fieldName);
    m_fieldHint = index;
    return index < 0 ? records::Field() : set->field(index);
}

int GridColumn::Index() const
{
    for (int i = 0; i < m_grid->columnCount(); ++i) {
        if (m_grid->column(i) == this)
            return i;
    }
    return -1;
}

QString GridColumn::titleCaption() const
{
    // An explicit caption wins even when it is empty. The column's own name serves only while the
    // field can't be found.
    if (m_titleCaption)
        return *m_titleCaption;
    const records::Field field = Field();
    return field.isValid() ? field.def().label() : m_fieldName;
}

void GridColumn::setTitleCaption(const QString &caption)
{
    m_titleCaption = caption;
    m_grid->columnChanged();
}

QFont GridColumn::titleFont() const
{
    return m_titleFont ? *m_titleFont : m_grid->font();
}

void GridColumn::setTitleFont(const QFont &font)
{
    m_titleFont = font;
    m_grid->columnChanged();
}

QColor GridColumn::titleColor() const
{
    return m_titleColor;
}

void GridColumn::setTitleColor(const QColor &color)
{
    m_titleColor = color;
    m_grid->columnChanged();
}

void GridColumn::setTitleAlignment(Qt::Alignment alignment)
{
    m_titleAlignment = alignment;
    m_grid->columnChanged();
}

Qt::Alignment GridColumn::alignment() const
{
    if (m_alignment)
        return *m_alignment;
    const records::Field field = Field();
    return field.isValid() ? field.def().effectiveAlignment() : Qt::AlignLeft;
}

void GridColumn::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    m_grid->columnChanged();
}

int GridColumn::width() const
{
    return m_width >= 0 ? m_width : defaultWidth();
}

void GridColumn::setWidth(int width)
{
    // A negative m_width means that no width was set, so setWidth(-5) stores 0 and does not bring
    // the default width back.
    m_width = std::max(0, width);
    m_grid->columnChanged();
}

int GridColumn::defaultWidth() const
{
    // As many average characters as the field holds (bounded), and never
    // narrower than the title.
    int characters = 10;
    const records::Field field = Field();
    if (field.isValid()) {
        const records::FieldDef &def = field.def();
        if (def.kind == records::FieldKind::Text)
            characters = def.size > 0 ? std::clamp(def.size, 2, 40) : 10;
        else
            characters = 12;
    }
    const QFont cellsFont = m_grid->font();
    const QFont title = titleFont();
    const QString caption = titleCaption();
    // Measuring text is repeated only when one of its inputs changed; the fonts, caption and
    // character count together are the key of the kept width.
    if (m_measured && m_measured->characters == characters && m_measured->caption == caption
        && m_measured->cells == cellsFont && m_measured->title == title)
        return m_measured->width;
    // For a text field of size 60 the count is bounded to 40; with an average character of 7
    // pixels the cells ask for 40 * 7 + 6 = 286, and a title 90 pixels wide asks for 98, so 286
    // wins.
    const int width = std::max(QFontMetrics(cellsFont).averageCharWidth() * characters + 6,
                               QFontMetrics(title).horizontalAdvance(caption) + 8);
    m_measured = MeasuredWidth{cellsFont, title, caption, characters, width};
    return width;
}

void GridColumn::setVisible(bool visible)
{
    m_visible = visible;
    m_grid->columnChanged();
}

QColor GridColumn::color() const
{
    // An invalid colour stands for none, so setting QColor() returns the column to the grid's
    // colour.
    return m_color.isValid() ? m_color : m_grid->color();
}

void GridColumn::setColor(const QColor &color)
{
    m_color = color;
    m_grid->columnChanged();
}

} // namespace host
