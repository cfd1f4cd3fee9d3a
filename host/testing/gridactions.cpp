/*
 * Turns a row and field name into viewport coordinates and sends QTest mouse and key events there.
 * The cell clicks share one path: activate the window, locate the cell through cellCentre, send
 * the events, then settle. A null point from cellCentre means there is nothing to click, and the
 * click helpers then return false without sending any event. Title clicks take their position from
 * the header instead.
 */
#include "host/testing/gridactions.h"

#include "host/datagrid.h"
#include "host/testing/useractions.h"

#include <QHeaderView>
#include <QTest>

namespace host::testing {

namespace {

void prepare(DataGrid *grid)
{
    if (!grid->window()->isActiveWindow())
        activate(grid->window());
}

} // namespace

QPoint cellCentre(DataGrid *grid, int row, const QString &field)
{
    if (!grid || !grid->model())
        return QPoint();
    const int column = ColumnIndexOf(grid, field);
    if (column < 0 || row < 0 || row >= grid->model()->rowCount())
        return QPoint();
    // Both indices are within the model here: with 3 rows, row 2 passes and row 3 has already
    // returned a null point.
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    settle();
    // Read only after the scroll has settled, because the rectangle is relative to the current
    // scroll position.
    const QRect rect = grid->visualRect(index);
    return rect.isValid() ? rect.center() : QPoint();
}

bool clickCell(DataGrid *grid, int row, const QString &field, Qt::KeyboardModifiers modifiers)
{
    if (!grid)
        return false;
    // Comes before the position is taken, so that whatever activation changes in the layout is
    // already in it.
    prepare(grid);
    const QPoint at = cellCentre(grid, row, field);
    if (at.isNull())
        return false;
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, at);
    settle();
    return true;
}

bool doubleClickCell(DataGrid *grid, int row, const QString &field)
{
    if (!grid)
        return false;
    prepare(grid);
    const QPoint at = cellCentre(grid, row, field);
    if (at.isNull())
        return false;
    // QTest::mouseDClick sends only the double press; a user's double click
    // is a click followed by a double press and its release.
    QWidget *cells = grid->viewport();
    QTest::mousePress(cells, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(cells, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(cells, Qt::LeftButton, Qt::NoModifier, at);
    settle();
    return true;
}

bool clickTitle(DataGrid *grid, const QString &field)
{
    if (!grid)
        return false;
    QHeaderView *titles = grid->horizontalHeader();
    const int column = ColumnIndexOf(grid, field);
    if (column < 0 || !titles->isVisible() || grid->isColumnHidden(column))
        return false;
    prepare(grid);
    // Middle of the section: one starting at 100 and 60 wide gives 130.
    const int x = titles->sectionViewportPosition(column) + titles->sectionSize(column) / 2;
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, titles->height() / 2));
    settle();
    return true;
}

void pressGridKey(DataGrid *grid, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (!grid)
        return;
    // focusByUser also activates the window, so prepare isn't needed here.
    if (!grid->hasFocus())
        focusByUser(grid);
    QTest::keyClick(grid, key, modifiers);
    settle();
}

} // namespace host::testing
