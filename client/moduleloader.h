#pragma once

#include <QLibrary>
#include <QList>
#include <QString>

class QWidget;

// Loads the plug-in module with Qt's library loader and enters it through
// its exported IniProc (plain C name, no arguments, no result; it passes its
// failures back as C++ exceptions). The host runtime library is linked into
// the client, so it is loaded before any module.
//
// Unloading first closes and destroys every window the module made (their
// code lives in the library), then unloads the library; the next load runs
// the module's start-up again, so its next entry makes a new window.
class ModuleLoader
{
public:
    explicit ModuleLoader(const QString &path);
    ~ModuleLoader(); // unload()
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;

    QString path() const { return m_library.fileName(); }
    bool isLoaded() const { return m_entry != nullptr; }

    // Loads the library and resolves IniProc; true when already loaded.
    // False with *error on failure, and the library is then not loaded.
    bool load(QString *error);
    // Calls IniProc through the host's dispatcher, the call site that
    // reports a failure in an error box (a silent abort says nothing); the
    // client goes on either way. False when it failed or nothing is loaded.
    bool enter();
    // Triggers the module's command (a QAction of one of its windows) of
    // that objectName through the dispatcher. False when it failed or no
    // window has it.
    bool runCommand(const QString &name);
    // Closes (running their close handlers) and destroys the module's
    // windows, then unloads the library. Nothing when not loaded.
    void unload();

    // The module's windows: work windows and dialogs built on the host's
    // base windows.
    static QList<QWidget *> moduleWindows();

private:
    using EntryPoint = void (*)();
    QLibrary m_library;
    EntryPoint m_entry = nullptr;
};
