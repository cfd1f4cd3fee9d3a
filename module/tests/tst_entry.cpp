// The module as the host sees it: its exported symbols, its start-up values,
// the create-once entry, the link's endpoint and unloading. The module file
// is loaded through QLibrary and entered through IniProc, as the client does.

#include "moduletesting.h"

#include "host/edit.h"
#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/screen.h"
#include "host/serverlink.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "records/recordset.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QtTest>

using moduletest::LoginCountingServer;
using moduletest::ModuleHost;

namespace {

const QStringList texts = {
    QStringLiteral("dtEmisIni"), QStringLiteral("dtEmisFin"),  QStringLiteral("dtEntrIni"),
    QStringLiteral("dtEntrFin"), QStringLiteral("stTipOper"),  QStringLiteral("stListaTpOp"),
    QStringLiteral("stDataEmis"), QStringLiteral("stSerie"),
};

bool cursorIsDefault()
{
    return host::ScreenCursor() == host::crDefault && QApplication::overrideCursor() == nullptr;
}

// The module variables that do not hold their start-up value.
QStringList notAtStartUp(const ModuleHost &module)
{
    QStringList differing;
    if (module.variable<void *>("frmRecebRemes"))
        differing << QStringLiteral("frmRecebRemes");
    if (module.variable<void *>("frmFiltroRecebRemes"))
        differing << QStringLiteral("frmFiltroRecebRemes");
    if (module.variable<bool>("boIdCriado"))
        differing << QStringLiteral("boIdCriado");
    if (!module.variable<bool>("boPrimVez"))
        differing << QStringLiteral("boPrimVez");
    for (const QString &name : texts) {
        if (!module.variable<QString>(name.toLatin1().constData()).isEmpty())
            differing << name;
    }
    return differing;
}

} // namespace

class EntryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportsExactlyTheEntryAndTheVariables();
    void startsWithTheStartUpValues();
    void twoEntriesMakeOneWindow();
    void closingDisconnectsAndKeepsTheWindow();
    void failedCreationLeavesNothingAndIsRetried();
    void endpointIsReadAtEachConnection();
    void unloadAndReloadStartAfresh();
    void closingAndUnloadingWhileEditingOpenNothing();

private:
    // Every test starts where the client stands after loading the module: a
    // server that counts its logins, and the module loaded against it, not
    // yet entered.
    std::unique_ptr<LoginCountingServer> m_server;
    std::unique_ptr<ModuleHost> m_module;
};

void EntryTest::init()
{
    m_server = std::make_unique<LoginCountingServer>();
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    m_module = std::make_unique<ModuleHost>(m_server->port());
    QVERIFY2(m_module->load(&error), qPrintable(error));
}

void EntryTest::cleanup()
{
    m_module.reset(); // unloads the module before its server goes
    m_server.reset();
    host::testing::setStuckModalTimeout(10000);
    QCOMPARE(host::testing::takeModalFailures(), QStringList());
}

void EntryTest::exportsExactlyTheEntryAndTheVariables()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    moduletest::moduleFile()});
    QVERIFY2(nm.waitForFinished(30000), "nm did not run");
    QCOMPARE(nm.exitCode(), 0);

    QMap<QString, QString> kinds; // name -> nm's symbol kind
    const QStringList lines = QString::fromLatin1(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList parts = line.simplified().split(u' ');
        if (parts.size() >= 2)
            kinds.insert(parts.last(), parts.at(parts.size() - 2));
    }
    QStringList expected = texts;
    expected << QStringLiteral("IniProc") << QStringLiteral("frmRecebRemes")
             << QStringLiteral("frmFiltroRecebRemes") << QStringLiteral("boIdCriado")
             << QStringLiteral("boPrimVez");
    expected.sort();
    QCOMPARE(kinds.keys(), expected);

    QCOMPARE(kinds.value(QStringLiteral("IniProc")), QStringLiteral("T"));
    for (const QString &name : expected) {
        if (name != QLatin1String("IniProc"))
            QVERIFY2(QStringLiteral("BD").contains(kinds.value(name)), qPrintable(name));
    }
}

