/*
 * Runs a modal filter dialog as a blocking call that returns a result code. The constructor builds
 * the window frame, fills its side panel with command buttons and hands them to a stacker, which
 * refits them when the panel or a button changes. ShowModal() centres and shows the window, then
 * enters exec(); the cancel button and Esc both end it through Close(). The constructor binds no
 * action to sbtConfirma, so code that uses the dialog decides what confirming does.
 */
#include "host/filterdialogbase.h"

#include "host/align.h"
#include "host/errors.h"
#include "core/internal/glyphs.h"
#include "core/internal/windowframe.h"
#include "host/presenter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>

namespace host {

namespace {

using internal::buttonHeight;
using internal::buttonLeft;
using internal::buttonWidth;
using internal::makeCommand;
constexpr int gap = 2;
const QString optionsText = QStringLiteral("Opções de filtro não podem ser salvas nem "
                                           "carregadas nesta tela.");

// Stacks the visible command buttons of the dialog's side panel from the
// top, sharing the height left above the code label.
class MenuStacker : public QObject
{
public:
    MenuStacker(Panel *panel, QList<CommandButton *> buttons, Label *code)
        : QObject(panel)
        , m_panel(panel)
        , m_buttons(std::move(buttons))
        , m_code(code)
    {
        // The buttons are watched as well as the panel, since hiding or showing one changes how
        // many share the height.
        panel->installEventFilter(this);
        for (CommandButton *button : std::as_const(m_buttons))
            button->installEventFilter(this);
    }

    void restack()
    {
        const QRect area = m_panel->rect().marginsRemoved(clientInsets(m_panel));
        const int codeHeight = 13;
        m_code->setGeometry(area.left(), area.bottom() - codeHeight, area.width(), codeHeight);
        QList<CommandButton *> shown;
        for (CommandButton *button : std::as_const(m_buttons)) {
            // isVisibleTo() tells whether the button would show once the panel does. isVisible()
            // is false for them all while the dialog is still hidden, as it is at the
            // constructor's first pass.
            if (button->isVisibleTo(m_panel))
                shown.append(button);
        }
        // The height below is divided by the number of shown buttons, so an empty list must stop
        // here.
        if (shown.isEmpty())
            return;
        const int room = area.height() - codeHeight - gap;
        // For five buttons in an area 200 high, room is 200 - 13 - 2 = 185 and each gets (185 -
        // 10) / 5 = 35, or buttonHeight if that is less. With one hidden, four share it: (185 - 8)
        // / 4 = 44 before the same cap. The height never goes under 12.
        const int height = qBound(12, (room - gap * int(shown.size())) / int(shown.size()),
                                  buttonHeight);
        // A glyph with its caption under it needs about 34 pixels; in a
        // shorter panel the buttons show the glyph alone, the caption as a tip.
        const bool captions = height >= 34;
        int top = area.top() + gap;
        for (CommandButton *button : std::as_const(shown)) {
            button->setGeometry(buttonLeft, top, buttonWidth, height);
            if (!button->glyph().isNull())
                button->setToolButtonStyle(captions ? Qt::ToolButtonTextUnderIcon
                                                    : Qt::ToolButtonIconOnly);
            // The keys stay named when the caption shows.
            button->setToolTip(captions && button->shortcutText().isEmpty() ? QString()
                                                                            : button->shortcutTip());
            top += height + gap;
        }
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        Q_UNUSED(object)
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            // Moving a button to a new size can send it a Resize, which comes back here. The
            // nested pass computes the same sizes, and an unchanged geometry sends no further
            // Resize, so the recursion ends.
            restack();
            break;
        default:
            break;
        }
        // The events are only observed: returning false lets the panel and the buttons handle them
        // as usual.
        return false;
    }

private:
    Panel *m_panel;
    QList<CommandButton *> m_buttons;
    Label *m_code;
};

} // namespace

