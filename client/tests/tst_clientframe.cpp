// The host client's frame with the real module: entering by menu and
// shortcut, a failing entry reported and survived, unloading and reloading,
// libraries that are no module, and the unattended presenter.

#include "consolepresenter.h"
#include "mainwindow.h"
#include "moduleloader.h"
#include "moduletesting.h"

#include "host/childwindowbase.h"
#include "host/hostcontext.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include <QAction>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStandardItemModel>
#include <QtTest>

using moduletest::LoginCountingServer;

namespace {

// Runs the client's main frame with the real module against a local server that counts logins. A
// test that enters that module first sets the global host values through pointHostAt, since entry
// uses whatever they hold at that moment, then builds a ModuleLoader and gives it to a MainWindow.
// It acts through menus, shortcuts or enterModule and judges the outcome by the MDI windows, the
// login count and the messages the presenter recorded. receiptWindows supplies the window part,
// picking the receipt windows out of the MDI area by object name.
QList<QWidget *> receiptWindows(const MainWindow &frame)
{
    QList<QWidget *> windows;
    for (QMdiSubWindow *sub : frame.mdiArea()->subWindowList()) {
        // A subwindow can be without an inner widget, so the pointer is tested before its name is
        // read.
        if (sub->widget() && sub->widget()->objectName() == QLatin1String("frmRecebRemes"))
            windows << sub->widget();
    }
    return windows;
}

// The values are global to the process and stay set after a test ends, so each test that enters
// the real module calls this with its own port.
void pointHostAt(quint16 port)
{
    host::HostValues &v = host::hostValues();
    v.serverHost = QStringLiteral("127.0.0.1");
    v.serverPort = port;
    v.currentOperator = QStringLiteral("clerk");
    v.connectTimeoutMs = 3000;
}

} // namespace

// The tests share no fields. Server, presenter, loader and frame are locals of each test, so only
// the global host values carry over from one to the next.
class ClientFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void menuAndShortcutEnterTheModule();
    void failingEntryIsReportedAndTheFrameGoesOn();
    void unloadAndReloadMakeANewWindow();
    void windowMenuListsTheActiveWindowsCommands();
    void transitShortcutEntersTheModule();
    void librariesThatAreNoModule();
    void unattendedPresenterNeverWaits();
};

