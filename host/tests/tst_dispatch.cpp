/*
 * Pins down where an exception thrown by an event handler ends up. dispatch runs a callable, turns
 * what it throws into at most one message and returns whether it finished. raiseEvent does the
 * same when the event loop is the caller, but inside causeEvents it holds the failure back, and
 * causeEvents throws it to its own caller once the callable has returned. That detour keeps
 * exceptions from passing through Qt's signal code. A PresenterScope records the messages, so the
 * tests can tell a reported failure from one passed on.
 */
#include "host/dispatch.h"
#include "host/clerkwords.h"
#include "host/commandbutton.h"
#include "host/errors.h"
#include "host/events.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include "records/error.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using host::Presenter;
using host::testing::PresenterScope;

namespace {

// A QObject with a signal, to show that a failing slot never crosses emit.
class Emitter : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void fired(int value);
};

} // namespace

class DispatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reportsEachFailureOnce_data();
    void reportsEachFailureOnce();
    void showErrorAndAbort();
    void eventFromEventLoopIsDispatched();
    void eventCausedByCodeTravelsToTheCaller();
    void laterEventsOfAFailedCallAreSkipped();
    void modalLoopInsideACaptureIsDispatchedAgain();
    void boundSignalHandlerNeverEscapesEmit();
    void recordSetFailureOfAHandlerIsWorded_data();
    void recordSetFailureOfAHandlerIsWorded();
};

void DispatchTest::reportsEachFailureOnce_data()
{
    // The number selects the branch of the switch in the test function; 0 matches no case and lets
    // the callable finish normally.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("normal") << 0 << true << QStringList();
    // This failure still makes dispatch return false, but shows nothing, because whoever threw it
    // is expected to have told the user already.
    QTest::newRow("silent abort") << 1 << false << QStringList();
    QTest::newRow("host failure") << 2 << false << QStringList{"Falha do servidor"};
    // The text thrown with a records::Error is replaced by the fixed ruleFailedText(), unlike the
    // host failure above, whose own text is shown.
    QTest::newRow("record-set error") << 3 << false << QStringList{host::ruleFailedText()};
    QTest::newRow("standard exception") << 4 << false << QStringList{"estouro"};
    // A thrown int carries no text, so a general message is used. It also shows that dispatch
    // catches more than exception classes.
    QTest::newRow("not an exception class") << 5 << false
                                            << QStringList{"Ocorreu uma falha inesperada."};
}

void DispatchTest::reportsEachFailureOnce()
{
    QFETCH(int, kind);
    QFETCH(bool, finished);
    QFETCH(QStringList, messages);

    PresenterScope recorder;
    // A false result alone could also mean that the callable was never called; this flag rules
    // that out.
    bool ran = false;
    const bool result = host::dispatch([&] {
        ran = true;
        switch (kind) {
        case 1: throw host::SilentAbort();
        case 2: throw host::Failure(QStringLiteral("Falha do servidor"));
        case 3: throw records::Error(QStringLiteral("Campo XYZ não existe"));
        case 4: throw std::overflow_error("estouro");
        case 5: throw 42;
        default: break;
        }
    });
    QVERIFY(ran);
    QCOMPARE(result, finished);
    QCOMPARE(recorder->texts(), messages);
    for (const auto &message : recorder->messages)
        QCOMPARE(message.kind, Presenter::Kind::Error);
}

void DispatchTest::showErrorAndAbort()
{
    PresenterScope recorder;
    QVERIFY_THROWS_EXCEPTION(host::SilentAbort,
                             host::ShowErrorAndAbort(QStringLiteral("Filial não cadastrada")));
    QCOMPARE(recorder->texts(), QStringList{"Filial não cadastrada"});

    // With false as second argument the call shows the message and returns, so the next line is
    // reached.
    host::ShowErrorAndAbort(QStringLiteral("só a mensagem"), false);
    QCOMPARE(recorder->texts().size(), 2);

    // The abort is silent all the way: the dispatcher adds nothing.
    QVERIFY(!host::dispatch([] { host::ShowErrorAndAbort(QStringLiteral("uma vez")); }));
    QCOMPARE(recorder->texts().last(), QStringLiteral("uma vez"));
    // One message for each of the three calls: the dispatcher that caught the last abort added
    // none of its own.
    QCOMPARE(recorder->texts().size(), 3);
}

void DispatchTest::eventFromEventLoopIsDispatched()
{
    PresenterScope recorder;
    bool ran = false;
    // Starts as true so that the check below passes only if raiseEvent really returned false.
    bool finished = true;
    // The zero timer fires once QTRY_VERIFY runs the event loop. By then no causeEvents is on the
    // stack, so raiseEvent has to report the failure itself.
    QTimer::singleShot(0, [&] {
        ran = true;
        finished = host::raiseEvent([] { throw host::Failure(QStringLiteral("no laço")); });
    });
    QTRY_VERIFY(ran);
    QVERIFY(!finished);
    QCOMPARE(recorder->texts(), QStringList{"no laço"});
}

