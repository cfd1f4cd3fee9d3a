/*
 * Keeps a plug-in library and its resolved entry point together, with m_entry doubling as the
 * loaded flag that the other operations test first. Entry and commands run through host::dispatch.
 * Unloading destroys the windows before the library, as their code lives in it.
 */
#include "moduleloader.h"

#include "host/dispatch.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

ModuleLoader::ModuleLoader(const QString &path)
    : m_library(path)
{
}

// QLibrary's own destructor does not unload the library, so this has to be explicit.
ModuleLoader::~ModuleLoader()
{
    unload();
}

bool ModuleLoader::load(QString *error)
{
    if (m_entry)
        return true;
    if (!m_library.load()) {
        *error = m_library.errorString();
        return false;
    }
    m_entry = reinterpret_cast<EntryPoint>(m_library.resolve("IniProc"));
    // Unloaded again, so that a null m_entry also means that this loader holds no library.
    if (!m_entry) {
        *error = QStringLiteral("%1 does not export IniProc").arg(m_library.fileName());
        m_library.unload();
        return false;
    }
    return true;
}

bool ModuleLoader::runCommand(const QString &name)
{
    if (!m_entry)
        return false;
    // The first match wins, in no set order, so a command's objectName should be unique across the
    // module's windows. trigger() does nothing on a disabled action.
    for (QWidget *window : moduleWindows()) {
        if (QAction *command = window->findChild<QAction *>(name))
            return host::dispatch([command] { command->trigger(); });
    }
    return false;
}

bool ModuleLoader::enter()
{
    if (!m_entry)
        return false;
    return host::dispatch([this] { m_entry(); });
}

QList<QWidget *> ModuleLoader::moduleWindows()
{
    QList<QWidget *> windows;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (widget->inherits("host::ChildWindowBase") || widget->inherits("host::FilterDialogBase"))
            windows.append(widget);
    }
    return windows;
}

void ModuleLoader::unload()
{
    if (!m_entry)
        return;
    // QPointers, because closing or deleting one window may destroy others in the list.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : moduleWindows())
        windows.append(window);
    for (const QPointer<QWidget> &window : windows) {
        if (!window)
            continue;
        // Runs the window's close handler (it may decline; it goes anyway).
        host::dispatch([&] { window->close(); });
        if (!window)
            continue;
        // An MDI child sits in a sub-window frame of the host; both go.
        QWidget *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget());
        // Deleting the frame deletes the window inside it as its child.
        delete (frame ? frame : window.data());
    }
    // Objects the module scheduled for deletion must go while its code is
    // still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_entry = nullptr;
    m_library.unload();
}
