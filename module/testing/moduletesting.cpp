/*
 * Surrounds the module under test with a login server on one side and a host environment on the
 * other. ModuleHost fills the process-wide host values and registers its MDI area; iniProc() and
 * symbol() then work only while the module is loaded. The login records sit in a block that the
 * server object and its sessions own together, so a test can still read them after stop().
 */
#include "moduletesting.h"

#include "host/hostcontext.h"
#include "host/testing/useractions.h"

#include "protocol/backgroundserver.h"
#include "protocol/errors.h"
#include "protocol/server.h"

#include <QMdiSubWindow>
#include <QMutex>
#include <QTcpServer>

#include <atomic>
#include <stdexcept>

#include <dlfcn.h>

namespace moduletest {

QString moduleFile()
{
    return QStringLiteral(QTR_MODULE_FILE);
}

bool moduleResident()
{
    // RTLD_NOLOAD gives a handle only if the library is already mapped, but it still adds a
    // reference. The dlclose below returns it, so asking does not keep the module loaded.
    void *handle = ::dlopen(QTR_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    ::dlclose(handle);
    return true;
}

// The counter is atomic, but the string needs the mutex because a QString cannot be read while
// another thread writes it.
struct LoginCountingServer::Shared
{
    std::atomic<int> logins{0};
    QMutex mutex;
    QString lastOperator;
};

namespace {

class CountingSession : public protocol::Session
{
public:
    explicit CountingSession(std::shared_ptr<LoginCountingServer::Shared> shared)
        : m_shared(std::move(shared))
    {
    }

    protocol::Reply login(const QString &operatorName, const QString &) override
    {
        {
            // The name is stored before the counter rises, so a test that sees the new count reads
            // a name at least that recent. The inner block releases the lock first.
            QMutexLocker lock(&m_shared->mutex);
            m_shared->lastOperator = operatorName;
        }
        ++m_shared->logins;
        return protocol::Reply::success();
    }

    protocol::Reply call(const protocol::CallContext &, const QString &, const QString &method,
                         QVariantList &) override
    {
        return protocol::Reply::failure(protocol::codes::NoSuchMethod,
                                        QStringLiteral("%1 is not served here").arg(method));
    }

private:
    std::shared_ptr<LoginCountingServer::Shared> m_shared;
};

} // namespace

LoginCountingServer::LoginCountingServer()
    : m_shared(std::make_shared<Shared>())
{
}

LoginCountingServer::~LoginCountingServer()
{
    stop();
}

bool LoginCountingServer::start(QString *error)
{
    m_server = std::make_unique<protocol::BackgroundServer>();
    protocol::ServerOptions options;
    options.loginFailureDelayMs = 0;
    // Sessions get the shared block, not this, so they do not depend on the server object's
    // lifetime.
    auto shared = m_shared;
    return m_server->start(
        options, [shared](QString *) { return std::make_unique<CountingSession>(shared); }, error);
}

void LoginCountingServer::stop()
{
    // May run twice, by hand and again from the destructor; the reset makes the second call do
    // nothing and port() return 0.
    if (m_server) {
        m_server->stop(2000);
        m_server.reset();
    }
}

quint16 LoginCountingServer::port() const
{
    return m_server ? m_server->port() : 0;
}

int LoginCountingServer::logins() const
{
    return m_shared->logins.load();
}

QString LoginCountingServer::lastOperator() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->lastOperator;
}

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Port 0 lets the system pick a free port; the number must be read before close(), which
    // forgets it.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

ModuleHost::ModuleHost(quint16 serverPort)
    : loader(moduleFile())
{
    area.resize(1100, 760);
    area.show();
    host::setMdiArea(&area);
    host::HostValues &values = host::hostValues();
    values.serverHost = QStringLiteral("127.0.0.1");
    values.serverPort = serverPort;
    values.currentOperator = QStringLiteral("clerk");
    values.operatorSecret = QStringLiteral("secret");
    values.sessionTicket.clear();   // the secret's login unless a test opens a session
    values.processingBranch = QStringLiteral("0002");
    values.connectTimeoutMs = 3000;
    values.callTimeoutMs = 5000;
    values.productCodeMasks.insert(0, QStringLiteral("99.99.999.9999"));
}

ModuleHost::~ModuleHost()
{
    // Members are destroyed only after this body, so the area and the presenter still exist while
    // the module unloads.
    loader.unload();
    // Withdraws the area only if it is still the registered one, so a later registration is left
    // alone.
    if (host::mdiArea() == &area)
        host::setMdiArea(nullptr);
    host::testing::settle();
}

void ModuleHost::iniProc()
{
    auto entry = reinterpret_cast<void (*)()>(symbol("IniProc"));
    // Throws instead of calling through a null pointer when the symbol is not found.
    if (!entry)
        throw std::runtime_error("the module is not loaded");
    entry();
}

void *ModuleHost::symbol(const char *name) const
{
    // Looked up without taking a reference on the library, so that the
    // loader's unload really unloads it.
    void *handle = ::dlopen(QTR_MODULE_FILE, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    // The address stays valid after the dlclose because the loader holds its own reference. It
    // dangles once the module is unloaded, so callers must look it up again after a reload.
    void *address = ::dlsym(handle, name);
    ::dlclose(handle);
    return address;
}

QList<host::ChildWindowBase *> ModuleHost::receiptWindows() const
{
    QList<host::ChildWindowBase *> windows;
    for (QMdiSubWindow *frame : area.subWindowList()) {
        // The cast gives null for an empty frame or another kind of widget, and the name then
        // singles out the receipt window.
        auto *window = qobject_cast<host::ChildWindowBase *>(frame->widget());
        if (window && window->objectName() == QLatin1String("frmRecebRemes"))
            windows.append(window);
    }
    return windows;
}

host::ChildWindowBase *ModuleHost::window() const
{
    // Qt lists subwindows in creation order by default, so the first is the oldest one still open.
    const QList<host::ChildWindowBase *> windows = receiptWindows();
    return windows.isEmpty() ? nullptr : windows.first();
}

} // namespace moduletest