void ClientFrameTest::menuAndShortcutEnterTheModule()
{
    LoginCountingServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    pointHostAt(server.port());
    // Declared before the loader and the frame, so it is destroyed after them and still records
    // anything reported while they are torn down.
    host::testing::PresenterScope presenter;
    ModuleLoader module(moduletest::moduleFile());
    MainWindow frame(&module, QStringLiteral("test"));
    // Qt delivers a shortcut only to the active window, so showing the frame is not enough for the
    // key press below.
    QVERIFY(host::testing::showAndActivate(&frame));

    auto *enter = frame.findChild<QAction *>(QStringLiteral("actRecebimentoRemessa"));
    QVERIFY(enter);
    QCOMPARE(enter->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    enter->trigger();
    // trigger() runs the entry before it returns, so the window can be counted without settling
    // first.
    QCOMPARE(receiptWindows(frame).size(), 1);
    QWidget *window = receiptWindows(frame).first();

    // Closed, then brought back by the shortcut: the same window.
    static_cast<host::ChildWindowBase *>(window)->Close();
    // Closing hides the window and leaves the object alive; the pointer stays good for the
    // comparison after the shortcut.
    QVERIFY(!window->isVisible());
    QVERIFY(host::testing::activate(&frame));
    QTest::keyClick(&frame, Qt::Key_R, Qt::ControlModifier);
    host::testing::settle();
    QCOMPARE(receiptWindows(frame).size(), 1);
    QCOMPARE(receiptWindows(frame).first(), window);
    QVERIFY(window->isVisible());
    // Two entries but one login: bringing the hidden window back must not log in again.
    QCOMPARE(server.logins(), 1);
    QVERIFY(presenter->messages.isEmpty());
    module.unload();
}

// Entry fails first because the host values name a closed port, then succeeds from the same frame
// once they name a running server. The loader and the frame are not rebuilt between the two.
void ClientFrameTest::failingEntryIsReportedAndTheFrameGoesOn()
{
    pointHostAt(moduletest::closedPort());
    host::testing::PresenterScope presenter;
    ModuleLoader module(moduletest::moduleFile());
    MainWindow frame(&module, QStringLiteral("test"));
    frame.show();

    QVERIFY(!frame.enterModule());
    QCOMPARE(presenter->textsOf(host::Presenter::Kind::Error).size(), 1);
    // A failed entry leaves the library loaded; only the window is given up.
    QVERIFY(module.isLoaded());
    // Lets pending events run, so a window waiting for deferred deletion is gone before the count.
    host::testing::settle();
    QVERIFY(receiptWindows(frame).isEmpty());

    // The server comes up; the same frame enters the module now.
    LoginCountingServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    pointHostAt(server.port());
    QVERIFY(frame.enterModule());
    QCOMPARE(receiptWindows(frame).size(), 1);
    // The recorded messages add up over the test, so a count still at 1 means that the second
    // entry reported no error.
    QCOMPARE(presenter->textsOf(host::Presenter::Kind::Error).size(), 1);
    module.unload();
}

// Each load of the module logs in anew, so the login count goes 1, 2, 3 over the first entry, the
// entry after unloading and the entry after reloading.
void ClientFrameTest::unloadAndReloadMakeANewWindow()
{
    LoginCountingServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    pointHostAt(server.port());
    host::testing::PresenterScope presenter;
    ModuleLoader module(moduletest::moduleFile());
    MainWindow frame(&module, QStringLiteral("test"));
    frame.show();

    QVERIFY(frame.enterModule());
    // QPointer turns null when the window is destroyed, which is how the test sees it go. value(0)
    // gives null for an empty list, where first() would assert.
    QPointer<QWidget> first = receiptWindows(frame).value(0);
    QVERIFY(first);

    auto *unload = frame.findChild<QAction *>(QStringLiteral("actDescarregar"));
    auto *reload = frame.findChild<QAction *>(QStringLiteral("actRecarregar"));
    QVERIFY(unload && reload);
    QVERIFY(unload->isEnabled());
    unload->trigger();
    // Checked without settling: the window must be gone by the time the action returns, since its
    // code leaves with the library.
    QVERIFY(!first);
    QVERIFY(frame.mdiArea()->subWindowList().isEmpty());
    QVERIFY(!module.isLoaded());
    QVERIFY(!unload->isEnabled());
    // isLoaded() is the loader's own answer; this asks separately about the library itself.
    QVERIFY(!moduletest::moduleResident());

    // Entering loads it again, and the new load makes a new window.
    QVERIFY(frame.enterModule());
    QCOMPARE(receiptWindows(frame).size(), 1);
    QCOMPARE(server.logins(), 2);

    QPointer<QWidget> second = receiptWindows(frame).value(0);
    reload->trigger();
    QVERIFY(!second);
    // Reloading loads the library but does not enter it, so the window comes back only with the
    // enterModule call that follows.
    QVERIFY(module.isLoaded());
    QVERIFY(frame.enterModule());
    QCOMPARE(receiptWindows(frame).size(), 1);
    QCOMPARE(server.logins(), 3);
    QVERIFY(presenter->messages.isEmpty());
    module.unload();
}

void ClientFrameTest::windowMenuListsTheActiveWindowsCommands()
{
    LoginCountingServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    pointHostAt(server.port());
    host::testing::PresenterScope presenter;
    ModuleLoader module(moduletest::moduleFile());
    MainWindow frame(&module, QStringLiteral("test"));
    QVERIFY(host::testing::showAndActivate(&frame));
    auto *menu = frame.findChild<QMenu *>(QStringLiteral("mnuTela"));
    QVERIFY(menu);
    // Emitting aboutToShow makes the frame fill the menu as if the user had opened it, without a
    // popup that would wait for input. A disabled entry gets " (off)", so the placeholder reads
    // "(nenhum comando) (off)".
    const auto entries = [menu] {
        Q_EMIT menu->aboutToShow();
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return texts;
    };
    QCOMPARE(entries(), QStringList{QStringLiteral("(nenhum comando) (off)")});

    QVERIFY(frame.enterModule());
    // The menu follows the active window, so the frame is activated before its entries are read
    // again.
    QVERIFY(host::testing::activate(&frame));
    QCOMPARE(entries(), (QStringList{QStringLiteral("&Buscar"), QStringLiteral("&Divergência do item...")}));
    QAction *search = menu->actions().value(0);
    QCOMPARE(search->objectName(), QStringLiteral("actBuscar"));
    // From the branch panel with no codes typed: the panel's own check
    // answers, as on Tab (the dialog itself is the keyboard tests' part).
    search->trigger();
    host::testing::settle();
    QCOMPARE(presenter->texts(), QStringList{QStringLiteral("Filial deve ser informada")});

    // The window's commands go with the module.
    module.unload();
    // The menu is filled again after the window's actions were destroyed, so the frame must not
    // hold on to them.
    QCOMPARE(entries(), QStringList{QStringLiteral("(nenhum comando) (off)")});
}

void ClientFrameTest::transitShortcutEntersTheModule()
{
    LoginCountingServer server;
    QString error;
    QVERIFY2(server.start(&error), qPrintable(error));
    pointHostAt(server.port());
    host::testing::PresenterScope presenter;
    ModuleLoader module(moduletest::moduleFile());
    MainWindow frame(&module, QStringLiteral("test"));
    QVERIFY(host::testing::showAndActivate(&frame));
    auto *transit = frame.findChild<QAction *>(QStringLiteral("actEmTransito"));
    QVERIFY(transit);
    QCOMPARE(transit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));

    // The stand-in server refuses every call: the module is entered, the
    // transit window's list call is refused and reported, and no half-made
    // window stays.
    QTest::keyClick(&frame, Qt::Key_T, Qt::ControlModifier);
    host::testing::settle();
    QVERIFY(module.isLoaded());
    // The receipt window stays because entering the module succeeded; only the transit call after
    // it was refused.
    QCOMPARE(receiptWindows(frame).size(), 1);
    QCOMPARE(presenter->texts().size(), 1);
    // The name of the refused call may stand in the message's text or in its detail, and either
    // will do.
    QVERIFY2(presenter->messages.first().detail.contains(QStringLiteral("getTransito"))
                 || presenter->texts().first().contains(QStringLiteral("getTransito")),
             qPrintable(presenter->texts().first()));
    // Searches the frame's whole object tree, so a leftover outside the MDI area would be found
    // too.
    QCOMPARE(frame.findChildren<QWidget *>(QStringLiteral("frmTransito")).size(), 0);
}

