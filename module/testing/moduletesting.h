#pragma once

// Test support for the module's tests: the real Pkg_qtr41000 loaded the way
// the host client loads it (QLibrary through the client's ModuleLoader),
// inside an MDI area of the test's own, against a stand-in application
// server on loopback that counts its logins.

#include "moduleloader.h"

#include "host/childwindowbase.h"
#include "host/testing/recordingpresenter.h"

#include <QMdiArea>
#include <QString>

#include <memory>

namespace protocol {
class BackgroundServer;
}

namespace moduletest {

// The module file the build made.
QString moduleFile();

// True while the module file is mapped into the process (looked up without
// loading it).
bool moduleResident();

// An application server on a free loopback port that accepts every login,
// counts them, and answers every call with an error.
class LoginCountingServer
{
public:
    LoginCountingServer();
    ~LoginCountingServer();
    LoginCountingServer(const LoginCountingServer &) = delete;
    LoginCountingServer &operator=(const LoginCountingServer &) = delete;

    bool start(QString *error);
    void stop();
    quint16 port() const;
    int logins() const;
    QString lastOperator() const;

    struct Shared;

private:
    std::unique_ptr<protocol::BackgroundServer> m_server;
    std::shared_ptr<Shared> m_shared; // also held by the sessions
};

// A loopback port on which nothing listens.
quint16 closedPort();

// What a host client gives the module: an MDI area registered with the host
// library, host values pointing at `server` (operator "clerk", branch
// "0002", product mask "99.99.999.9999"), a recording presenter, and the
// module loaded. Everything is undone by the destructor (module unloaded).
class ModuleHost
{
public:
    explicit ModuleHost(quint16 serverPort);
    ~ModuleHost();
    ModuleHost(const ModuleHost &) = delete;
    ModuleHost &operator=(const ModuleHost &) = delete;

    ModuleLoader loader;
    QMdiArea area;
    host::testing::PresenterScope presenter;

    bool load(QString *error) { return loader.load(error); }
    void unload() { loader.unload(); }

    // Calls the module's IniProc directly: its failure reaches the caller.
    void iniProc();

    // A module variable by its exported name; null when the module is not
    // loaded or lacks it.
    void *symbol(const char *name) const;
    template<typename T>
    T &variable(const char *name) const
    {
        return *static_cast<T *>(symbol(name));
    }

    // The receipt windows in the MDI area (the frames that hold one named
    // frmRecebRemes), and the first of them or null.
    QList<host::ChildWindowBase *> receiptWindows() const;
    host::ChildWindowBase *window() const;

    template<typename T>
    T *component(const char *name) const
    {
        host::ChildWindowBase *w = window();
        if (!w)
            return nullptr;
        if (w->objectName() == QLatin1String(name))
            return qobject_cast<T *>(w);
        return w->findChild<T *>(QString::fromLatin1(name));
    }
};

} // namespace moduletest