void EntryTest::startsWithTheStartUpValues()
{
    QCOMPARE(notAtStartUp(*m_module), QStringList());
    QVERIFY(m_module->receiptWindows().isEmpty());
    QCOMPARE(m_server->logins(), 0); // loading connects nothing
}

void EntryTest::twoEntriesMakeOneWindow()
{
    ModuleHost &module = *m_module;
    LoginCountingServer &server = *m_server;

    module.iniProc();
    QVERIFY(cursorIsDefault());
    host::ChildWindowBase *window = module.window();
    QVERIFY(window);
    QCOMPARE(module.variable<void *>("frmRecebRemes"), static_cast<void *>(window));
    QCOMPARE(module.variable<bool>("boIdCriado"), true);
    QVERIFY(window->mdiSubWindow()->isVisible());
    QCOMPARE(server.logins(), 1);
    QCOMPARE(server.lastOperator(), QStringLiteral("clerk"));

    // What the clerk left in the window is there again after the next entry.
    auto *code = module.component<host::Edit>("medFilialSaida");
    QVERIFY(code);
    code->SetText(QStringLiteral("0001"));
    window->Close();
    QVERIFY(!window->mdiSubWindow()->isVisible());

    module.iniProc();
    QVERIFY(cursorIsDefault());
    QCOMPARE(module.receiptWindows().size(), 1);
    QCOMPARE(module.window(), window);
    QVERIFY(window->mdiSubWindow()->isVisible());
    QCOMPARE(module.area.activeSubWindow(), window->mdiSubWindow());
    QCOMPARE(code->Text(), QStringLiteral("0001"));
    QCOMPARE(server.logins(), 1); // FormCreate ran once
}

void EntryTest::closingDisconnectsAndKeepsTheWindow()
{
    ModuleHost &module = *m_module;
    LoginCountingServer &server = *m_server;
    module.iniProc();
    auto *link = module.component<host::ServerLink>("netRecebRemes");
    QVERIFY(link);
    QVERIFY(link->Connected());

    // The user's way out: the window's own cancel command.
    host::testing::click(module.component<QWidget>("sbtCancel"));
    QVERIFY(!link->Connected());
    QVERIFY(!module.window()->mdiSubWindow()->isVisible());
    QCOMPARE(module.variable<bool>("boIdCriado"), true);
    QVERIFY(module.variable<void *>("frmRecebRemes"));

    // Showing it again reconnects nothing: the next server call will.
    module.iniProc();
    QVERIFY(module.window()->mdiSubWindow()->isVisible());
    QVERIFY(!link->Connected());
    QCOMPARE(server.logins(), 1);
}

void EntryTest::failedCreationLeavesNothingAndIsRetried()
{
    ModuleHost &module = *m_module;
    const quint16 deadPort = moduletest::closedPort();
    host::hostValues().serverPort = deadPort;

    // Directly: the failure comes back to the caller of IniProc unchanged.
    QVERIFY_THROWS_EXCEPTION(host::Failure, module.iniProc());
    QVERIFY(cursorIsDefault());
    QCOMPARE(module.variable<bool>("boIdCriado"), false);
    QCOMPARE(module.variable<void *>("frmRecebRemes"), nullptr);

    // Through the client's call site: one clear error box, the server it
    // names behind "Detalhes" (the clerk's sentence says what to do).
    QVERIFY(!module.loader.enter());
    QVERIFY(cursorIsDefault());
    const QStringList errors = module.presenter->textsOf(host::Presenter::Kind::Error);
    QCOMPARE(errors.size(), 1);
    const QString detail = module.presenter->messages.last().detail;
    QVERIFY2(detail.contains(QStringLiteral("127.0.0.1:%1").arg(deadPort)), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("qtr41000.rdmRecebRemes")), qPrintable(detail));
    QVERIFY2(!errors.first().contains(QStringLiteral("qtr41000.rdmRecebRemes")), qPrintable(errors.first()));
    host::testing::settle();
    QVERIFY(module.area.subWindowList().isEmpty());

    // Once the server is there, the next entry creates the window.
    host::hostValues().serverPort = m_server->port();
    QVERIFY(module.loader.enter());
    QVERIFY(module.window());
    QCOMPARE(module.variable<bool>("boIdCriado"), true);
    QCOMPARE(m_server->logins(), 1);
}