// Covers two ways to fail: a library that exists but lacks the entry point IniProc, and a path
// with no file.
void ClientFrameTest::librariesThatAreNoModule()
{
    host::testing::PresenterScope presenter;
    QString error;

    ModuleLoader notAModule(QStringLiteral(QTR_NOT_A_MODULE));
    QVERIFY(!notAModule.load(&error));
    QVERIFY2(error.contains(QStringLiteral("IniProc")), qPrintable(error));
    QVERIFY(!notAModule.isLoaded());
    // Entering after a failed load has to return false, as there is no function to call.
    QVERIFY(!notAModule.enter());

    ModuleLoader missing(QStringLiteral("/nonexistent/Pkg_qtr41000.so"));
    MainWindow frame(&missing, QStringLiteral("test"));
    QVERIFY(!frame.enterModule());
    const QStringList errors = presenter->textsOf(host::Presenter::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Não foi possível carregar o módulo")),
             qPrintable(errors.first()));
}

void ClientFrameTest::unattendedPresenterNeverWaits()
{
    ConsolePresenter console;
    // Three rows are on offer, so the refusals below are not owed to an empty list.
    QStandardItemModel model(3, 1);
    // Starts with a value no row has, to show that a refused choice leaves the caller's list
    // untouched.
    QList<int> chosen{7};
    QVERIFY(!console.ask(QStringLiteral("Excluir registro?"), nullptr));
    QCOMPARE(console.chooseRow(QStringLiteral("Pesquisa"), &model, 0, nullptr), -1);
    QVERIFY(!console.chooseRows(QStringLiteral("Tipo de Operação"), &model, 0, {}, &chosen, nullptr));
    QCOMPARE(chosen, QList<int>{7});
    // These calls return nothing to compare; the test passes when they come back without anyone
    // answering.
    console.showMessage(host::Presenter::Kind::Error, QStringLiteral("linha 1\nlinha 2"), nullptr);
    console.showBusy(nullptr, 6, QStringLiteral("Buscando dados do Servidor..."));
    console.hideBusy();
}

QTEST_MAIN(ClientFrameTest)
#include "tst_clientframe.moc"
