/*
 * Lets the user check several rows of a model, the checks being held in one CheckedRowsProxy that
 * the list, the buttons and the callers work on. The constructor attaches the model, applies the
 * preselected rows and builds the list over the proxy. Space, a row's activation and the two bulk
 * buttons then change checks by source row. The checks remain readable after Cancel too, so a
 * caller must look at the dialog's result before using checkedRows.
 */
#include "data/internal/multichooserdialog.h"

#include "data/internal/checkedrowsproxy.h"
#include "data/internal/chooserlist.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace host::internal {

namespace {
namespace texts {
const QString Ok = QStringLiteral("OK");
const QString Cancel = QStringLiteral("Cancelar");
const QString CheckAll = QStringLiteral("Marcar todos");
const QString UncheckAll = QStringLiteral("Desmarcar todos");
} // namespace texts

// Space in the search line types a blank; in the list it toggles the row.
class SpaceToggles : public QObject
{
public:
    // The list is the parent, so the filter goes away together with the list it reads.
    SpaceToggles(ChooserList *list, CheckedRowsProxy *checks)
        : QObject(list), m_list(list), m_checks(checks)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress
            && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
            const int row = m_list->currentSourceRow();
            if (row >= 0)
                m_checks->setChecked(row, !m_checks->isChecked(row));
            // The key is consumed even without a current row; passed on, it would reach the view's
            // own handling of Space as well.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    ChooserList *m_list;
    CheckedRowsProxy *m_checks;
};

} // namespace

MultiChooserDialog::MultiChooserDialog(const QString &title, QAbstractItemModel *model,
                                       int keyColumn, const QList<int> &preselected,
                                       QWidget *parent)
    : QDialog(parent), m_checks(new CheckedRowsProxy(this))
{
    setObjectName(QStringLiteral("dlgEscolhaVarios"));
    setWindowTitle(title);
    setModal(true);
    resize(460, 360);

    // Row numbers in preselected refer to this model, so it is attached before they are checked.
    m_checks->setSourceModel(model);
    for (int row : preselected)
        m_checks->setChecked(row, true);
    m_list = new ChooserList(m_checks, keyColumn, this);
    m_list->view()->installEventFilter(new SpaceToggles(m_list, m_checks));
    connect(m_list, &ChooserList::rowActivated, this,
            [this](int row) { m_checks->setChecked(row, !m_checks->isChecked(row)); });

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *all = buttons->addButton(texts::CheckAll, QDialogButtonBox::ActionRole);
    all->setObjectName(QStringLiteral("btnMarcarTodos"));
    // An auto-default button would take Enter while it has the focus; with this off, Enter goes to
    // the default button, OK.
    all->setAutoDefault(false);
    QPushButton *none = buttons->addButton(texts::UncheckAll, QDialogButtonBox::ActionRole);
    none->setObjectName(QStringLiteral("btnDesmarcarTodos"));
    none->setAutoDefault(false);
    QPushButton *ok = buttons->addButton(texts::Ok, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(texts::Cancel, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    cancel->setAutoDefault(false);
    connect(all, &QPushButton::clicked, this, [this] { checkVisible(true); });
    connect(none, &QPushButton::clicked, this, [this] { checkVisible(false); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    m_list->searchLine()->setFocus();
}

QList<int> MultiChooserDialog::checkedRows() const
{
    return m_checks->checkedRows();
}

void MultiChooserDialog::setChecked(int modelRow, bool checked)
{
    m_checks->setChecked(modelRow, checked);
}

void MultiChooserDialog::checkVisible(bool checked)
{
    // Rows hidden by the search keep their checks: if 2 and 5 are visible and 7 was checked
    // earlier, unchecking clears 2 and 5 and leaves 7.
    for (int row : m_list->visibleSourceRows())
        m_checks->setChecked(row, checked);
}

} // namespace host::internal
