/*
 * Base of the work windows: builds the side menu with its help, confirm and cancel commands, and
 * runs creation, showing and closing through replaceable handlers. A window made without a parent
 * while an MDI area is registered lives inside an MdiFrame; mdiSubWindow() tells the two cases
 * apart, and sizing, visibility, activation and deletion then act on the frame. Creation is a
 * separate step after construction: runCreate() runs onCreate or a default that calls Show().
 * Close() leads to closeEvent, where the close handler picks the CloseAction that applyClose
 * carries out.
 */
#include "host/childwindowbase.h"

#include "core/internal/glyphs.h"
#include "core/internal/mdiframe.h"
#include "core/internal/windowframe.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QShowEvent>

namespace host {

namespace {

// Reads as null again once the area is destroyed, so windows built later become top-level ones.
QPointer<QMdiArea> &registeredArea()
{
    static QPointer<QMdiArea> area;
    return area;
}

using internal::buttonHeight;
using internal::menuWidth;

CommandButton *makeButton(const QString &name, const QString &caption, const QImage &glyph,
                          QWidget *parent, int top)
{
    CommandButton *button = internal::makeCommand(name, caption, glyph, parent);
    button->move(internal::buttonLeft, top);
    return button;
}

} // namespace

void setMdiArea(QMdiArea *area)
{
    registeredArea() = area;
}

QMdiArea *mdiArea()
{
    return registeredArea();
}

ChildWindowBase::ChildWindowBase(QWidget *parent)
    : QWidget(parent, parent ? Qt::Window : Qt::WindowFlags())
{
    const internal::WindowFrame frame =
        internal::buildWindowFrame(this, QStringLiteral("grbDadosRel"), m_clientSize);
    grbDadosRel = frame.data;
    panMenu = frame.menu;

    panHelp = new Panel(panMenu);
    panHelp->setObjectName(QStringLiteral("panHelp"));
    panHelp->setBevelOuter(Panel::Bevel::None);
    panHelp->resize(menuWidth - 4, buttonHeight + 6);
    panHelp->setAlign(Align::Top);
    sbtHelp = makeButton(QStringLiteral("sbtHelp"), QStringLiteral("Ajuda"),
                         internal::helpGlyph(), panHelp, 3);

    lblCodTela = internal::makeCodeLabel(panMenu);
    lblCodTela->setGeometry(2, 2 + buttonHeight + 6 + 4, 51, 13);

    panBotoes = new Panel(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    panBotoes->setBevelOuter(Panel::Bevel::None);
    // Leaves 3 above, between and below the two buttons: 3 + buttonHeight + 3 + buttonHeight + 3.
    panBotoes->resize(menuWidth - 4, 2 * buttonHeight + 9);
    panBotoes->move(2, m_clientSize.height());
    panBotoes->setAlign(Align::Bottom);
    sbtConfirma = makeButton(QStringLiteral("sbtConfirma"), QStringLiteral("Confirma"),
                             internal::confirmGlyph(), panBotoes, 3);
    sbtCancel = makeButton(QStringLiteral("sbtCancel"), QStringLiteral("Sair"),
                           internal::cancelGlyph(), panBotoes, 3 + buttonHeight + 3);

    // Every work window's side commands answer the same keys; none of them
    // is a key the grids' own keyboard rules use.
    sbtHelp->addShortcut(QKeySequence(Qt::Key_F1));
    sbtConfirma->addShortcut(QKeySequence(Qt::Key_F10));
    // The window's own, in a frame too: an MDI frame's close key is the
    // platform's (Ctrl+W on X11, where Ctrl+F4 is none), and MdiFrame gives
    // Ctrl+F4 up so that the key is never claimed twice.
    sbtCancel->addShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));

    msgPadrao = new KeyedTextList(this);
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));

    // sbtConfirma gets no handler here. Cancel goes through Close(), so onClose still has its say.
    sbtHelp->onClick = [this](QObject *) { showHelp(); };
    sbtCancel->onClick = [this](QObject *) { Close(); };

    if (QMdiArea *area = mdiArea(); area && !parent) {
        auto *mdiFrame = new internal::MdiFrame;
        mdiFrame->setWidget(this);
        // A closed frame must survive with the window in it, ready for the next Show(); deletion
        // on closing is left to CloseAction::Free.
        mdiFrame->setAttribute(Qt::WA_DeleteOnClose, false);
        area->addSubWindow(mdiFrame);
        m_frame = mdiFrame;
        mdiFrame->hide();
    }
}

ChildWindowBase::~ChildWindowBase()
{
    // Destroyed on its own (a failed creation): take the empty frame along.
    if (auto *frame = qobject_cast<internal::MdiFrame *>(m_frame.data());
        frame && !frame->dying())
        frame->deleteLater();
}

// Null for a window with a parent and for one built before an area was registered; the methods
// below then act on the window itself.
QMdiSubWindow *ChildWindowBase::mdiSubWindow() const
{
    return qobject_cast<QMdiSubWindow *>(m_frame.data());
}

