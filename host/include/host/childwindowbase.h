#pragma once

#include "host/commandbutton.h"
#include "host/events.h"
#include "host/export.h"
#include "host/groupbox.h"
#include "host/keyedtextlist.h"
#include "host/label.h"
#include "host/panel.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QMdiArea;
class QMdiSubWindow;

namespace host {

// What closing a window does, as the close handlers decide.
enum class CloseAction {
    None,     // the window stays open
    Hide,     // hidden and kept; showing it again brings it back as it was
    Free,     // hidden and destroyed (deleteLater)
    Minimize, // minimised
};

using CloseEvent = std::function<void(QObject *sender, CloseAction &action)>;

// The host client's MDI area. Child windows made while one is registered
// become its sub-windows; without one they are top-level windows.
QTR_HOST_EXPORT void setMdiArea(QMdiArea *area);
QTR_HOST_EXPORT QMdiArea *mdiArea();

// Base of the module's work windows: an MDI child (or a top-level window
// when no MDI area is registered) with
//   lblCodTela   the screen code label (the derived window sets its text);
//   grbDadosRel  the data group box, aligned to fill the space left of the
//                side panel; the derived window puts its components in it;
//   panMenu      the side command panel, aligned right, 55 pixels wide, with
//                panHelp (sbtHelp) at its top and panBotoes (sbtConfirma,
//                sbtCancel) at its bottom;
//   msgPadrao    the window's keyed texts.
// sbtHelp shows "Ajuda da tela <code>" as information; sbtCancel closes the
// window; sbtConfirma has no handler of its own. Keys, while the focus is in
// the window: F1 sbtHelp, F10 sbtConfirma, Ctrl+F4 sbtCancel, each acting as
// a click on its command (named in the command's tooltip).
//
// Creation: the derived constructor builds its components and binds
// onCreate (its FormCreate, which calls inheritedFormCreate() first); then
// runCreate() (or CreateForm<>()) runs it. Closing: the user's close box,
// sbtCancel and Close() run onClose (its FormClose, which calls
// inheritedFormClose() first) with the action by reference; the base's
// choice is CloseAction::Hide, so the window and everything in it are kept
// and Show() brings them back. A failing close handler leaves the window
// open.
class QTR_HOST_EXPORT ChildWindowBase : public QWidget
{
    Q_OBJECT

public:
    ~ChildWindowBase() override;
    ChildWindowBase(const ChildWindowBase &) = delete;
    ChildWindowBase &operator=(const ChildWindowBase &) = delete;

    Label *lblCodTela;
    GroupBox *grbDadosRel;
    Panel *panMenu;
    Panel *panHelp;
    CommandButton *sbtHelp;
    Panel *panBotoes;
    CommandButton *sbtCancel;
    CommandButton *sbtConfirma;
    KeyedTextList *msgPadrao;

    NotifyEvent onCreate;
    CloseEvent onClose;
    NotifyEvent onShow; // each time the window is shown

    // Runs onCreate now (the base create handling when none is bound); its
    // failure travels to the caller. Once per window.
    void runCreate();
    bool isCreated() const { return m_created; }

    void SetCaption(const QString &caption);
    QString Caption() const { return windowTitle(); }

    // Position and outer size as the platform gives them (at 96 dpi): the
    // outer size includes a frame of 8 pixels at each side and the bottom and
    // a 31-pixel caption, so the client area is width - 16 by height - 39;
    // the client area is what the derived window lays out. The Qt frame drawn
    // around it is the style's.
    void setBounds(int left, int top, int width, int height);
    void setClientSize(int width, int height);
    QSize clientSize() const { return m_clientSize; }

    // Makes the window visible and brings it to the front (its MDI
    // sub-window when it has one). onShow runs before this returns and its
    // failure travels to the caller.
    void Show();
    // Closes it as the close box would; onClose runs now and its failure
    // travels to the caller.
    void Close();
    // Qt's twins of Show() and Close(), hidden: through them the handlers'
    // failures would go to an error box instead of reaching the caller. Qt's
    // own code, which holds the window as a QWidget, is unaffected.
    void show() = delete;
    bool close() = delete;

    // A short line about the window's contents for the host's status bar
    // ("4 notas, 2 marcadas"); the host shows the active window's line.
    // Setting the same text again emits nothing.
    QString statusText() const { return m_statusText; }
    void setStatusText(const QString &text);
    // A second line beside it: the outcome of the window's last action
    // ("36 recebidas, 2 recusadas"), which the host shows too.
    QString outcomeText() const { return m_outcomeText; }
    void setOutcomeText(const QString &text);

    // The window's help page, a rich-text file (usually a resource,
    // ":/..."): sbtHelp and F1 show it through the presenter. Without one,
    // or when it cannot be read, the help names the screen, as before.
    void setHelpPage(const QString &path) { m_helpPage = path; }
    QString helpPage() const { return m_helpPage; }

    QMdiSubWindow *mdiSubWindow() const;
    QSize sizeHint() const override;
    void setVisible(bool visible) override;

    static constexpr int frameWidth = 8;
    static constexpr int captionHeight = 31;

Q_SIGNALS:
    void statusTextChanged(const QString &text);
    void outcomeTextChanged(const QString &text);

protected:
    explicit ChildWindowBase(QWidget *parent = nullptr);

    // The base create handling: shows the window (a work window is visible
    // from its creation on).
    void inheritedFormCreate(QObject *sender);
    // The base close handling: sets `action` to CloseAction::Hide.
    void inheritedFormClose(QObject *sender, CloseAction &action);

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void applyClose(CloseAction action);
    void showHelp();
    QString m_helpPage;
    // Held as a QWidget: while the frame is being destroyed it is no longer
    // a QMdiSubWindow, and the pointer must not claim it is.
    QPointer<QWidget> m_frame;
    QSize m_clientSize{748, 447};
    QPoint m_position;
    QString m_statusText;
    QString m_outcomeText;
    bool m_positioned = false;
    bool m_created = false;
};

// Makes a window the way the host application makes its forms: constructs
// it, then runs its create handler. When that fails the window is destroyed
// and the failure travels to the caller, so nothing half-made is left.
template<typename Form, typename... Args>
Form *CreateForm(Args &&...args)
{
    auto *form = new Form(std::forward<Args>(args)...);
    try {
        form->runCreate();
    } catch (...) {
        delete form;
        throw;
    }
    return form;
}

} // namespace host
