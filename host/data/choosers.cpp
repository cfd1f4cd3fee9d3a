/*
 * Runs the two chooser dialogs modally and turns their outcome into a plain result. Both return
 * nothing chosen when the dialog is not accepted.
 */
#include "host/choosers.h"

#include "data/internal/multichooserdialog.h"
#include "data/internal/rowchooserdialog.h"
#include "host/modal.h"

#include <QAbstractItemModel>

namespace host {

int runRowChooser(const QString &title, QAbstractItemModel *model, int keyColumn,
                  QWidget *parent)
{
    // With no rows the dialog is not opened, and -1 means the same as a cancel.
    if (!model || model->rowCount() == 0)
        return -1;
    internal::RowChooserDialog dialog(title, model, keyColumn, parent);
    if (runModal(dialog) != QDialog::Accepted)
        return -1;
    return dialog.chosenRow();
}

bool runMultiChooser(const QString &title, QAbstractItemModel *model, int keyColumn,
                     const QList<int> &preselected, QList<int> *chosen, QWidget *parent)
{
    if (!model)
        return false;
    internal::MultiChooserDialog dialog(title, model, keyColumn, preselected, parent);
    if (runModal(dialog) != QDialog::Accepted)
        return false;
    // Written only on acceptance, so after a cancel the caller's list is as it was.
    if (chosen)
        *chosen = dialog.checkedRows();
    return true;
}

} // namespace host
