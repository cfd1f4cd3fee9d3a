#pragma once

#include <QDialog>

class QAbstractItemModel;
class QPushButton;

namespace host::internal {

class ChooserList;

// Chooses one row of a model: Enter, a double click or OK take the current
// row; Esc or Cancel take none.
class RowChooserDialog : public QDialog
{
    Q_OBJECT

public:
    RowChooserDialog(const QString &title, QAbstractItemModel *model, int keyColumn,
                     QWidget *parent = nullptr);

    int chosenRow() const { return m_chosen; } // model row; -1 when none
    ChooserList *list() const { return m_list; }

    void accept() override;

private:
    ChooserList *m_list;
    QPushButton *m_ok;
    int m_chosen = -1;
};

} // namespace host::internal
