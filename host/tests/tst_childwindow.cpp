/*
 * Takes a work window through its life: created and shown, closed by hiding, shown again with its
 * contents, and run as a sub-window of an MDI area. WorkWindow plays the derived window, whose
 * create and close handlers call the inherited ones, write to a log and then fail if a flag says
 * so. The tests read that log, the window's visibility and the messages caught by a
 * PresenterScope, which separates errors reported to the user from those thrown to the calling
 * code. The MDI area is global state: it must be set before the window is created and cleared
 * before the area dies.
 */
#include "host/childwindowbase.h"
#include "host/edit.h"
#include "host/errors.h"
#include "host/panel.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

using namespace host::testing;

namespace {

// A work window as the module writes one: its own handlers call the base's
// handling first.
class WorkWindow : public host::ChildWindowBase
{
public:
    // Filled by the handlers after the inherited handling has run; the tests compare the entries
    // word for word.
    QStringList log;
    host::Edit *code;
    // Read while the create handler runs, so it has to be set before CreateForm() gets that far.
    // FailingWindow does so in its constructor.
    bool failCreate = false;
    // Read at every close, so a test can set it on a window that is already open.
    bool failClose = false;

    WorkWindow()
    {
        SetCaption(QStringLiteral("Recebimento Remessa"));
        setBounds(293, 171, 764, 486);
        lblCodTela->SetCaption(QStringLiteral("QTR41000"));
        code = new host::Edit(grbDadosRel);
        code->setGeometry(10, 20, 50, 21);
        // Attached in the constructor because CreateForm() runs the create handler before it
        // returns the window to the test.
        onCreate = [this](QObject *sender) { FormCreate(sender); };
        onClose = [this](QObject *sender, host::CloseAction &action) { FormClose(sender, action); };
    }

    void FormCreate(QObject *sender)
    {
        inheritedFormCreate(sender);
        // The logged visibility lets a test see that the window is already on screen when its
        // create handler runs.
        log << QStringLiteral("create visible=%1").arg(isVisible());
        if (failCreate)
            throw host::Failure(QStringLiteral("servidor fora do ar"));
    }

    void FormClose(QObject *sender, host::CloseAction &action)
    {
        inheritedFormClose(sender, action);
        // The action is logged after the inherited handler, which may have changed it; the tests
        // expect Hide here.
        log << QStringLiteral("close action=%1").arg(int(action));
        if (failClose)
            host::ShowErrorAndAbort(QStringLiteral("não pode fechar"));
    }
};

class FailingWindow : public WorkWindow
{
public:
    // Static, because the object itself is gone once CreateForm() has thrown. A test must set it
    // to 0 before counting.
    static inline int deaths = 0;
    FailingWindow() { failCreate = true; }
    ~FailingWindow() override { ++deaths; }
};

} // namespace

class ChildWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void layout();
    void createRunsOnceAndShows();
    void failedCreateLeavesNothing();
    void closeHidesAndShowBringsItBack_data();
    void closeHidesAndShowBringsItBack();
    void failingCloseHandlerKeepsItOpen();
    void showHandlerFailureTravelsFromShow();
    void helpNamesTheScreen();
    void mdiChild();
    void hidingTheWindowFiresNoFocusEvents_data();
    void hidingTheWindowFiresNoFocusEvents();
};

void ChildWindowTest::cleanup()
{
    // Runs after a failed test as well. The areas are locals of the tests, so a pointer left
    // behind would refer to a destroyed area when the next window is created.
    host::setMdiArea(nullptr);
}

void ChildWindowTest::layout()
{
    WorkWindow window;
    // The bounds of 764 x 486 count the outer frame: 16 less in width and 39 less in height give
    // the client size of 748 x 447. It has to hold although this window is not shown.
    QCOMPARE(window.clientSize(), QSize(748, 447));
    QCOMPARE(window.size(), QSize(748, 447));
    QCOMPARE(window.grbDadosRel->geometry(), QRect(0, 0, 693, 447));
    // The menu panel takes up what the group box leaves: 693 + 55 = 748.
    QCOMPARE(window.panMenu->geometry(), QRect(693, 0, 55, 447));
    QCOMPARE(window.panMenu->bevelOuter(), host::Panel::Bevel::Lowered);
    QCOMPARE(window.panMenu->bevelInner(), host::Panel::Bevel::Raised);
    QCOMPARE(window.sbtHelp->x(), 3);
    QCOMPARE(window.sbtCancel->x(), 3);
    QCOMPARE(window.sbtConfirma->x(), 3);
    QCOMPARE(window.sbtHelp->parentWidget(), window.panHelp);
    QCOMPARE(window.sbtConfirma->parentWidget(), window.panBotoes);
    QCOMPARE(window.sbtCancel->parentWidget(), window.panBotoes);
    QCOMPARE(window.lblCodTela->width(), 51);
    // bottom() is the last row covered, not the one after it. With a height of 447 it may be 445
    // at most, which leaves row 446 of the menu panel free.
    QVERIFY(window.panBotoes->geometry().bottom() <= window.panMenu->height() - 2);
    // The parts must be found by object name as well as by member; the name is passed on so that a
    // failure tells which one is missing.
    for (const char *name : {"lblCodTela", "grbDadosRel", "panMenu", "panHelp", "sbtHelp",
                             "panBotoes", "sbtCancel", "sbtConfirma", "msgPadrao"})
        QVERIFY2(window.findChild<QObject *>(QString::fromLatin1(name)), name);
}