// m_created is set first, so a handler that fails or calls back in is not run a second time. The
// handler is called directly, so its exception reaches the caller.
void ChildWindowBase::runCreate()
{
    if (m_created)
        return;
    m_created = true;
    // onCreate replaces the default; a handler that still wants the window shown must call Show()
    // or inheritedFormCreate itself.
    if (onCreate)
        onCreate(this);
    else
        inheritedFormCreate(this);
}

void ChildWindowBase::inheritedFormCreate(QObject *sender)
{
    Q_UNUSED(sender)
    Show();
}

// Hiding keeps the object and its contents for the next Show().
void ChildWindowBase::inheritedFormClose(QObject *sender, CloseAction &action)
{
    Q_UNUSED(sender)
    action = CloseAction::Hide;
}

void ChildWindowBase::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    if (QMdiSubWindow *frame = mdiSubWindow())
        frame->setWindowTitle(caption);
}

// Takes outer measures and derives the client size: both side borders come off the width, the
// caption and the bottom border off the height.
void ChildWindowBase::setBounds(int left, int top, int width, int height)
{
    m_position = QPoint(left, top);
    m_positioned = true;
    setClientSize(width - 2 * frameWidth, height - captionHeight - frameWidth);
}

// Negative sizes become 0. The position is applied only once setBounds has given one; until then
// placement is left to the MDI area or the platform.
void ChildWindowBase::setClientSize(int width, int height)
{
    m_clientSize = QSize(qMax(0, width), qMax(0, height));
    resize(m_clientSize);
    if (QMdiSubWindow *frame = mdiSubWindow()) {
        frame->resize(frame->sizeHint());
        if (m_positioned)
            frame->move(m_position);
    } else if (m_positioned && isWindow()) {
        move(m_position);
    }
}

void ChildWindowBase::setStatusText(const QString &text)
{
    // An unchanged text returns early, so statusTextChanged fires on real changes only.
    if (text == m_statusText)
        return;
    m_statusText = text;
    Q_EMIT statusTextChanged(text);
}

void ChildWindowBase::setOutcomeText(const QString &text)
{
    if (text == m_outcomeText)
        return;
    m_outcomeText = text;
    Q_EMIT outcomeTextChanged(text);
}

QSize ChildWindowBase::sizeHint() const
{
    return m_clientSize;
}

void ChildWindowBase::setVisible(bool visible)
{
    // Inside an MDI frame the frame is what shows and hides; the window
    // itself stays visible within it.
    if (QMdiSubWindow *frame = mdiSubWindow()) {
        if (visible) {
            QWidget::setVisible(true);
            frame->setVisible(true);
        } else {
            frame->setVisible(false);
        }
        return;
    }
    QWidget::setVisible(visible);
}

void ChildWindowBase::Show()
{
    causeEvents([this] {
        if (QMdiSubWindow *frame = mdiSubWindow()) {
            // Restored first, since raising and activating alone would leave the frame minimized.
            if (frame->isMinimized())
                frame->showNormal();
            setVisible(true);
            frame->raise();
            if (QMdiArea *area = frame->mdiArea())
                area->setActiveSubWindow(frame);
        } else {
            setVisible(true);
            raise();
            activateWindow();
        }
    });
}

void ChildWindowBase::Close()
{
    causeEvents([this] { QWidget::close(); });
}

void ChildWindowBase::closeEvent(QCloseEvent *event)
{
    // The window decides itself what closing does; Qt must not hide or
    // destroy it behind the close handlers' back.
    event->ignore();
    // The handler changes action by reference. If it fails, raiseEvent gives false and the window
    // stays as it is.
    CloseAction action = CloseAction::Hide;
    const bool ok = raiseEvent([&] {
        if (onClose)
            onClose(this, action);
        else
            inheritedFormClose(this, action);
    });
    if (ok)
        applyClose(action);
}

void ChildWindowBase::applyClose(CloseAction action)
{
    switch (action) {
    case CloseAction::None:
        break;
    case CloseAction::Hide:
        setVisible(false);
        break;
    case CloseAction::Free:
        // Hidden at once, because the deletion waits for the event loop: this runs inside the
        // window's own closeEvent, which still needs the object. The frame is the window's parent
        // and takes it along.
        setVisible(false);
        if (QMdiSubWindow *frame = mdiSubWindow())
            frame->deleteLater();
        else
            deleteLater();
        break;
    case CloseAction::Minimize:
        if (QMdiSubWindow *frame = mdiSubWindow())
            frame->showMinimized();
        else
            showMinimized();
        break;
    }
}

void ChildWindowBase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored,
    // and must not run onShow again.
    if (!event->spontaneous())
        raiseEvent(onShow, this);
}

void ChildWindowBase::showHelp()
{
    internal::showWindowHelp(this, m_helpPage, lblCodTela->Caption());
}

} // namespace host
