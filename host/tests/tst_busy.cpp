/*
 * Checks the busy indicator and the hourglass cursor, with and without their guards. Two tests put
 * a recorder in the presenter's place and read its event list; one uses the real presenter and
 * looks for the painted widget in a window. The cursor is shared by the whole program, so it is
 * reset after each test.
 */
#include "host/busy.h"
#include "host/errors.h"
#include "host/guards.h"
#include "host/presenter.h"
#include "host/screen.h"
#include "host/testing/recordingpresenter.h"

#include <QApplication>
#include <QCursor>
#include <QTest>

using namespace host::testing;

class BusyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void busyGoesThroughThePresenter();
    void busyGuards();
    void indicatorIsPaintedBeforeTheWorkStarts();
    void screenCursor();
    void cursorGuard();
};

// Runs even after a failed check, so a cursor left set by one test cannot fail the next.
void BusyTest::cleanup()
{
    host::SetScreenCursor(host::crDefault);
}

// Leaves four events: a hide with nothing up, the show, the hide that ends it and one more idle
// hide. Only one of the three hides counts as real.
void BusyTest::busyGoesThroughThePresenter()
{
    PresenterScope recorder;
    QWidget window;
    host::HideBusy(); // none shown: nothing happens
    QCOMPARE(recorder->busyHides(), 0);

    host::ShowBusy(&window, 6, QStringLiteral("Buscando dados do Servidor..."));
    QVERIFY(recorder->busyShown);
    // With false the error is shown but nothing is thrown, so the test runs on to the hides. The
    // indicator must still be up when the message is recorded.
    host::ShowErrorAndAbort(QStringLiteral("Tipo de Operação deve ser informado"), false);
    host::HideBusy();
    host::HideBusy();

    QCOMPARE(recorder->busyShows(), 1);
    QCOMPARE(recorder->busyHides(), 1);
    QCOMPARE(recorder->busyEvents.size(), 4);
    QVERIFY(!recorder->busyEvents[0].show && !recorder->busyEvents[0].wasShown);
    QCOMPARE(recorder->busyEvents[1].window.data(), &window);
    QCOMPARE(recorder->busyEvents[1].kind, 6);
    QVERIFY(recorder->messages[0].busyShown);
    QCOMPARE(recorder->messages[0].busyText, QStringLiteral("Buscando dados do Servidor..."));
    QVERIFY(!recorder->busyShown);
}

void BusyTest::busyGuards()
{
    PresenterScope recorder;
    {
        // The guard shows the indicator when built and hides it at the end of the block.
        host::BusyGuard busy(nullptr, 6, QStringLiteral("Gerando notas fiscais..."));
        QVERIFY(recorder->busyShown);
    }
    QVERIFY(!recorder->busyShown);

    // Hide on failure only: a normal exit leaves it up for the caller.
    host::ShowBusy(nullptr, 6, QStringLiteral("x"));
    {
        host::BusyGuard onFailure(host::BusyGuard::Hide::OnFailure);
    }
    QVERIFY(recorder->busyShown);
    try {
        // This form shows nothing itself; it takes over the indicator that is already up. The
        // exception leaves its scope, so this time it must hide.
        host::BusyGuard onFailure(host::BusyGuard::Hide::OnFailure);
        host::ShowErrorAndAbort(QStringLiteral("Nenhuma nota foi marcada pra geração"));
    } catch (const host::SilentAbort &) {
    }
    QVERIFY(!recorder->busyShown);
    QVERIFY(recorder->messages[0].busyShown); // the message came while it was up
}

// No event loop may run between ShowBusy and the checks, or a paint from the loop would pass for
// one made by the call.
void BusyTest::indicatorIsPaintedBeforeTheWorkStarts()
{
    host::setPresenter(nullptr); // the client's own presenter
    QWidget window;
    window.resize(764, 486);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    host::ShowBusy(&window, 6, QStringLiteral("Gerando notas fiscais..."));
    // No event has been processed since: what is there was painted by the call.
    auto *indicator = window.findChild<QWidget *>(QStringLiteral("qtrBusyIndicator"));
    QVERIFY(indicator);
    QVERIFY(indicator->isVisible());
    // Being visible is not enough, as a shown widget normally waits for the event loop to be
    // painted; the count proves that it was.
    QVERIFY(indicator->property("paintCount").toInt() >= 1);
    QVERIFY(window.rect().contains(indicator->geometry()));
    // The window's columns run from 0 to 763, so the expected centre is 381.
    QCOMPARE(indicator->geometry().center().x(), window.rect().center().x());

    // A second show while one is up must reuse the indicator, or one hide would leave another
    // behind.
    host::ShowBusy(&window, 6, QStringLiteral("Segundo texto"));
    QCOMPARE(window.findChildren<QWidget *>(QStringLiteral("qtrBusyIndicator")).size(), 1);

    host::HideBusy();
    QVERIFY(!window.findChild<QWidget *>(QStringLiteral("qtrBusyIndicator")));
    host::HideBusy();
}

// Checks both the value the program reads back and Qt's override cursor, which must be absent
// whenever the default is set.
void BusyTest::screenCursor()
{
    QCOMPARE(host::ScreenCursor(), host::crDefault);
    QVERIFY(!QGuiApplication::overrideCursor());

    host::SetScreenCursor(host::crHourGlass);
    QCOMPARE(host::ScreenCursor(), -11);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    // Qt stacks its override cursors. Had the repeated hourglass added a second one, a single 0
    // would leave the first in place.
    host::SetScreenCursor(-11); // absolute, not stacked
    host::SetScreenCursor(0);
    QCOMPARE(host::ScreenCursor(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());

    host::SetScreenCursor(0);
    QVERIFY(!QGuiApplication::overrideCursor());

    // A refused value must leave the current cursor as it was.
    QVERIFY_THROWS_EXCEPTION(host::Failure, host::SetScreenCursor(-21));
    QCOMPARE(host::ScreenCursor(), 0);
}

void BusyTest::cursorGuard()
{
    // Unwinding destroys the guard before the handler runs, so the default must be back right
    // after it.
    try {
        host::CursorGuard hourglass(host::crHourGlass);
        QCOMPARE(host::ScreenCursor(), host::crHourGlass);
        throw host::SilentAbort();
    } catch (const host::SilentAbort &) {
    }
    QCOMPARE(host::ScreenCursor(), host::crDefault);
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(BusyTest)
#include "tst_busy.moc"
