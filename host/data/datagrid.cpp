/*
 * Shows the records of a DataSource in a table and keeps the current cell and the set's current
 * row in step. followSet brings the cell to the set's row; currentChanged goes the other way,
 * through moveSetTo, but only while m_userInput marks a key or mouse action. m_following and
 * m_applying keep the grid's own changes from being taken for the user's. Columns live in
 * m_columns, are named to the model by columnsChanged and sized by applyColumns. While the set is
 * suspended, paintEvent shows a held picture instead of the rows.
 */
#include "host/datagrid.h"

#include "data/internal/gridmodel.h"

#include "host/colors.h"
#include "host/events.h"
#include "data/internal/gridcelldelegate.h"
#include "data/internal/gridindicatorheader.h"
#include "data/internal/gridtitleheader.h"
#include "host/presenter.h"

#include "records/datasource.h"
#include "records/recordset.h"
#include "records/recordsetmodel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>

#include <exception>

namespace host {

namespace {

// What the grid itself says to the clerk.
namespace texts {
const QString ConfirmDelete = QStringLiteral("Excluir registro?");
}


} // namespace

DataGrid::DataGrid(QWidget *parent)
    : QTableView(parent),
      m_options(GridOption::Titles | GridOption::ColumnResize | GridOption::ColLines
                | GridOption::RowLines | GridOption::Tabs | GridOption::ConfirmDelete
                | GridOption::CancelOnExit),
      m_color(clWindow)
{
    setHorizontalHeader(new internal::GridTitleHeader(this));
    setVerticalHeader(new internal::GridIndicatorHeader(this));
    setItemDelegate(new internal::GridCellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // paintCell draws the lines itself, according to ColLines and RowLines.
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setDragEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    horizontalHeader()->setMinimumSectionSize(1);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int logicalIndex) {
        GridColumn *clicked = column(logicalIndex);
        if (clicked && onTitleClick)
            raiseEvent([&] { onTitleClick(clicked); });
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logicalIndex, int, int newSize) {
                // Only a drag by the user may change a stored width. applyColumns resizes sections
                // as well, and hiding one reports a new size of 0, which would wipe out the
                // column's width.
                if (m_applying)
                    return;
                if (GridColumn *resized = column(logicalIndex))
                    resized->m_width = newSize;
            });

    setColor(m_color);
    updateRowHeight();
    applyOptions();
}

DataGrid::~DataGrid() = default;

void DataGrid::setDataSource(records::DataSource *source)
{
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;

    // setModel makes a new selection model without deleting the old one. Both old objects are
    // deleted after the switch, when the view no longer uses them.
    QItemSelectionModel *oldSelection = selectionModel();
    records::RecordSetModel *oldModel = m_model;
    m_model = source ? new internal::GridModel(source, this) : nullptr;
    setModel(m_model);
    delete oldSelection;
    delete oldModel;

    if (m_model) {
        connect(m_model, &records::RecordSetModel::currentRowChanged, this,
                [this] { followSet(); });
        connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
            // A reset brings new rows, so a draw handler that failed gets another chance.
            m_drawFailed = false;
            applyColumns();
            followSet();
        });
        connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] { followSet(); });
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { followSet(); });
        connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { followSet(); });
        connect(m_model, &QAbstractItemModel::columnsInserted, this, [this] { applyColumns(); });
        connect(source, &records::DataSource::stateChanged, this,
                [this] { syncAutomaticColumns(); });
        connect(source, &records::DataSource::refreshed, this,
                [this] { syncAutomaticColumns(); });
        // While the set's views are suspended it changes under the model,
        // which still answers with the old row count: nothing may be painted
        // from it until the refresh that follows the resume (a message box
        // shown meanwhile must not reveal half-written rows).
        connect(source, &records::DataSource::suspendedChanged, this,
                [this](bool suspended) { holdPicture(suspended); });
    }
    // Forgets the hold state of the previous source. Marking the view as painted forces a new
    // picture, and a set that is already suspended must be held right away, as its signal has gone
    // by.
    records::RecordSet *set = source ? source->dataSet() : nullptr;
    m_holding = false;
    m_paintedSinceHeld = true;
    holdPicture(set && set->controlsDisabled());
    m_drawFailed = false;
    syncAutomaticColumns();
    // Needed even after the sync, which does nothing when the field names are unchanged: the new
    // model must still be given its columns.
    columnsChanged();
}

