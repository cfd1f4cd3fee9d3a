#pragma once

#include "host/canvas.h"
#include "host/events.h"
#include "host/export.h"
#include "host/gridcolumn.h"
#include "host/vkeys.h"

#include "records/datasource.h"
#include "records/field.h"

#include <QFlags>
#include <QPixmap>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <memory>
#include <vector>

namespace records {
class RecordSet;
class RecordSetModel;
} // namespace records

namespace host {

enum class GridOption : quint16 {
    Titles = 0x001,              // a title row
    Indicator = 0x002,           // a row indicator column at the left
    ColumnResize = 0x004,        // the user may drag column widths
    ColLines = 0x008,
    RowLines = 0x010,
    Tabs = 0x020,                // Tab and Shift+Tab move between columns
    RowSelect = 0x040,           // the whole current row is shown selected
    AlwaysShowSelection = 0x080, // shown selected also without the focus
    ConfirmDelete = 0x100,       // Ctrl+Delete asks before deleting
    CancelOnExit = 0x200,        // see DataGrid
};
Q_DECLARE_FLAGS(GridOptions, GridOption)

enum class GridDrawFlag : quint8 { Selected = 0x1, Focused = 0x2, Fixed = 0x4 };
Q_DECLARE_FLAGS(GridDrawState, GridDrawFlag)

// A grid over a data source's record set, in the manner of the platform's
// data grid, on a QTableView over records::RecordSetModel. Columns are
// declared by field name; with none declared, every field of the set gets a
// column.
//
// The grid follows the set's current row; when the user moves the current
// cell to another row the set moves too (running its afterScroll). The grid
// never edits in place and never inserts a row, so "cancel on exit" (which
// drops a row the grid began) has nothing to cancel; the option is kept.
// Rows have one fixed height and cells are painted from the model, so large
// sets scroll without per-row work.
//
// While the set's view updates are suspended the set changes under the
// grid, so the cells are not painted from it: the grid shows the picture it
// had when the suspension began (a message box moved over it shows no
// half-written rows), and paints from the set again after the refresh that
// ends the suspension. The picture is taken afresh only when the grid has
// painted since the last one, so a walk that suspends and resumes at every
// row without returning to the event loop pays for one.
//
// Events are raised through host::raiseEvent(): user input is their caller,
// so a failing handler is reported once and ends that action (a failing key
// handler also stops the grid's own action for that key):
//   onCellClick     left button released on a data cell, after the press
//                   moved the current cell there (and the set to its row);
//                   not raised when that move failed
//   onTitleClick    a click on a column title (not after a resize drag)
//   onKeyDown       before the grid's own action; Key is the virtual key code
//                   (host/vkeys.h); setting it to 0 stops the grid's action,
//                   such as Ctrl+Delete deleting the current row
//   onDblClick      the second press of a double click in the cells
//   onDrawColumnCell after the grid painted a data cell (background, text,
//                   lines). canvas() then paints on that cell (clipped to
//                   it) and its brush holds the cell's background: the
//                   column's colour, or the highlight colour when the cell
//                   is shown selected. The set's fields read the row being
//                   painted. A failure there is reported after the paint
//                   pass, and the handler is not called again until the
//                   grid's rows are refreshed.
class QTR_HOST_EXPORT DataGrid : public QTableView
{
    Q_OBJECT

public:
    explicit DataGrid(QWidget *parent = nullptr);
    ~DataGrid() override;
    DataGrid(const DataGrid &) = delete;
    DataGrid &operator=(const DataGrid &) = delete;

    // Shown source; null shows nothing. The grid does not own it.
    void setDataSource(records::DataSource *source);
    records::DataSource *dataSource() const;
    records::RecordSet *dataSet() const; // the source's set; null without one

    // Declares a column for `fieldName` after the others; the grid owns it.
    GridColumn *addColumn(const QString &fieldName);
    int columnCount() const { return int(m_columns.size()); }
    // The column at `index`; null outside 0..columnCount()-1.
    GridColumn *column(int index) const;
    GridColumn *columnByField(const QString &fieldName) const; // null when absent

    GridOptions options() const { return m_options; }
    void setOptions(GridOptions options);
    // Background of cells whose column has no colour of its own.
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    // A read-only grid never deletes a row.
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // The grid always paints the cells' texts; onDrawColumnCell draws over
    // them.
    bool defaultDrawing() const { return true; }

    // The column holding the current cell (the first visible one while the
    // grid has no current cell) and its field; see GridColumn::Field().
    int SelectedIndex() const;
    void setSelectedIndex(int index);
    GridColumn *SelectedColumn() const;
    records::Field SelectedField() const;

    // The canvas of the cell being painted; does nothing outside
    // onDrawColumnCell.
    Canvas &canvas() { return m_canvas; }

    int rowHeight() const { return m_rowHeight; }

    std::function<void(GridColumn *column)> onCellClick;
    std::function<void(GridColumn *column)> onTitleClick;
    std::function<void(QObject *sender, quint16 &key, ShiftState shift)> onKeyDown;
    NotifyEvent onDblClick;
    std::function<void(QObject *sender, const QRect &rect, int dataCol, GridColumn *column,
                       GridDrawState state)>
        onDrawColumnCell;

    // Used by the grid's cell painter; not for other callers.
    void paintCell(QPainter *painter, const QStyleOptionViewItem &option,
                   const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool focusRefused() const;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

public:
    void keyboardSearch(const QString &search) override; // typing does not search

private:
    friend class GridColumn;
    void columnChanged();
    void columnsChanged();
    void applyColumns();
    void applyOptions();
    void syncAutomaticColumns();
    void followSet();
    bool moveSetTo(int row);
    void deleteCurrentRow();
    void updateRowHeight();
    void raiseDrawColumnCell(QPainter *painter, const QRect &rect, int row, GridColumn *column,
                             GridDrawState state, const QColor &background);
    int firstVisibleColumn() const;
    void holdPicture(bool suspended);

    QPointer<records::DataSource> m_source;
    records::RecordSetModel *m_model = nullptr;
    std::vector<std::unique_ptr<GridColumn>> m_columns;
    bool m_automaticColumns = true;
    GridOptions m_options;
    QColor m_color;
    bool m_readOnly = false;
    int m_rowHeight = 17;
    int m_selectedColumn = -1;
    bool m_following = false;
    bool m_userInput = false;
    bool m_applying = false;
    bool m_lastMoveFailed = false;
    bool m_pressOnCell = false;
    bool m_drawFailed = false;
    Canvas m_canvas;
    // The suspended grid's picture (see the class comment).
    QPixmap m_heldPicture;
    bool m_holding = false;
    bool m_paintedSinceHeld = true;
};

// Index of the grid's column bound to `fieldName`; -1 when none (or no grid).
QTR_HOST_EXPORT int ColumnIndexOf(const DataGrid *grid, const QString &fieldName);

} // namespace host

Q_DECLARE_OPERATORS_FOR_FLAGS(host::GridOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(host::GridDrawState)