void ChildWindowTest::createRunsOnceAndShows()
{
    WorkWindow *window = host::CreateForm<WorkWindow>();
    QVERIFY(window->isCreated());
    QCOMPARE(window->log, QStringList{"create visible=1"});
    // A second run must do nothing, or the create handler would load its data again.
    window->runCreate();
    QCOMPARE(window->log.size(), 1);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->pos(), QPoint(293, 171));
    delete window;
}

void ChildWindowTest::failedCreateLeavesNothing()
{
    FailingWindow::deaths = 0;
    // The exception has to reach the caller, and the half-made window must be destroyed exactly
    // once: a count of 0 would be a leak.
    QVERIFY_THROWS_EXCEPTION(host::Failure, host::CreateForm<FailingWindow>());
    QCOMPARE(FailingWindow::deaths, 1);
}

void ChildWindowTest::closeHidesAndShowBringsItBack_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("cancel command") << 0;
    QTest::newRow("close box") << 1;
    QTest::newRow("Close() by code") << 2;
}

void ChildWindowTest::closeHidesAndShowBringsItBack()
{
    QFETCH(int, way);
    PresenterScope recorder;
    WorkWindow *window = host::CreateForm<WorkWindow>();
    QVERIFY(showAndActivate(window));
    // The text stands for the clerk's work. Finding it after Show() proves that the same window
    // came back and not a new one.
    window->code->SetText(QStringLiteral("0001"));

    switch (way) {
    case 0: click(window->sbtCancel); break;
    case 1: static_cast<QWidget *>(window)->close(); break; // Qt's close, as the close box
    default: window->Close(); break;
    }
    QCOMPARE(window->log.last(), QStringLiteral("close action=%1").arg(int(host::CloseAction::Hide)));
    QVERIFY(!window->isVisible());

    window->Show();
    QVERIFY(window->isVisible());
    QCOMPARE(window->code->Text(), QStringLiteral("0001"));
    QCOMPARE(window->log.count(QStringLiteral("create visible=1")), 1);
    QVERIFY(recorder->messages.isEmpty());
    delete window;
}

void ChildWindowTest::failingCloseHandlerKeepsItOpen()
{
    PresenterScope recorder;
    WorkWindow *window = host::CreateForm<WorkWindow>();
    QVERIFY(showAndActivate(window));
    window->failClose = true;

    click(window->sbtCancel); // the user: reported once, window stays
    QVERIFY(window->isVisible());
    // The abort thrown after the message must add no second message, so exactly one text is
    // recorded.
    QCOMPARE(recorder->texts(), QStringList{"não pode fechar"});

    QVERIFY_THROWS_EXCEPTION(host::SilentAbort, window->Close()); // code: travels
    QVERIFY(window->isVisible());
    delete window;
}

void ChildWindowTest::showHandlerFailureTravelsFromShow()
{
    PresenterScope recorder;
    WorkWindow window;
    int shows = 0;
    window.onShow = [&](QObject *) {
        ++shows;
        throw host::Failure(QStringLiteral("sem conexão"));
    };
    // An error in the show handler goes to the code that called Show() and not to the presenter,
    // which is why the recorder must stay empty.
    QVERIFY_THROWS_EXCEPTION(host::Failure, window.Show());
    QCOMPARE(shows, 1);
    QVERIFY(window.isVisible()); // shown; only the handler failed
    QVERIFY(recorder->messages.isEmpty());
}

void ChildWindowTest::helpNamesTheScreen()
{
    PresenterScope recorder;
    WorkWindow window;
    window.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    click(window.sbtHelp);
    // The screen code in the message is the caption that the constructor gave lblCodTela.
    QCOMPARE(recorder->texts(), QStringList{"Ajuda da tela QTR41000"});
    QCOMPARE(recorder->messages[0].kind, host::Presenter::Kind::Information);
}

