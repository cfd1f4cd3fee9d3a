// The frame's status bar: the session part (operator, branch, server) and
// the active work window's line stay when a menu has been opened and its
// hints shown, and the window line follows the active work window, with
// the outcome of its last action beside it.

#include "mainwindow.h"
#include "moduleloader.h"

#include "host/childwindowbase.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QtTest>

namespace {

class WorkWindow : public host::ChildWindowBase
{
public:
    explicit WorkWindow(const QString &code)
    {
        lblCodTela->SetCaption(code);
        SetCaption(code);
    }
};

const QString session = QStringLiteral("Operador demo · Filial 0002 · Servidor 127.0.0.1:9410");

} // namespace

class StatusLineTest : public QObject
{
    Q_OBJECT

private slots:
    void survivesAMenu();
    void followsTheActiveWindow();
    void outcomeBesideTheLine();
};

void StatusLineTest::survivesAMenu()
{
    host::testing::PresenterScope presenter;
    ModuleLoader module(QStringLiteral("/nonexistent/Pkg_qtr41000.so"));
    MainWindow frame(&module, session);
    QVERIFY(host::testing::showAndActivate(&frame));
    // Owned by the frame's MDI area, as the module's windows are.
    auto &window = *new WorkWindow(QStringLiteral("QTR41000"));
    window.runCreate();
    window.setStatusText(QStringLiteral("4 notas, 1 marcada, total marcado R$ 200,00"));

    auto *sessionLabel = frame.findChild<QLabel *>(QStringLiteral("lblStatusSessao"));
    auto *windowLabel = frame.findChild<QLabel *>(QStringLiteral("lblStatusTela"));
    QVERIFY(sessionLabel && windowLabel);
    QCOMPARE(frame.windowStatusText(), window.statusText());

    // The clerk opens "Módulos" and runs the pointer down its entries: each
    // entry's hint replaces the temporary message, then the menu closes.
    QMenu *menu = frame.menuBar()->actions().first()->menu();
    menu->popup(frame.mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            QTest::mouseMove(menu, menu->actionGeometry(action).center());
    }
    frame.statusBar()->showMessage(QStringLiteral("Entra no módulo"));
    menu->close();
    frame.statusBar()->clearMessage();
    host::testing::settle();

    QVERIFY(sessionLabel->isVisible());
    QVERIFY(windowLabel->isVisible());
    QCOMPARE(frame.sessionText(), session);
    QCOMPARE(frame.windowStatusText(), QStringLiteral("4 notas, 1 marcada, total marcado R$ 200,00"));
}

void StatusLineTest::followsTheActiveWindow()
{
    host::testing::PresenterScope presenter;
    ModuleLoader module(QStringLiteral("/nonexistent/Pkg_qtr41000.so"));
    MainWindow frame(&module, session);
    QVERIFY(host::testing::showAndActivate(&frame));
    auto &first = *new WorkWindow(QStringLiteral("QTR41000"));
    first.runCreate();
    first.setStatusText(QStringLiteral("primeira"));
    auto &second = *new WorkWindow(QStringLiteral("QTR41002"));
    second.runCreate();
    second.setStatusText(QStringLiteral("segunda"));

    frame.mdiArea()->setActiveSubWindow(first.mdiSubWindow());
    QCOMPARE(frame.windowStatusText(), QStringLiteral("primeira"));
    frame.mdiArea()->setActiveSubWindow(second.mdiSubWindow());
    QCOMPARE(frame.windowStatusText(), QStringLiteral("segunda"));
    // Only the active window's changes show.
    first.setStatusText(QStringLiteral("primeira, de novo"));
    QCOMPARE(frame.windowStatusText(), QStringLiteral("segunda"));
    second.setStatusText(QStringLiteral("segunda, de novo"));
    QCOMPARE(frame.windowStatusText(), QStringLiteral("segunda, de novo"));
    // Closed (hidden): no active window, no line.
    second.Close();
    first.Close();
    host::testing::settle();
    QCOMPARE(frame.windowStatusText(), QString());
    QCOMPARE(frame.sessionText(), session);
}

void StatusLineTest::outcomeBesideTheLine()
{
    host::testing::PresenterScope presenter;
    ModuleLoader module(QStringLiteral("/nonexistent/Pkg_qtr41000.so"));
    MainWindow frame(&module, session);
    QVERIFY(host::testing::showAndActivate(&frame));
    auto *outcome = frame.findChild<QLabel *>(QStringLiteral("lblStatusResultado"));
    QVERIFY(outcome);
    auto &first = *new WorkWindow(QStringLiteral("QTR41000"));
    first.runCreate();
    first.setStatusText(QStringLiteral("4 notas, 2 marcadas, total marcado R$ 200,00"));
    first.setOutcomeText(QStringLiteral("2 recebidas, 1 recusada"));
    auto &second = *new WorkWindow(QStringLiteral("QTR41002"));
    second.runCreate();

    frame.mdiArea()->setActiveSubWindow(first.mdiSubWindow());
    QCOMPARE(outcome->text(), QStringLiteral("2 recebidas, 1 recusada"));
    // The window's own line is left as it was.
    QCOMPARE(frame.windowStatusText(), QStringLiteral("4 notas, 2 marcadas, total marcado R$ 200,00"));
    frame.mdiArea()->setActiveSubWindow(second.mdiSubWindow());
    QCOMPARE(outcome->text(), QString());
    second.setOutcomeText(QStringLiteral("0 recebidas, 3 recusadas"));
    QCOMPARE(outcome->text(), QStringLiteral("0 recebidas, 3 recusadas"));
    first.setOutcomeText(QStringLiteral("not shown"));
    QCOMPARE(outcome->text(), QStringLiteral("0 recebidas, 3 recusadas"));
    second.Close();
    first.Close();
    host::testing::settle();
    QCOMPARE(outcome->text(), QString());
}

QTEST_MAIN(StatusLineTest)
#include "tst_statusline.moc"