records::DataSource *DataGrid::dataSource() const
{
    return m_source;
}

records::RecordSet *DataGrid::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

GridColumn *DataGrid::addColumn(const QString &fieldName)
{
    // The first column added by hand throws away the automatic ones, so pointers to those are dead
    // from here on.
    if (m_automaticColumns) {
        m_columns.clear();
        m_automaticColumns = false;
    }
    m_columns.push_back(std::unique_ptr<GridColumn>(new GridColumn(this, fieldName)));
    columnsChanged();
    // The grid keeps ownership. The pointer survives later additions, since the list moves only
    // its unique_ptrs.
    return m_columns.back().get();
}

GridColumn *DataGrid::column(int index) const
{
    if (index < 0 || index >= int(m_columns.size()))
        return nullptr;
    return m_columns[size_t(index)].get();
}

GridColumn *DataGrid::columnByField(const QString &fieldName) const
{
    const int index = ColumnIndexOf(this, fieldName);
    return index < 0 ? nullptr : column(index);
}

void DataGrid::syncAutomaticColumns()
{
    if (!m_automaticColumns)
        return;
    QStringList wanted;
    if (records::RecordSet *set = dataSet()) {
        for (const records::FieldDef &def : set->layout().fields)
            wanted.append(def.name);
    }
    QStringList current;
    for (const auto &c : m_columns)
        current.append(c->FieldName());
    // The same names in the same order keep the existing GridColumn objects, and with them their
    // widths and other settings. Any difference rebuilds them all and ends the life of the old
    // ones.
    if (wanted == current)
        return;
    m_columns.clear();
    for (const QString &name : std::as_const(wanted))
        m_columns.push_back(std::unique_ptr<GridColumn>(new GridColumn(this, name)));
    columnsChanged();
}

void DataGrid::columnsChanged()
{
    if (m_model) {
        QStringList names;
        for (const auto &c : m_columns)
            names.append(c->FieldName());
        // The model comes before applyColumns, because the header takes its number of sections
        // from it.
        if (m_model->columnFields() != names)
            m_model->setColumnFields(names);
    }
    applyColumns();
    followSet();
}

void DataGrid::columnChanged()
{
    applyColumns();
}

void DataGrid::applyColumns()
{
    QScopedValueRollback guard(m_applying, true);
    QHeaderView *header = horizontalHeader();
    // The header and m_columns can disagree for a while during a change. With 5 columns and 3
    // sections, only sections 0 to 2 are set.
    const int sections = std::min(header->count(), columnCount());
    for (int i = 0; i < sections; ++i) {
        const GridColumn *c = column(i);
        header->resizeSection(i, c->width());
        setColumnHidden(i, !c->isVisible());
    }
    header->updateGeometry();
    header->viewport()->update();
    viewport()->update();
}

void DataGrid::setOptions(GridOptions options)
{
    m_options = options;
    applyOptions();
}

void DataGrid::applyOptions()
{
    horizontalHeader()->setVisible(m_options.testFlag(GridOption::Titles));
    horizontalHeader()->setSectionResizeMode(m_options.testFlag(GridOption::ColumnResize)
                                                 ? QHeaderView::Interactive
                                                 : QHeaderView::Fixed);
    verticalHeader()->setVisible(m_options.testFlag(GridOption::Indicator));
    setSelectionBehavior(m_options.testFlag(GridOption::RowSelect)
                             ? QAbstractItemView::SelectRows
                             : QAbstractItemView::SelectItems);
    setTabKeyNavigation(m_options.testFlag(GridOption::Tabs));
    // RowLines adds a pixel to the row height, so the height has to follow the options.
    updateRowHeight();
    applyColumns();
}

void DataGrid::setColor(const QColor &color)
{
    // An invalid colour puts the default back.
    m_color = color.isValid() ? color : clWindow;
    QPalette p = palette();
    p.setColor(QPalette::Base, m_color);
    setPalette(p);
    viewport()->update();
}

void DataGrid::updateRowHeight()
{
    // A font 13 pixels high gives rows of 16, or 17 with row lines.
    m_rowHeight = fontMetrics().height() + 3
                  + (m_options.testFlag(GridOption::RowLines) ? 1 : 0);
    QHeaderView *rows = verticalHeader();
    // Lowered first, because the header does not let the default size go below its minimum.
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(m_rowHeight);
}

void DataGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The row height is worked out from the font's metrics and would stay at the old font's
        // size.
        updateRowHeight();
        applyColumns();
    } else if (event->type() == QEvent::ActivationChange) {
        viewport()->update(); // the selected cell shows only in an active window
    }
}

int DataGrid::firstVisibleColumn() const
{
    for (int i = 0; i < columnCount(); ++i) {
        if (m_columns[size_t(i)]->isVisible())
            return i;
    }
    return -1;
}

// The current cell decides. Without one, as in an empty set, the last column used counts if it is
// visible, then the first visible one; -1 means that no column can be selected.
int DataGrid::SelectedIndex() const
{
    const QModelIndex current = currentIndex();
    if (current.isValid())
        return current.column();
    const GridColumn *remembered = column(m_selectedColumn);
    if (remembered && remembered->isVisible())
        return m_selectedColumn;
    return firstVisibleColumn();
}

void DataGrid::setSelectedIndex(int index)
{
    if (!column(index))
        return;
    // Remembered even without a current cell, so that followSet uses this column once the set has
    // a row.
    m_selectedColumn = index;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.column() != index) {
        // Only the column changes here; the flag keeps currentChanged from moving the set.
        QScopedValueRollback guard(m_following, true);
        selectionModel()->setCurrentIndex(m_model->index(current.row(), index),
                                          QItemSelectionModel::ClearAndSelect);
    }
}

GridColumn *DataGrid::SelectedColumn() const
{
    return column(SelectedIndex());
}

records::Field DataGrid::SelectedField() const
{
    const GridColumn *selected = SelectedColumn();
    return selected ? selected->Field() : records::Field();
}

void DataGrid::followSet()
{
    if (!m_model || !selectionModel())
        return;
    // Without the flag, currentChanged could answer this move by moving the set again.
    QScopedValueRollback guard(m_following, true);
    const int row = m_model->currentRow();
    // An empty set or a row the model does not have clears the cell. m_selectedColumn is left
    // alone and serves when rows return.
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clearCurrentIndex();
        return;
    }
    const int col = SelectedIndex();
    if (col < 0)
        return;
    const QModelIndex target = m_model->index(row, col);
    if (currentIndex() != target)
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    // Done even when the cell is the same, since the user may have scrolled the row out of view.
    scrollTo(target);
    verticalHeader()->viewport()->update();
}

void DataGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (current.isValid())
        m_selectedColumn = current.column();
    if (previous.row() != current.row())
        verticalHeader()->viewport()->update();
    // Nothing to pass on when the grid is following the set, or when only the column changed and
    // the row already matches.
    if (m_following || !m_model || !current.isValid() || current.row() == m_model->currentRow())
        return;
    if (m_userInput) {
        moveSetTo(current.row());
    } else {
        // Qt moved the cell on its own (rows removed, focus arriving): the
        // set decides, so go back to its row once Qt is done.
        QMetaObject::invokeMethod(this, &DataGrid::followSet, Qt::QueuedConnection);
    }
}

bool DataGrid::moveSetTo(int row)
{
    // Moving the set runs its afterScroll; the user's action is the caller.
    const bool moved = raiseEvent([&] { m_model->setCurrentRow(row); });
    // mouseReleaseEvent reads this, so a press whose move failed is not reported as a cell click.
    // followSet then returns the cell to the row the set is still on.
    m_lastMoveFailed = !moved;
    if (!moved)
        followSet();
    return moved;
}

void DataGrid::keyPressEvent(QKeyEvent *event)
{
    quint16 key = VirtualKeyOf(*event);
    // A key without a virtual code goes straight to Qt and is not offered to onKeyDown.
    if (key == 0) {
        QScopedValueRollback input(m_userInput, true);
        QTableView::keyPressEvent(event);
        return;
    }
    const ShiftState shift = ShiftStateOf(*event);
    bool stopped = false;
    const bool finished = raiseEvent([&] {
        if (onKeyDown)
            onKeyDown(this, key, shift);
        // A handler uses up the key by setting it to 0, which also holds back the Ctrl+Delete
        // below.
        if (key == 0) {
            stopped = true;
        } else if (key == vk::Delete && shift.testFlag(ShiftKey::Ctrl)) {
            stopped = true;
            deleteCurrentRow();
        }
    });
    // A handler that failed counts as having used the key, so Qt does not act on it as well.
    if (!finished || stopped) {
        event->accept();
        return;
    }
    // Raised only round Qt's own handling: a row change in there is the user's and moves the set,
    // while what onKeyDown did is not covered.
    QScopedValueRollback input(m_userInput, true);
    QTableView::keyPressEvent(event);
}