void DispatchTest::eventCausedByCodeTravelsToTheCaller()
{
    PresenterScope recorder;
    int handled = 0;
    auto emitLikeQt = [&] {
        // Stands for Qt code that emits a signal whose slot raises the event.
        host::raiseEvent([&] {
            ++handled;
            throw host::Failure(QStringLiteral("regra do campo"));
        });
    };
    try {
        // raiseEvent stores the failure and returns into the emitting code; causeEvents throws it
        // again with its original type, which is why the catch below can name host::Failure.
        host::causeEvents(emitLikeQt);
        QFAIL("the failure did not reach the caller");
    } catch (const host::Failure &failure) {
        QCOMPARE(failure.message(), QStringLiteral("regra do campo"));
    }
    // Passing the failure on must not run the handler a second time.
    QCOMPARE(handled, 1);
    QVERIFY(recorder->messages.isEmpty()); // the caller decides, nothing was shown

    // A silent abort travels the same way.
    QVERIFY_THROWS_EXCEPTION(host::SilentAbort, host::causeEvents([] {
                                 host::raiseEvent([] { throw host::SilentAbort(); });
                             }));
}

void DispatchTest::laterEventsOfAFailedCallAreSkipped()
{
    QStringList ran;
    // Also starts as true: it can turn false only if the third raiseEvent is reached, which proves
    // that the second one returned normally instead of throwing.
    bool thirdFinished = true;
    QVERIFY_THROWS_EXCEPTION(host::SilentAbort, host::causeEvents([&] {
                                 host::raiseEvent([&] { ran << "first"; });
                                 host::raiseEvent([&] {
                                     ran << "second";
                                     throw host::SilentAbort();
                                 });
                                 // A failure is already pending here, so the handler is skipped
                                 // and false is returned. In real use this keeps later handlers
                                 // from acting on a half-finished operation.
                                 thirdFinished = host::raiseEvent([&] { ran << "third"; });
                             }));
    QCOMPARE(ran, (QStringList{"first", "second"}));
    QVERIFY(!thirdFinished);
}

void DispatchTest::modalLoopInsideACaptureIsDispatchedAgain()
{
    PresenterScope recorder;
    bool innerRan = false;
    host::causeEvents([&] {
        // A handler that opens a modal loop: the loop's own events belong to
        // the event loop again, whatever capture is open further out.
        QEventLoop modal;
        // The timer fires inside modal.exec(), while the outer causeEvents is still open further
        // up the stack.
        QTimer::singleShot(0, [&] {
            innerRan = true;
            host::raiseEvent([] { throw host::Failure(QStringLiteral("dentro do diálogo")); });
            // This line is reached because raiseEvent reports the failure and returns. If it
            // threw, the modal loop would not be told to quit.
            modal.quit();
        });
        modal.exec();
    });
    QVERIFY(innerRan);
    // The message was shown inside the loop and causeEvents did not throw it again, since an
    // exception there would have ended the test before this point.
    QCOMPARE(recorder->texts(), QStringList{"dentro do diálogo"});
}

void DispatchTest::boundSignalHandlerNeverEscapesEmit()
{
    PresenterScope recorder;
    Emitter emitter;
    QObject context;
    int seen = 0;
    host::bindHandler(&emitter, &Emitter::fired, &context, [&](int value) {
        // Stored before the throw, so the test can see that the signal's argument arrived although
        // the handler failed.
        seen = value;
        throw host::Failure(QStringLiteral("valor %1").arg(value));
    });
    // Sender and receiver live in one thread, so the handler runs during the emit and its effects
    // can be checked on the next line.
    emit emitter.fired(7);
    QCOMPARE(seen, 7);
    QCOMPARE(recorder->texts(), QStringList{"valor 7"});
}

void DispatchTest::recordSetFailureOfAHandlerIsWorded_data()
{
    QTest::addColumn<bool>("byUser");
    QTest::newRow("clicked by the user") << true;
    QTest::newRow("clicked by code, travelling to the caller") << false;
}

void DispatchTest::recordSetFailureOfAHandlerIsWorded()
{
    // A handler bound as any window binds it, wrapped in nothing: the
    // dispatcher alone words the engine's refusal.
    QFETCH(bool, byUser);
    PresenterScope recorder;
    QWidget window;
    auto *button = new host::CommandButton(QStringLiteral("Confirma"), &window);
    // An engine text meant for the message's detail; the user sees ruleFailedText() in its place.
    const QString engine = QStringLiteral("cdsNotas: field IDMARCADO can only be changed while editing.");
    button->onClick = [&](QObject *) { throw records::Error(engine); };
    QVERIFY(host::testing::showAndActivate(&window));

    // A click by the user reaches the handler with no calling code to pass the failure to. Click()
    // called from code throws it to the surrounding dispatch, which then returns false. Both ways
    // must end in the same single message.
    if (byUser)
        host::testing::click(button);
    else
        QVERIFY(!host::dispatch([&] { button->Click(); }));

    QCOMPARE(recorder->texts(), QStringList{host::ruleFailedText()});
    QCOMPARE(recorder->messages[0].kind, Presenter::Kind::Error);
    // The original text is kept beside the friendly one, so the cause can still be found.
    QCOMPARE(recorder->messages[0].detail, engine);
}

QTEST_MAIN(DispatchTest)
#include "tst_dispatch.moc"
