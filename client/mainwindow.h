#pragma once

#include <QMainWindow>

#include <memory>

class QMdiArea;
class ModuleLoader;

// The host client's MDI frame: a menu to enter, unload and reload the
// module, and the MDI area its windows live in.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    MainWindow(ModuleLoader *module, const QString &statusText, QWidget *parent = nullptr);
    ~MainWindow() override;

    QMdiArea *mdiArea() const { return m_mdi; }

    bool enterModule();
    void unloadModule();
    bool reloadModule();

private:
    void updateActions();

    ModuleLoader *m_module;
    QMdiArea *m_mdi;
    QAction *m_enter;
    QAction *m_unload;
    QAction *m_reload;
};