// Left empty to turn off Qt's search by typing, which would jump to a matching row and take the
// set along.
void DataGrid::keyboardSearch(const QString &)
{
}

void DataGrid::deleteCurrentRow()
{
    records::RecordSet *set = dataSet();
    // Checked before the question, so the clerk is not asked about a row that cannot be deleted.
    if (m_readOnly || !set || !set->isOpen() || set->isEmpty() || set->readOnly())
        return;
    if (m_options.testFlag(GridOption::ConfirmDelete)
        && !presenter().ask(texts::ConfirmDelete, window()))
        return;
    set->deleteCurrent();
}

// Qt gives a clicked grid the focus before it delivers the press. When the
// exit rule of the field being left refused that (and kept the focus), the
// press must not move the row or click a cell, as the platform's grid did
// not: the clerk is still in the field.
bool DataGrid::focusRefused() const
{
    // Applies only if a click can give the grid focus: under StrongFocus a missing focus means
    // refusal, under TabFocus it is normal and the press goes on.
    return focusPolicy() & Qt::ClickFocus && !hasFocus();
}

void DataGrid::mousePressEvent(QMouseEvent *event)
{
    // Cleared before Qt handles the press, because moveSetTo may set it again during that call.
    m_lastMoveFailed = false;
    if (focusRefused()) {
        m_pressOnCell = false;
        event->accept();
        return;
    }
    // Looked up before Qt handles the press, which can scroll the rows and put another cell under
    // the pointer.
    m_pressOnCell = indexAt(event->position().toPoint()).isValid();
    QScopedValueRollback input(m_userInput, true);
    QTableView::mousePressEvent(event);
}

void DataGrid::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging with the button down can move the current cell, and the set must go with it.
    QScopedValueRollback input(m_userInput, true);
    QTableView::mouseMoveEvent(event);
}

void DataGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    const bool onCell = indexAt(event->position().toPoint()).isValid();
    // Press and release must both be on a cell, though not the same one; the column reported is
    // the selected one, not the one under the pointer.
    const bool click = event->button() == Qt::LeftButton && m_pressOnCell && onCell
                       && !m_lastMoveFailed;
    // Cleared before the handler runs, so one press gives at most one click.
    m_pressOnCell = false;
    if (!click || !onCellClick)
        return;
    GridColumn *selected = SelectedColumn();
    if (selected)
        raiseEvent([&] { onCellClick(selected); });
}

void DataGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (focusRefused()) {
        m_pressOnCell = false;
        event->accept();
        return;
    }
    {
        // The block ends the flag before onDblClick runs, so that a cell change caused by the
        // handler is not taken for the user's.
        QScopedValueRollback input(m_userInput, true);
        QTableView::mouseDoubleClickEvent(event);
    }
    // Its release counts as a click again, as the platform's grid had it.
    m_pressOnCell = indexAt(event->position().toPoint()).isValid();
    if (event->button() == Qt::LeftButton && onDblClick)
        raiseEvent(onDblClick, this);
}

void DataGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // The highlight depends on the focus, and it can cover a whole row, so the whole viewport is
    // repainted.
    viewport()->update();
}

void DataGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void DataGrid::holdPicture(bool suspended)
{
    if (suspended == m_holding)
        return;
    if (suspended) {
        // Nothing painted since the last picture: the screen still shows it.
        if (m_paintedSinceHeld || m_heldPicture.isNull()) {
            // grab paints through paintEvent, so m_holding must still be false here or the picture
            // would copy the previous one. A hidden grid gets an empty picture.
            m_heldPicture = viewport()->isVisible() ? viewport()->grab() : QPixmap();
            // Cleared after the grab, which has just set it. Suspending, resuming and suspending
            // again with no paint between reuses the first picture.
            m_paintedSinceHeld = false;
        }
        m_holding = true;
    } else {
        m_holding = false;
        viewport()->update();
    }
}

