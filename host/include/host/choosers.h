#pragma once

#include "host/export.h"

#include <QList>

class QAbstractItemModel;
class QString;
class QWidget;

namespace host {

// The dialogs behind the default presenter's chooseRow() and chooseRows().
// Both list the rows of `model` (every column, under the model's horizontal
// headers) with a search line that narrows the list, and run modally over
// `parent`. Rows are the model's own row numbers; `keyColumn` is the column
// whose text the search matches first.

// One row: Enter, a double click or OK choose the current row. Returns the
// chosen model row, or -1 when the user cancels or the model has no rows.
QTR_HOST_EXPORT int runRowChooser(const QString &title, QAbstractItemModel *model,
                                  int keyColumn, QWidget *parent);

// Several rows, each with a check box; rows in `preselected` start checked.
// OK returns true with the checked rows in *chosen, in model order (possibly
// none); cancelling returns false and leaves *chosen untouched.
QTR_HOST_EXPORT bool runMultiChooser(const QString &title, QAbstractItemModel *model,
                                     int keyColumn, const QList<int> &preselected,
                                     QList<int> *chosen, QWidget *parent);

} // namespace host
