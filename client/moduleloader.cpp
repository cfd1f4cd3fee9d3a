#include "moduleloader.h"

#include "host/dispatch.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QWidget>

ModuleLoader::ModuleLoader(QString path)
    : m_library(std::move(path))
{
}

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
    if (!m_entry) {
        *error = QStringLiteral("%1 exports no IniProc").arg(m_library.fileName());
        m_library.unload();
        return false;
    }
    return true;
}

bool ModuleLoader::enter()
{
    if (!m_entry)
        return false;
    // IniProc passes its failures back unchanged, as C++ exceptions; the
    // host's dispatcher is the call site that reports them.
    return host::dispatch([this] { m_entry(); });
}

QList<QWidget *> ModuleLoader::moduleWindows()
{
    QList<QWidget *> windows;
    const auto isModuleWindow = [](const QWidget *w) {
        return w->inherits("host::ChildWindowBase") || w->inherits("host::FilterDialogBase");
    };
    for (QWidget *top : QApplication::allWidgets()) {
        if (isModuleWindow(top))
            windows.append(top);
    }
    return windows;
}

void ModuleLoader::unload()
{
    if (!m_entry)
        return;
    for (QWidget *window : moduleWindows()) {
        // An MDI child sits in a subwindow frame of the host; both go.
        QWidget *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget());
        window->close();
        delete frame ? frame : window;
    }
    m_entry = nullptr;
    m_library.unload();
}