void DataGrid::paintEvent(QPaintEvent *event)
{
    if (!m_holding) {
        m_paintedSinceHeld = true;
        QTableView::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    // Fills what the picture does not cover, as when it is empty or the grid has grown since.
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.drawPixmap(0, 0, m_heldPicture);
}

void DataGrid::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    // The held picture does not move with the rows it shows.
    if (m_holding)
        viewport()->update();
}

void DataGrid::paintCell(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index)
{
    GridColumn *col = column(index.column());
    const QModelIndex current = currentIndex();
    // Without focus the current cell looks like any other unless AlwaysShowSelection is on.
    const bool showSelection =
        hasFocus() || m_options.testFlag(GridOption::AlwaysShowSelection);
    const bool inCurrent = current.isValid()
                           && (m_options.testFlag(GridOption::RowSelect)
                                   ? current.row() == index.row()
                                   : current == index);
    GridDrawState state;
    state.setFlag(GridDrawFlag::Selected, inCurrent && showSelection);
    // Given to the one current cell, even under RowSelect, where the whole row is Selected.
    state.setFlag(GridDrawFlag::Focused, current == index && hasFocus());

    // The lines take the last column and row of pixels; the cell is the rest.
    QRect cell = option.rect;
    // With both kinds of line, a 100x17 rectangle leaves a cell of 99x16, and the handler gets
    // that smaller one.
    if (m_options.testFlag(GridOption::ColLines))
        cell.setWidth(cell.width() - 1);
    if (m_options.testFlag(GridOption::RowLines))
        cell.setHeight(cell.height() - 1);

    const bool selected = state.testFlag(GridDrawFlag::Selected);
    const QColor background = selected ? clHighlight : (col ? col->color() : m_color);
    painter->fillRect(cell, background);

    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        const Qt::Alignment align = (col ? col->alignment() : Qt::AlignLeft)
                                    & Qt::AlignHorizontal_Mask;
        painter->save();
        painter->setClipRect(cell);
        painter->setPen(selected ? clHighlightText : clWindowText);
        painter->drawText(cell.adjusted(2, 0, -2, 0),
                          int(align | Qt::AlignVCenter | Qt::TextSingleLine), text);
        painter->restore();
    }

    painter->setPen(clSilver);
    if (m_options.testFlag(GridOption::ColLines))
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    if (m_options.testFlag(GridOption::RowLines))
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());

    // Comes last, so the handler draws over a finished cell and may leave it as it is.
    if (col && onDrawColumnCell && !m_drawFailed)
        raiseDrawColumnCell(painter, cell, index.row(), col, state, background);
}

void DataGrid::raiseDrawColumnCell(QPainter *painter, const QRect &rect, int row,
                                   GridColumn *column, GridDrawState state,
                                   const QColor &background)
{
    records::RecordSet *set = dataSet();
    if (!set)
        return;
    painter->save();
    painter->setClipRect(rect);
    m_canvas.setPainter(painter);
    // The brush starts as the cell's own background, so a FillRect by the handler matches a
    // selected row too.
    m_canvas.setBrushColor(background);
    try {
        // Lives only for the handler call and ends on an exception as well, before the catch runs.
        records::RowReadScope painted(*set, row);
        onDrawColumnCell(this, rect, column->Index(), column, state);
    } catch (...) {
        // A message box inside a paint pass would repaint this very grid
        // under an open painter: hand the failure to the dispatcher once the
        // pass is over, and stop asking this handler until the rows change.
        m_drawFailed = true;
        // Keeps the exception alive until the queued call throws it again inside raiseEvent.
        std::exception_ptr failure = std::current_exception();
        QMetaObject::invokeMethod(
            this, [failure] { raiseEvent([&] { std::rethrow_exception(failure); }); },
            Qt::QueuedConnection);
    }
    // Reached after a failure too. The painter is only lent for this call, and a canvas without
    // one draws nothing.
    m_canvas.setPainter(nullptr);
    painter->restore();
}

int ColumnIndexOf(const DataGrid *grid, const QString &fieldName)
{
    if (!grid)
        return -1;
    for (int i = 0; i < grid->columnCount(); ++i) {
        // Letter case is ignored, and of two columns on the same field the first is found.
        if (grid->column(i)->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace host
