#pragma once

#include "host/commandbutton.h"
#include "host/events.h"
#include "host/export.h"
#include "host/groupbox.h"
#include "host/keyedtextlist.h"
#include "host/label.h"
#include "host/panel.h"

#include <QDialog>

namespace host {

// Base of the module's modal filter dialogs:
//   lblCodTela       the screen code label;
//   grbFiltroPadrao  the data group box, aligned to fill the space left of
//                    the side panel;
//   panMenu          the side command panel, aligned right, 55 pixels wide:
//                    sbtHelp, btfSaveOpc, btfLoadOpc, sbtConfirma, sbtCancel
//                    stacked from the top, the hidden ones taking no place
//                    (glyphs alone, captions as tips, when the panel is short);
//   msgPadrao        the dialog's keyed texts.
// The title bar shows the caption and no buttons (no close box). The way
// out without confirming: Esc and sbtCancel, which both end the modal run
// with mrCancel. sbtConfirma has no handler of its own; btfSaveOpc and
// btfLoadOpc show that saving and loading options is not available.
// Keys: Enter (either) and F10 click sbtConfirma as the mouse does, F1
// sbtHelp (also while it is hidden); each command's tooltip names its keys.
//
// Events: onShow when the dialog is shown (before its first activation);
// onActivate every time it becomes the active window, including when a
// message box or chooser opened over it closes (they run through
// runModal()). Both run through the dispatcher; a failure does not close the
// dialog.
class QTR_HOST_EXPORT FilterDialogBase : public QDialog
{
    Q_OBJECT

public:
    enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    ~FilterDialogBase() override;
    FilterDialogBase(const FilterDialogBase &) = delete;
    FilterDialogBase &operator=(const FilterDialogBase &) = delete;

    Label *lblCodTela;
    GroupBox *grbFiltroPadrao;
    Panel *panMenu;
    CommandButton *sbtHelp;
    CommandButton *btfSaveOpc;
    CommandButton *btfLoadOpc;
    CommandButton *sbtConfirma;
    CommandButton *sbtCancel;
    KeyedTextList *msgPadrao;

    NotifyEvent onCreate;
    NotifyEvent onShow;
    NotifyEvent onActivate;

    // Runs onCreate now, once; its failure travels to the caller.
    void runCreate();

    // Shows the dialog modally, centred over the active window, and returns
    // when its run ends, with the modal result; the window that was active
    // is activated again. onShow runs before this enters the modal loop:
    // when it fails the dialog is hidden again and the failure travels to
    // the caller. Events inside the run go through the dispatcher. Calling
    // it while the dialog runs throws host::Failure.
    int ShowModal();
    // Ends the modal run (or hides the dialog when none runs) with `result`.
    void Close(int result = mrCancel);
    int ModalResult() const { return result(); }

    void SetCaption(const QString &caption) { setWindowTitle(caption); }
    QString Caption() const { return windowTitle(); }
    // Size of the client area, the part the derived dialog lays out.
    void setClientSize(int width, int height);

    // The window's help page, a rich-text file (usually a resource,
    // ":/..."): sbtHelp and F1 show it through the presenter. Without one,
    // or when it cannot be read, the help names the screen, as before.
    void setHelpPage(const QString &path) { m_helpPage = path; }
    QString helpPage() const { return m_helpPage; }

    void reject() override;

protected:
    explicit FilterDialogBase(QWidget *parent = nullptr);

    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showHelp();
    QString m_helpPage;
    bool m_created = false;
    bool m_inShowModal = false;
};

} // namespace host
