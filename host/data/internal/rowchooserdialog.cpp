/*
 * Lets the user take one row of a model and keeps its source row number for the caller. OK and a
 * row's activation both end in accept, which stores the row before closing; the OK button is
 * enabled while the list has a current row. After a cancel the stored row is still -1.
 */
#include "data/internal/rowchooserdialog.h"

#include "data/internal/chooserlist.h"

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace host::internal {

namespace {
namespace texts {
const QString Ok = QStringLiteral("OK");
const QString Cancel = QStringLiteral("Cancelar");
} // namespace texts
} // namespace

RowChooserDialog::RowChooserDialog(const QString &title, QAbstractItemModel *model,
                                   int keyColumn, QWidget *parent)
    : QDialog(parent), m_list(new ChooserList(model, keyColumn, this))
{
    setObjectName(QStringLiteral("dlgEscolha"));
    setWindowTitle(title);
    setModal(true);
    resize(460, 320);

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(texts::Ok, QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btnOk"));
    m_ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(texts::Cancel, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    // accept is virtual, so this connection runs the override below and not just the base version.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &ChooserList::rowActivated, this, [this](int) { accept(); });
    auto updateOk = [this] { m_ok->setEnabled(m_list->currentSourceRow() >= 0); };
    // This follows the selection model the view has now; setting another model on the view would
    // replace it and leave the button behind.
    connect(m_list->view()->selectionModel(), &QItemSelectionModel::currentChanged, this,
            updateOk);
    updateOk();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    m_list->searchLine()->setFocus();
}

void RowChooserDialog::accept()
{
    const int row = m_list->currentSourceRow();
    if (row < 0)
        return; // nothing to choose: stay open
    // Stored before the base call, which closes the dialog and signals its end to the caller.
    m_chosen = row;
    QDialog::accept();
}

} // namespace host::internal