void ChildWindowTest::mdiChild()
{
    QMdiArea area;
    area.resize(1200, 800);
    host::setMdiArea(&area);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    WorkWindow *first = host::CreateForm<WorkWindow>();
    QMdiSubWindow *frame = first->mdiSubWindow();
    QVERIFY(frame);
    QCOMPARE(frame->mdiArea(), &area);
    QVERIFY(frame->isVisible());
    QCOMPARE(frame->pos(), QPoint(293, 171));
    // The frame adds its border around the window, so the client size is the same as without an
    // MDI area.
    QCOMPARE(first->size(), QSize(748, 447));
    QCOMPARE(frame->windowTitle(), QStringLiteral("Recebimento Remessa"));

    // The frame's close box hides the window; nothing is destroyed.
    QPointer<QMdiSubWindow> guard = frame;
    frame->close();
    // Gives a deletion that the close may have put off time to happen; the QPointer would then be
    // null.
    settle();
    QVERIFY(guard);
    QVERIFY(!frame->isVisible());
    first->Show();
    QVERIFY(frame->isVisible());
    QCOMPARE(area.activeSubWindow(), frame);

    // Focus moving between work windows fires no exit in the one left.
    WorkWindow *second = host::CreateForm<WorkWindow>();
    QStringList exits;
    // Attached only now, so that the earlier closing and showing cannot add to the list.
    first->code->onExit = [&](QObject *) { exits << "first"; };
    QVERIFY(activate(&area));
    area.setActiveSubWindow(frame);
    focusByUser(first->code);
    area.setActiveSubWindow(second->mdiSubWindow());
    focusByUser(second->code);
    area.setActiveSubWindow(frame);
    settle();
    QCOMPARE(exits, QStringList());

    // Destroying the window takes its frame along.
    QPointer<QMdiSubWindow> secondFrame = second->mdiSubWindow();
    delete second;
    settle();
    QVERIFY(!secondFrame);
    // The window is a child of its frame, so this destroys first as well.
    delete frame;
}

void ChildWindowTest::hidingTheWindowFiresNoFocusEvents_data()
{
    QTest::addColumn<bool>("minimise");
    QTest::newRow("close") << false;
    QTest::newRow("minimise") << true;
}

// Closing or minimising a work window is not a move of the user inside it:
// the field being edited must not run its exit rule (which may validate or
// open a dialog) nor its panel its enter or exit rule.
void ChildWindowTest::hidingTheWindowFiresNoFocusEvents()
{
    QFETCH(bool, minimise);
    QMdiArea area;
    area.resize(1200, 800);
    host::setMdiArea(&area);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    WorkWindow *window = host::CreateForm<WorkWindow>();
    auto *panel = new host::Panel(window->grbDadosRel);
    panel->setGeometry(2, 100, 300, 60);
    auto *inPanel = new host::Edit(panel);
    inPanel->setGeometry(5, 5, 50, 21);
    auto *second = new host::Edit(panel);
    second->setGeometry(5, 30, 50, 21);
    // A widget added to a parent that is already visible stays hidden until it is shown, and a
    // hidden field cannot take the focus.
    panel->show();
    QStringList events;
    // The list is captured by reference and the name by value, because the name is a parameter and
    // gone when the handlers run.
    const auto track = [&](host::FocusEvents *e, const QString &name) {
        e->onEnter = [&events, name](QObject *) { events << "enter:" + name; };
        e->onExit = [&events, name](QObject *) { events << "exit:" + name; };
    };
    track(panel, QStringLiteral("panel"));
    track(inPanel, QStringLiteral("field"));
    track(second, QStringLiteral("second"));
    track(window->code, QStringLiteral("code"));

    QVERIFY(activate(&area));
    area.setActiveSubWindow(window->mdiSubWindow());
    focusByUser(inPanel);
    settle();
    // Entering the panel and its field fires events of its own; only what follows the hiding
    // counts.
    events.clear();

    if (minimise)
        window->mdiSubWindow()->showMinimized();
    else
        window->Close();
    settle();
    QCOMPARE(events, QStringList());
    QCOMPARE(window->mdiSubWindow()->isVisible(), minimise); // minimised: its icon stays

    window->Show();
    settle();
    QCOMPARE(events, QStringList());
    // Back where the clerk left it, not on whatever Qt chose meanwhile.
    QCOMPARE(QApplication::focusWidget(), inPanel);

    // Left outside the panel, the focus comes back outside it: the panel's
    // enter rule (which may discard work) does not run behind the clerk.
    focusByUser(window->code);
    // Moving from the panel to the code field is a real move of the user and may fire exit events,
    // so the list starts afresh.
    events.clear();
    window->Close();
    settle();
    window->Show();
    settle();
    QCOMPARE(QApplication::focusWidget(), window->code);
    QCOMPARE(events, QStringList());
    // The handlers write to events, which is destroyed before area. Deleting the frame here keeps
    // them from running after the list is gone.
    delete window->mdiSubWindow();
    host::setMdiArea(nullptr);
}

QTEST_MAIN(ChildWindowTest)
#include "tst_childwindow.moc"
