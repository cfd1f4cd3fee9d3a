#pragma once

#include <QLibrary>
#include <QString>

// Loads the plug-in module with Qt's library loader and enters it through
// its exported IniProc. Unloading first destroys every window the module
// made, since their code lives in the library.
class ModuleLoader
{
public:
    explicit ModuleLoader(QString path);
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;

    QString path() const { return m_library.fileName(); }
    bool isLoaded() const { return m_entry != nullptr; }

    // Loads the library and resolves IniProc; false with *error on failure
    // (the library is then not loaded).
    bool load(QString *error);
    // Calls IniProc; a failure it passes back is reported through the host's
    // error report (dispatch) and the client goes on. False when it failed or
    // the module is not loaded.
    bool enter();
    // Closes and destroys the module's windows, then unloads the library.
    void unload();

    // The module's windows: MDI children and dialogs built on the host's
    // base windows.
    static QList<QWidget *> moduleWindows();

private:
    using EntryPoint = void (*)();
    QLibrary m_library;
    EntryPoint m_entry = nullptr;
};
