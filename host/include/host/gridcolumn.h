#pragma once

#include "host/export.h"

#include "records/field.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

namespace host {

class DataGrid;

// One column of a DataGrid, bound to a field by name (never by position).
// Owned by its grid; a pointer stays valid as long as the grid keeps the
// column. Unset properties follow the grid or the field: the title caption
// is the field's display label, the title font the grid's font, the colour
// the grid's colour, the alignment the field's, the width a default from the
// field's size.
class QTR_HOST_EXPORT GridColumn
{
public:
    GridColumn(const GridColumn &) = delete;
    GridColumn &operator=(const GridColumn &) = delete;

    QString FieldName() const { return m_fieldName; }
    // The field of the grid's data set with that name; invalid (check
    // isValid()) when the grid has no data set or the set lacks the field.
    // While the grid paints a cell it reads the row being painted.
    records::Field Field() const;
    DataGrid *Grid() const { return m_grid; }
    int Index() const;

    QString titleCaption() const;
    void setTitleCaption(const QString &caption);
    QFont titleFont() const;
    void setTitleFont(const QFont &font);
    QColor titleColor() const;                 // the title font's colour
    void setTitleColor(const QColor &color);
    Qt::Alignment titleAlignment() const { return m_titleAlignment; } // left by default
    void setTitleAlignment(Qt::Alignment alignment);

    Qt::Alignment alignment() const;           // of the cells
    void setAlignment(Qt::Alignment alignment);
    int width() const;                         // pixels
    void setWidth(int width);
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    // The grid never edits in place; read-only is kept for the module's
    // rules and tells nothing to the grid.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    QColor color() const;                      // background of the cells
    void setColor(const QColor &color);

private:
    friend class DataGrid;
    GridColumn(DataGrid *grid, const QString &fieldName);
    int defaultWidth() const;

    // The last default width and what it was measured from: a grid applies
    // its columns at every refresh of its set, and measuring text is slow.
    struct MeasuredWidth
    {
        QFont cells;
        QFont title;
        QString caption;
        int characters;
        int width;
    };

    DataGrid *m_grid;
    QString m_fieldName;
    std::optional<QString> m_titleCaption;
    std::optional<QFont> m_titleFont;
    QColor m_titleColor = QColor(0, 0, 0);
    Qt::Alignment m_titleAlignment = Qt::AlignLeft;
    std::optional<Qt::Alignment> m_alignment;
    int m_width = -1; // -1: the default
    bool m_visible = true;
    bool m_readOnly = false;
    QColor m_color; // invalid: the grid's
    mutable std::optional<MeasuredWidth> m_measured;
    mutable int m_fieldHint = -1; // where the field was last found in the set's layout
};

} // namespace host
