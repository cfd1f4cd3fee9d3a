/*
 * Shows messages, questions, help and choosers as modal windows, and keeps one busy indicator over
 * a window. Every public operation that opens something first checks for a QApplication and
 * otherwise logs or returns a neutral answer. The boxes and the help page live on the stack for
 * the length of runModal, while the indicator outlives its call and is held in m_busy until
 * hideBusy or a change of window. Choosers are passed on to the host's own functions with the
 * owner window worked out here.
 */
#include "core/internal/messageboxpresenter.h"

#include "host/choosers.h"
#include "core/internal/busyindicator.h"
#include "host/modal.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace host::internal {

const QString MessageBoxPresenter::okCaption = QStringLiteral("OK");
const QString MessageBoxPresenter::yesCaption = QStringLiteral("Sim");
const QString MessageBoxPresenter::noCaption = QStringLiteral("Não");
const QString MessageBoxPresenter::questionTitle = QStringLiteral("Confirmação");
const QString MessageBoxPresenter::detailsCaption = QStringLiteral("Detalhes");

namespace {

bool haveWidgets()
{
    // The cast also fails for a null instance and for a plain QCoreApplication, where making a
    // QWidget would abort the program.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QMessageBox::Icon iconOf(Presenter::Kind kind)
{
    switch (kind) {
    case Presenter::Kind::Error:
        return QMessageBox::Critical;
    case Presenter::Kind::Warning:
        return QMessageBox::Warning;
    case Presenter::Kind::Information:
        return QMessageBox::Information;
    case Presenter::Kind::Confirmation:
        return QMessageBox::Question;
    }
    // Reached only by a value outside the four kinds; with no default in the switch, a compiler
    // can warn when a new kind is not handled.
    return QMessageBox::NoIcon;
}

QWidget *ownerOf(QWidget *parent)
{
    // A control is replaced by its top-level window; without a parent the active window owns the
    // box, and that may be null, which leaves the box without an owner.
    if (parent)
        return parent->window();
    return QApplication::activeWindow();
}

} // namespace

MessageBoxPresenter::MessageBoxPresenter() = default;

MessageBoxPresenter::~MessageBoxPresenter() = default;

QString MessageBoxPresenter::titleOf(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return QStringLiteral("Erro");
    case Kind::Warning:
        return QStringLiteral("Atenção");
    case Kind::Information:
        return QStringLiteral("Informação");
    case Kind::Confirmation:
        // The same constant titles the box of ask(), so a Confirmation message and a question
        // carry one title.
        return questionTitle;
    }
    return QString();
}

void MessageBoxPresenter::showMessage(Kind kind, const QString &text, QWidget *parent)
{
    // An empty detail leaves the box without the details button.
    showMessage(kind, text, QString(), parent);
}

void MessageBoxPresenter::showMessage(Kind kind, const QString &text, const QString &detail,
                                      QWidget *parent)
{
    if (!haveWidgets()) {
        qWarning().noquote() << titleOf(kind) + QStringLiteral(": ") + text;
        return;
    }
    QMessageBox box(iconOf(kind), titleOf(kind), text, QMessageBox::Ok, ownerOf(parent));
    box.setObjectName(QStringLiteral("qtrMessageBox"));
    box.button(QMessageBox::Ok)->setText(okCaption);
    if (!detail.isEmpty()) {
        // Setting the text is what creates the toggle button, so it has to come before the loop
        // that looks for it.
        box.setDetailedText(detail);
        // The box's own toggle, named as the clerk's other boxes are; it is
        // the one button that is neither OK nor a standard button.
        for (QAbstractButton *button : box.buttons()) {
            if (box.buttonRole(button) == QMessageBox::ActionRole)
                button->setText(detailsCaption);
        }
    }
    runModal(box);
}

void MessageBoxPresenter::showHelp(const QString &title, const QString &html, QWidget *parent)
{
    if (!haveWidgets()) {
        qWarning().noquote() << title;
        return;
    }
    QDialog page(ownerOf(parent));
    page.setObjectName(QStringLiteral("qtrHelpPage"));
    page.setWindowTitle(title);
    auto *text = new QTextBrowser(&page);
    text->setObjectName(QStringLiteral("txtAjuda"));
    text->setAccessibleName(title);
    text->setHtml(html);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &page);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Fechar"));
    // Close has the reject role, so a click on it arrives as rejected(); without this connection
    // the button would not close the page.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &page, &QDialog::reject);
    auto *layout = new QVBoxLayout(&page);
    layout->addWidget(text);
    layout->addWidget(buttons);
    page.resize(640, 520);
    // The clerk reads with the keyboard: the page takes the focus, Esc closes.
    text->setFocus();
    runModal(page);
}

// Returns true only for a click on Yes or its keyboard equivalent. Enter takes Yes as the default,
// while Esc or closing the box counts as No, as does running without widgets.
bool MessageBoxPresenter::ask(const QString &text, QWidget *parent)
{
    if (!haveWidgets()) {
        qWarning().noquote() << questionTitle + QStringLiteral(": ") + text;
        return false;
    }
    QMessageBox box(QMessageBox::Question, questionTitle, text,
                    QMessageBox::Yes | QMessageBox::No, ownerOf(parent));
    box.setObjectName(QStringLiteral("qtrQuestionBox"));
    box.button(QMessageBox::Yes)->setText(yesCaption);
    box.button(QMessageBox::No)->setText(noCaption);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    runModal(box);
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

// Calls do not nest: a second call for the same window only presents the new text on the existing
// indicator, and one hideBusy() ends them all.
void MessageBoxPresenter::showBusy(QWidget *window, int kind, const QString &text)
{
    Q_UNUSED(kind)
    if (!haveWidgets())
        return;
    // An indicator belongs to the window it was built on, so another window needs a new one. If
    // the old one was already destroyed with its window, the QPointer reads null and this step is
    // skipped.
    if (m_busy && m_busy->parentWidget() != window) {
        delete m_busy;
        m_busy = nullptr;
    }
    if (!m_busy)
        m_busy = new BusyIndicator(window);
    m_busy->present(text);
}

void MessageBoxPresenter::hideBusy()
{
    // Deleting null does nothing, so hiding twice or without a showBusy() is harmless.
    delete m_busy;
    m_busy = nullptr;
}

int MessageBoxPresenter::chooseRow(const QString &title, QAbstractItemModel *model, int keyColumn,
                                   QWidget *parent)
{
    // Without widgets the answer is -1, not a row number.
    if (!haveWidgets())
        return -1;
    return runRowChooser(title, model, keyColumn, ownerOf(parent));
}

bool MessageBoxPresenter::chooseRows(const QString &title, QAbstractItemModel *model,
                                     int keyColumn, const QList<int> &preselected,
                                     QList<int> *chosen, QWidget *parent)
{
    // This early return leaves the list behind chosen untouched, so the caller must look at the
    // result first.
    if (!haveWidgets())
        return false;
    return runMultiChooser(title, model, keyColumn, preselected, chosen, ownerOf(parent));
}

} // namespace host::internal