void EntryTest::endpointIsReadAtEachConnection()
{
    ModuleHost &module = *m_module;
    LoginCountingServer &first = *m_server;
    LoginCountingServer second;
    QString error;
    QVERIFY2(second.start(&error), qPrintable(error));
    module.iniProc();
    auto *link = module.component<host::ServerLink>("netRecebRemes");
    QVERIFY(link);
    QCOMPARE(link->ServerName(), QStringLiteral("qtr41000.rdmRecebRemes"));
    QCOMPARE(link->Port(), int(first.port()));
    QCOMPARE(first.logins(), 1);

    module.window()->Close();
    QVERIFY(!link->Connected());

    // A new port between the disconnect and the next connection.
    host::hostValues().serverPort = second.port();
    link->setConnected(true);
    QCOMPARE(link->Port(), int(second.port()));
    QCOMPARE(second.logins(), 1);
    QCOMPARE(first.logins(), 1);

    // And a new host: nothing listens on 127.0.0.2, so the connection that
    // uses it fails and names it.
    link->setConnected(false);
    host::hostValues().serverHost = QStringLiteral("127.0.0.2");
    try {
        link->setConnected(true);
        QFAIL("connected to a host where nothing listens");
    } catch (const host::Failure &failure) {
        QVERIFY2(failure.message().contains(QStringLiteral("127.0.0.2:%1").arg(second.port())),
                 qPrintable(failure.message()));
    }
    QCOMPARE(link->Host(), QStringLiteral("127.0.0.2"));
    QVERIFY(!link->Connected());
}

void EntryTest::unloadAndReloadStartAfresh()
{
    ModuleHost &module = *m_module;
    LoginCountingServer &server = *m_server;
    module.iniProc();
    QPointer<QWidget> first = module.window();
    QVERIFY(first);
    // State a later use would have left behind.
    module.variable<bool>("boPrimVez") = false;
    module.variable<QString>("stSerie") = QStringLiteral("U1");
    module.variable<QString>("dtEntrIni") = QStringLiteral("01/02/2024");

    module.unload();
    QVERIFY(!first);
    QVERIFY(module.area.subWindowList().isEmpty());
    QVERIFY2(!moduletest::moduleResident(), "the module stayed in memory after unloading");

    QString error;
    QVERIFY2(module.load(&error), qPrintable(error));
    QCOMPARE(notAtStartUp(module), QStringList());
    module.iniProc();
    QVERIFY(module.window());
    QCOMPARE(module.receiptWindows().size(), 1);
    QCOMPARE(server.logins(), 2); // a new window, so FormCreate ran again
}

void EntryTest::closingAndUnloadingWhileEditingOpenNothing()
{
    ModuleHost &module = *m_module;
    host::testing::setStuckModalTimeout(2000);
    module.iniProc();
    QVERIFY(host::testing::activate(module.area.window()));

    // The clerk is typing a branch code (unknown, and there is no branch
    // table here) when the window goes: neither closing nor unloading may
    // validate it or open the filter dialog.
    auto *code = module.component<host::Edit>("medFilialSaida");
    QVERIFY(code);
    host::testing::focusByUser(code);
    QCOMPARE(QApplication::focusWidget(), code);
    host::testing::typeText(code, QStringLiteral("12"));

    host::testing::click(module.component<QWidget>("sbtCancel"));
    QVERIFY(!module.window()->mdiSubWindow()->isVisible());
    QCOMPARE(code->Text(), QStringLiteral("12"));
    module.iniProc();
    host::testing::settle();
    host::testing::focusByUser(code);
    module.unload();
    host::testing::settle();

    QCOMPARE(host::testing::takeModalFailures(), QStringList());
    QCOMPARE(module.presenter->texts(), QStringList());
}

QTEST_MAIN(EntryTest)
#include "tst_entry.moc"
