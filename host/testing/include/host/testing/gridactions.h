#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

namespace host {
class DataGrid;
}

namespace host::testing {

// A grid acted on as a user does, through real Qt events, for headless
// tests. Rows are rows shown (as filtered); columns are found by field name.
// Each helper gives the grid's window the activation first (as the user's
// click would) and processes pending events afterwards, so the handlers it
// causes have run when it returns.

// The centre of the data cell of `row` in the column of `field`, in the
// grid's viewport, after scrolling it into view; a null point when the grid
// has no such row or column.
QPoint cellCentre(DataGrid *grid, int row, const QString &field);

// A left click on that cell (press and release: the grid moves its row and
// then raises its cell click). False when there is no such cell.
bool clickCell(DataGrid *grid, int row, const QString &field,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A double click on that cell, as the platform delivers one: press,
// release, double press, release.
bool doubleClickCell(DataGrid *grid, int row, const QString &field);
// A left click on the title of the column of `field`. False when the grid
// has no such column or shows no titles.
bool clickTitle(DataGrid *grid, const QString &field);
// A key pressed and released on the grid, the focus moved to it first as a
// click on it would. Ctrl+Alt as the clerk presses it is
// pressGridKey(grid, Qt::Key_Alt, Qt::ControlModifier).
void pressGridKey(DataGrid *grid, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

} // namespace host::testing