FilterDialogBase::FilterDialogBase(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setModal(true);
    const internal::WindowFrame frame =
        internal::buildWindowFrame(this, QStringLiteral("grbFiltroPadrao"), QSize(572, 83));
    grbFiltroPadrao = frame.data;
    panMenu = frame.menu;

    sbtHelp = makeCommand(QStringLiteral("sbtHelp"), QStringLiteral("Ajuda"),
                          internal::helpGlyph(), panMenu);
    btfSaveOpc = makeCommand(QStringLiteral("btfSaveOpc"), QStringLiteral("Salvar"),
                             internal::saveGlyph(), panMenu);
    btfLoadOpc = makeCommand(QStringLiteral("btfLoadOpc"), QStringLiteral("Carregar"),
                             internal::loadGlyph(), panMenu);
    sbtConfirma = makeCommand(QStringLiteral("sbtConfirma"), QStringLiteral("Confirma"),
                              internal::confirmGlyph(), panMenu);
    sbtCancel = makeCommand(QStringLiteral("sbtCancel"), QStringLiteral("Cancela"),
                            internal::cancelGlyph(), panMenu);
    lblCodTela = internal::makeCodeLabel(panMenu);
    // Enter confirms as a click on the command does (the same rule, so the
    // focus stays where it was and the checks run alike); Esc is the
    // dialog's own way out (reject).
    sbtHelp->addShortcut(QKeySequence(Qt::Key_F1));
    // Key_Return is the main key and Key_Enter the one on the keypad. Both must be bound, though
    // the text below names them once.
    sbtConfirma->addShortcut(QKeySequence(Qt::Key_Return));
    sbtConfirma->addShortcut(QKeySequence(Qt::Key_Enter));
    sbtConfirma->addShortcut(QKeySequence(Qt::Key_F10));
    sbtConfirma->setShortcutText(QStringLiteral("Enter, F10"));
    sbtCancel->setShortcutText(QStringLiteral("Esc"));
    auto *stacker = new MenuStacker(panMenu, {sbtHelp, btfSaveOpc, btfLoadOpc, sbtConfirma,
                                              sbtCancel},
                                    lblCodTela);
    // The filter reacts only to later events, so the first layout is asked for here. The panel
    // owns the stacker, which therefore lives as long as the buttons it places.
    stacker->restack();

    msgPadrao = new KeyedTextList(this);
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));

    sbtHelp->onClick = [this](QObject *) { showHelp(); };
    auto options = [this](QObject *) {
        presenter().showMessage(Presenter::Kind::Information, optionsText, this);
    };
    btfSaveOpc->onClick = options;
    btfLoadOpc->onClick = options;
    sbtCancel->onClick = [this](QObject *) { Close(mrCancel); };
}

FilterDialogBase::~FilterDialogBase() = default;

void FilterDialogBase::runCreate()
{
    if (m_created)
        return;
    // Set before the handler runs, so a handler that calls back here or throws does not get a
    // second run.
    m_created = true;
    if (onCreate)
        onCreate(this);
}

void FilterDialogBase::setClientSize(int width, int height)
{
    resize(qMax(0, width), qMax(0, height));
}

// Returns the code given to Close(). The same dialog can be shown again after it closes, but a
// call made while it is still open throws Failure.
int FilterDialogBase::ShowModal()
{
    if (m_inShowModal)
        throw Failure(QStringLiteral("A tela %1 já está aberta.").arg(lblCodTela->Caption()));
    m_inShowModal = true;
    // Clears the flag on every way out, the early return and the exceptions included; otherwise
    // the dialog could not be opened again.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_inShowModal};

    // Clears the code left by an earlier run of the same dialog.
    setResult(mrNone);
    // A guarded pointer, because the window that was active may be destroyed while the dialog
    // runs.
    QPointer<QWidget> previous = QApplication::activeWindow();
    if (QWidget *over = previous.data(); over && over != this) {
        QRect frame = frameGeometry();
        frame.moveCenter(over->frameGeometry().center());
        move(frame.topLeft());
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Shown here, before exec(), so that onShow runs at the caller's level
    // and its failure reaches the caller.
    setAttribute(Qt::WA_ShowModal, true);
    try {
        causeEvents([this] { show(); });
    } catch (...) {
        // A show handler that threw may leave the window visible, and no exec() will follow to run
        // it, so it is hidden before the failure goes on to the caller.
        hide();
        throw;
    }
    if (!isVisible())
        return result(); // closed by its own show handler
    activateWindow();
    // exec() calls show() again, but a window already visible gets no second show event, so onShow
    // is not raised twice.
    const int outcome = exec();
    // As after a message box (runModal): the window that opened the dialog
    // is active again, on every platform.
    if (previous && previous != this && previous->isVisible())
        previous->activateWindow();
    return outcome;
}

void FilterDialogBase::Close(int result)
{
    // done() stores the code, hides the window and ends exec() if it is running. When onShow calls
    // this, exec() has not started yet, and ShowModal() notices the hidden window and returns the
    // code.
    done(result);
}

void FilterDialogBase::reject()
{
    // QDialog sends Esc here. Its own version would return Rejected; going through Close() gives
    // the same code as the cancel button.
    Close(mrCancel);
}

void FilterDialogBase::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising.
    // They are not a new opening, so onShow stays quiet.
    if (!event->spontaneous()) {
        activateWindow();
        raiseEvent(onShow, this);
    }
}

bool FilterDialogBase::event(QEvent *event)
{
    // The base class goes first, so onActivate runs after Qt has done its own handling of the
    // activation.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        raiseEvent(onActivate, this);
    return handled;
}

void FilterDialogBase::showHelp()
{
    internal::showWindowHelp(this, m_helpPage, lblCodTela->Caption());
}

} // namespace host
