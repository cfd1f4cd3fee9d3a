#pragma once

#include <QMainWindow>

class QAction;
class QMdiArea;
class ModuleLoader;

// The host client's MDI frame. Its "Módulos" menu enters the module
// ("Recebimento Remessa", also Ctrl+R), unloads it and reloads it; the
// module's windows live in its MDI area, which it registers with the host
// runtime library. Every failure is reported in an error box through the
// host's presenter and the frame stays usable.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(ModuleLoader *module, const QString &statusText, QWidget *parent = nullptr);
    ~MainWindow() override; // unregisters its MDI area

    QMdiArea *mdiArea() const { return m_mdi; }

    // Loads the module when needed and calls its entry point. False when
    // loading or the entry failed (already reported).
    bool enterModule();
    // Closes and destroys the module's windows and unloads it.
    void unloadModule();
    // unloadModule(), then loads it again. False when loading failed.
    bool reloadModule();

private:
    void reportLoadFailure(const QString &error);
    void updateActions();

    ModuleLoader *m_module;
    QMdiArea *m_mdi;
    QAction *m_enter;
    QAction *m_unload;
    QAction *m_reload;
};
