#pragma once

// The world the end-to-end tests drive: a small SQLite data set written by
// the test, the real application server serving it on loopback (with a tap
// that records every call as it arrives and can slow calls down), the
// client's shared database connection on the same file, and the real module
// loaded and entered as the host client does.

#include "moduletesting.h"

#include "host/filterdialogbase.h"
#include "host/testing/modal.h"
#include "host/testing/recordingpresenter.h"

#include <QDate>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>

#include <functional>
#include <memory>

class QLineEdit;

namespace protocol {
class BackgroundServer;
struct Reply;
}
namespace server {
class DbConnection;
}

namespace e2e {

// The data set. Branches and their names as FILIAL holds them.
namespace data {
inline const QString Matriz = QStringLiteral("Matriz");             // 0001, sends
inline const QString Centro = QStringLiteral("Filial Centro");      // 0002, receives
inline const QString Norte = QStringLiteral("Filial Norte");        // 0003, the clerk has no right
inline const QString Aspas = QStringLiteral("Filial D'Oeste");      // 01'2, sends
inline const QString QuoteBranch = QStringLiteral("01'2");
// Operation types of transfers between the company's own branches (the
// filter dialog lists these two only).
inline const QStringList OwnTransferTypes = {QStringLiteral("51"), QStringLiteral("52")};
} // namespace data

struct Call
{
    QString method;
    QVariantList arguments; // as the client sent them
};

class World
{
public:
    World();
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    enum class DataSet {
        Small, // the rows of namespace data
        Demo,  // the application server's demo data set (seed 1, scale 1)
    };

    // Database and data set, server, shared connection, module loaded and
    // entered once. False with *error when any step fails.
    bool start(QString *error, DataSet dataSet = DataSet::Small);

    // --- the application server
    bool startServer(QString *error); // on a new port, written into the host values
    void stopServer();
    // Another server on the same data and tap, for a client that knows
    // several; its port. Nothing in the host values changes.
    quint16 startSpareServer(QString *error);
    // Stops the spare server on `port` with this grace (0: its connections
    // drop at once, calls in flight with them). Any thread.
    void stopSpareServer(quint16 port, int graceMs = 3000);
    QList<Call> calls() const;
    void clearCalls();
    // Calls of `method` wait this long before the server answers them
    // (0: no wait).
    void setCallDelay(const QString &method, int milliseconds);
    // Changes what `method` answers before it goes back to the client (the
    // reply and the arguments it returns), after the server has done its
    // work; an empty function stops that.
    using ReplyEdit = std::function<void(protocol::Reply &reply, QVariantList &arguments)>;
    void setReplyEdit(const QString &method, ReplyEdit edit);
    // Makes the server answer `method` as an older server that lacks it
    // does (no-such-method, nothing done); false stops that.
    void setMethodUnknown(const QString &method, bool unknown);

    // --- the data and the client's shared connection
    bool exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row; -1 when the query fails.
    qint64 count(const QString &sql, const QVariantList &values = {});
    bool openSharedDatabase(QString *error);
    void closeSharedDatabase();

    // --- the module
    moduletest::ModuleHost &module() { return *m_module; }
    host::testing::RecordingPresenter &presenter() { return *m_module->presenter; }
    // Unloads and loads the module again (start-up values) and enters it.
    bool reloadModule(QString *error);
    QWidget *window() const { return m_module->window(); }
    template<typename T>
    T *find(const char *name) const
    {
        T *component = m_module->component<T>(name);
        if (!component)
            qWarning("no component %s in the receipt window", name);
        return component;
    }
    template<typename T>
    T &variable(const char *name) const
    {
        return m_module->variable<T>(name);
    }

    // --- what the clerk does
    // Replaces the text of an edit as a user does: focus, select all, erase,
    // type.
    static void retype(QLineEdit *edit, const QString &text);
    // Types both branch codes into the panel (entering it first).
    void typeBranches(const QString &origin, const QString &destination);
    // Moves the focus from the panel to the invoice grid.
    void leavePanel();
    // Leaves the panel with `action` waiting for the filter dialog; returns
    // whether a dialog came (the action ran). A dialog must be closed by the
    // action, or it is closed by the stuck timeout and the test fails.
    bool leavePanelInto(const std::function<void(host::FilterDialogBase *)> &action);
    // The same after typing the branches.
    bool openFilter(const QString &origin, const QString &destination,
                    const std::function<void(host::FilterDialogBase *)> &action);
    // A whole fetch as the clerk makes it: the branches typed, the panel
    // left, the entry dates typed into the dialog (no issue dates, every
    // operation type) and confirmed. True when the dialog closed, that is
    // when the lists were loaded; otherwise *error says why (the messages
    // shown).
    bool fetch(const QString &origin, const QString &destination, QDate entryFrom, QDate entryTo,
               QString *error);

    struct Tap; // what the server's sessions record, shared with them

private:
    bool createData(QString *error);
    bool createDemoData(QString *error);

    QTemporaryDir m_dir;
    QString m_file;
    std::unique_ptr<server::DbConnection> m_db;
    std::shared_ptr<Tap> m_tap;
    std::unique_ptr<protocol::BackgroundServer> m_server;
    QHash<quint16, std::shared_ptr<protocol::BackgroundServer>> m_spares;
    mutable QMutex m_sparesMutex;
    std::unique_ptr<moduletest::ModuleHost> m_module;
};

// In a dialog or window: the child of that name and type (null when none).
template<typename T>
T *child(QWidget *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// "dd/mm/yyyy" as the dialog's date editors show it, and as an OLE date.
QString shown(QDate date);
double oleOf(QDate date);

// What a test case of the real window does first: one world, started, for
// all its tests. A failure fails initTestCase, which skips the tests.
inline void startWorld(std::unique_ptr<World> &world)
{
    world = std::make_unique<World>();
    QString error;
    QVERIFY2(world->start(&error), qPrintable(error));
}

// What each test checks last: no modal dialog failed or is still awaited.
inline void checkNoModalLeft()
{
    QCOMPARE(host::testing::takeModalFailures(), QStringList());
    QCOMPARE(host::testing::pendingModalActions(), 0);
}

} // namespace e2e
