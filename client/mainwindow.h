#pragma once

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QMdiArea;
class QMdiSubWindow;
class ModuleLoader;

// The host client's MDI frame. Its "Módulos" menu enters the module
// ("Recebimento Remessa", also Ctrl+R), unloads it and reloads it; its
// "Tela" menu lists the active work window's commands (its actions); the
// module's windows live in its MDI area, which it registers with the host
// runtime library. Every failure is reported in an error box through the
// host's presenter and the frame stays usable.
//
// The status bar keeps two permanent parts, which menu hints and other
// passing messages never cover: the session (operator, branch, server) and
// the active work window's own line (host::ChildWindowBase::statusText)
// and, before it, the outcome of that window's last action (outcomeText).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(ModuleLoader *module, const QString &statusText, QWidget *parent = nullptr);
    ~MainWindow() override; // unregisters its MDI area

    QMdiArea *mdiArea() const { return m_mdi; }
    // The two permanent parts of the status bar.
    QString sessionText() const;
    void setSessionText(const QString &text);
    QString windowStatusText() const;

    // Loads the module when needed and calls its entry point. False when
    // loading or the entry failed (already reported).
    bool enterModule();
    // Enters the module (as enterModule) and opens its transit window.
    bool enterTransit();
    // Enters the module and runs the receipt window's command `name`
    // (the receiving note, the entries window).
    bool runReceiptCommand(const QString &name);
    // Closes and destroys the module's windows and unloads it.
    void unloadModule();
    // unloadModule(), then loads it again. False when loading failed.
    bool reloadModule();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reportLoadFailure(const QString &error);
    void updateActions();
    void followActiveWindow(QMdiSubWindow *sub);
    void showWindowStatus();
    void fillWindowMenu();

    ModuleLoader *m_module;
    QMdiArea *m_mdi;
    QAction *m_enter;
    QAction *m_unload;
    QAction *m_reload;
    QMenu *m_windowMenu;
    QLabel *m_session;
    QLabel *m_windowStatus;
    QLabel *m_windowOutcome;
    QMetaObject::Connection m_statusWatch;
    QMetaObject::Connection m_outcomeWatch;
    // Held as a QObject: it is compared with objects being destroyed, when a
    // cast to the sub-window would be undefined.
    QPointer<QObject> m_followed;
};
