#pragma once

#include <QDialog>
#include <QList>

class QAbstractItemModel;

namespace host::internal {

class CheckedRowsProxy;
class ChooserList;

// Chooses several rows of a model, each with a check box: a click on the
// box, Space or a double click toggle the row; "Marcar todos" and
// "Desmarcar todos" act on the rows the search leaves. OK (or Enter) takes
// the checked rows, Esc or Cancel none.
class MultiChooserDialog : public QDialog
{
    Q_OBJECT

public:
    MultiChooserDialog(const QString &title, QAbstractItemModel *model, int keyColumn,
                       const QList<int> &preselected, QWidget *parent = nullptr);

    QList<int> checkedRows() const; // model rows, ascending
    ChooserList *list() const { return m_list; }
    void setChecked(int modelRow, bool checked);

private:
    void checkVisible(bool checked);

    CheckedRowsProxy *m_checks;
    ChooserList *m_list;
};

} // namespace host::internal
