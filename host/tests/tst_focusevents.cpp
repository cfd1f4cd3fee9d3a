/*
 * Moves the keyboard focus through a small form and compares the logged enter and exit handlers
 * with the order expected. Each test starts from the state init leaves: a shown, active form, the
 * focus on e1, an empty log and a recorder that collects the messages shown. A test then moves the
 * focus as a user or from code, and checks the log, the focused widget and the recorded texts
 * together. Tests that install their own handler write to the same log, so one list holds the
 * whole sequence.
 */
#include "host/edit.h"
#include "host/errors.h"
#include "host/groupbox.h"
#include "host/modal.h"
#include "host/panel.h"
#include "host/testing/modal.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace host::testing;

namespace {

// A window as the module builds them: a panel with two fields, a group box
// with one, and a field outside both. Every enter/exit lands in `log`.
struct Form : QWidget
{
    host::Panel *panA;
    host::Edit *e1;
    host::Edit *e2;
    host::GroupBox *grpB;
    host::Edit *e3;
    host::Edit *e4;
    QStringList log;

    // Parentage decides which container events run: e1 and e2 belong to panA, e3 to grpB, and e4
    // directly to the form. Qt deletes the children together with the form.
    Form()
    {
        resize(400, 300);
        panA = new host::Panel(this);
        panA->setGeometry(0, 0, 400, 100);
        e1 = new host::Edit(panA);
        e1->setGeometry(10, 10, 100, 21);
        e2 = new host::Edit(panA);
        e2->setGeometry(10, 40, 100, 21);
        grpB = new host::GroupBox(QStringLiteral("B"), this);
        grpB->setGeometry(0, 100, 400, 100);
        e3 = new host::Edit(grpB);
        e3->setGeometry(10, 30, 100, 21);
        e4 = new host::Edit(this);
        e4->setGeometry(10, 220, 100, 21);
        track(panA, "panA");
        track(e1, "e1");
        track(e2, "e2");
        track(grpB, "grpB");
        track(e3, "e3");
        track(e4, "e4");
    }

    // Sets both handlers of a control, so a test that assigns its own onExit replaces the logging
    // too and must append the name itself. The name is captured by value because the argument is a
    // temporary.
    void track(host::FocusEvents *events, const QString &name)
    {
        events->onEnter = [this, name](QObject *) { log << "enter:" + name; };
        events->onExit = [this, name](QObject *) { log << "exit:" + name; };
    }
};

// A modal dialog with two tracked fields.
struct Dialog : QDialog
{
    host::Edit *d1;
    host::Edit *d2;

    // The log belongs to the caller and is written through the pointer, so it must outlive the
    // dialog.
    explicit Dialog(QStringList *log)
    {
        resize(200, 100);
        d1 = new host::Edit(this);
        d1->setGeometry(5, 5, 100, 21);
        d2 = new host::Edit(this);
        d2->setGeometry(5, 40, 100, 21);
        for (auto [edit, name] : {std::pair{d1, QStringLiteral("d1")}, std::pair{d2, QStringLiteral("d2")}}) {
            edit->onEnter = [log, name](QObject *) { *log << "enter:" + name; };
            edit->onExit = [log, name](QObject *) { *log << "exit:" + name; };
        }
    }
};

} // namespace

class FocusEventsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void firstFocusEntersOutermostFirst();
    void movesInsideAndAcrossContainers();
    void failingFieldRuleCancelsTheMove_data();
    void failingFieldRuleCancelsTheMove();
    void failingContainerRuleKeepsTheUserInside();
    void containerExitMayRunAModalDialog();
    void switchingWindowsFiresNothing();
    void codeFocusMoveRunsEventsAndCarriesTheFailure();

private:
    // Declared before m_form and reset after it, so the recorder is still in place while the form
    // is torn down.
    std::unique_ptr<PresenterScope> m_recorder;
    std::unique_ptr<Form> m_form;
};

void FocusEventsTest::init()
{
    m_recorder = std::make_unique<PresenterScope>();
    m_form = std::make_unique<Form>();
    QVERIFY(showAndActivate(m_form.get()));
    focusByUser(m_form->e1);
    QCOMPARE(QApplication::focusWidget(), m_form->e1);
    // Giving e1 its first focus logs enters of its own; clearing them leaves only what the test's
    // own moves cause.
    m_form->log.clear();
}

void FocusEventsTest::cleanup()
{
    m_form.reset();
    m_recorder.reset();
    QCOMPARE(takeModalFailures(), QStringList());
}

void FocusEventsTest::firstFocusEntersOutermostFirst()
{
    // A form of its own, because the one from init has already received its first focus.
    Form form;
    // The focus is requested before the window is shown. Once it is active, one enter for the
    // panel and one for the field must have run.
    form.e1->SetFocus();
    QVERIFY(showAndActivate(&form));
    QCOMPARE(QApplication::focusWidget(), form.e1);
    QCOMPARE(form.log, (QStringList{"enter:panA", "enter:e1"}));
}

void FocusEventsTest::movesInsideAndAcrossContainers()
{
    Form &f = *m_form;
    focusByUser(f.e2);
    // Both fields sit in panA, so neither panel handler runs.
    QCOMPARE(f.log, (QStringList{"exit:e1", "enter:e2"}));

    f.log.clear();
    focusByUser(f.e3);
    // Exits run from the field outwards, enters from the container inwards.
    QCOMPARE(f.log, (QStringList{"exit:e2", "exit:panA", "enter:grpB", "enter:e3"}));

    f.log.clear();
    pressTab(&f);
    QCOMPARE(QApplication::focusWidget(), f.e4);
    // e4 has no container around it but the form, so only its own enter follows the exit of grpB.
    QCOMPARE(f.log, (QStringList{"exit:e3", "exit:grpB", "enter:e4"}));
    QVERIFY(m_recorder->get()->messages.isEmpty());
}

void FocusEventsTest::failingFieldRuleCancelsTheMove_data()
{
    QTest::addColumn<bool>("ruleRefocuses");
    QTest::newRow("rule puts the focus back, then aborts") << true;
    QTest::newRow("rule fails and leaves the focus alone") << false;
}

void FocusEventsTest::failingFieldRuleCancelsTheMove()
{
    QFETCH(bool, ruleRefocuses);
    Form &f = *m_form;
    focusByUser(f.e2);
    f.log.clear();
    bool refuse = true;
    // refuse is captured by reference, so the same handler can be switched to passing further
    // down.
    f.e2->onExit = [&](QObject *) {
        f.log << "exit:e2";
        if (!refuse)
            return;
        if (ruleRefocuses) {
            // Moves the focus from inside the exit handler of the same field; this must not log a
            // second exit or an enter.
            f.e2->SetFocus();
            host::ShowErrorAndAbort(QStringLiteral("Filial não cadastrada"));
        }
        throw host::Failure(QStringLiteral("Filial não cadastrada"));
    };

    focusByUser(f.e3);
    QCOMPARE(f.log, QStringList{"exit:e2"}); // no container exit, no enter
    QCOMPARE(QApplication::focusWidget(), f.e2);
    // One message in both rows: ShowErrorAndAbort shows its text before aborting, while the text
    // of a thrown Failure still has to be shown by the code that catches it.
    QCOMPARE(m_recorder->get()->texts(), QStringList{"Filial não cadastrada"});

    // Nothing was left half-done: once the rule passes, the same move runs
    // in full, the panel's exit included.
    refuse = false;
    f.log.clear();
    focusByUser(f.e3);
    QCOMPARE(f.log, (QStringList{"exit:e2", "exit:panA", "enter:grpB", "enter:e3"}));
}

void FocusEventsTest::failingContainerRuleKeepsTheUserInside()
{
    Form &f = *m_form;
    focusByUser(f.e2);
    f.log.clear();
    bool refuse = true;
    f.panA->onExit = [&](QObject *) {
        f.log << "exit:panA";
        if (refuse) {
            // Picks e1, not the e2 being left, so the final focus shows that the rule's choice is
            // kept.
            f.e1->SetFocus();
            host::ShowErrorAndAbort(QStringLiteral("Filial deve ser informada"));
        }
    };

    focusByUser(f.e3);
    // The exit of e2 had already run when the panel refused; grpB and e3 must not be entered.
    QCOMPARE(f.log, (QStringList{"exit:e2", "exit:panA"}));
    QCOMPARE(QApplication::focusWidget(), f.e1);
    QCOMPARE(m_recorder->get()->texts(), QStringList{"Filial deve ser informada"});

    // The focus never left the panel: no enter ran for it, and leaving it
    // again is a full exit from e1.
    refuse = false;
    f.log.clear();
    focusByUser(f.e3);
    QCOMPARE(f.log, (QStringList{"exit:e1", "exit:panA", "enter:grpB", "enter:e3"}));
}

void FocusEventsTest::containerExitMayRunAModalDialog()
{
    Form &f = *m_form;
    bool firstFieldFocused = false;
    f.panA->onExit = [&](QObject *) {
        f.log << "exit:panA";
        Dialog dialog(&f.log);
        // Registered before runModal, which returns only after the dialog has closed.
        onNextModal([&](QDialog *shown) {
            auto *d = static_cast<Dialog *>(shown);
            firstFieldFocused =
                QTest::qWaitFor([&] { return QApplication::focusWidget() == d->d1; });
            focusByUser(d->d2);
            d->accept();
        });
        host::runModal(dialog);
        f.log << "dialog closed";
    };

    focusByUser(f.e3);
    settle(50);
    QVERIFY(firstFieldFocused);
    // Closing the dialog logs no exit for d2, and the interrupted move then finishes with the
    // enters of grpB and e3.
    QCOMPARE(f.log, (QStringList{"exit:e1", "exit:panA", "enter:d1", "exit:d1", "enter:d2",
                                 "dialog closed", "enter:grpB", "enter:e3"}));
    QTRY_COMPARE(QApplication::focusWidget(), f.e3);
    QCOMPARE(f.log.size(), 8); // reactivating the window added nothing
    QCOMPARE(pendingModalActions(), 0);
}

void FocusEventsTest::switchingWindowsFiresNothing()
{
    Form &f = *m_form;
    QWidget other;
    auto *plain = new QLineEdit(&other);
    plain->setGeometry(5, 5, 100, 21);
    QVERIFY(showAndActivate(&other));
    focusByUser(plain);
    QVERIFY(activate(&f));
    QCOMPARE(QApplication::focusWidget(), f.e1);
    // Neither leaving the window nor coming back counts as an exit or enter of e1.
    QCOMPARE(f.log, QStringList());

    // The history of the window is kept across the switch.
    focusByUser(f.e3);
    QCOMPARE(f.log, (QStringList{"exit:e1", "exit:panA", "enter:grpB", "enter:e3"}));
}

void FocusEventsTest::codeFocusMoveRunsEventsAndCarriesTheFailure()
{
    Form &f = *m_form;
    f.e3->SetFocus();
    // Compared straight after the call, without waiting, so SetFocus must run the handlers before
    // it returns.
    QCOMPARE(f.log, (QStringList{"exit:e1", "exit:panA", "enter:grpB", "enter:e3"}));

    f.log.clear();
    f.e3->onExit = [&](QObject *) {
        f.log << "exit:e3";
        host::ShowErrorAndAbort(QStringLiteral("Data inválida"));
    };
    // The abort reaches the code that called SetFocus, whereas a failure in a move by the user is
    // only reported.
    QVERIFY_THROWS_EXCEPTION(host::SilentAbort, f.e4->SetFocus());
    QCOMPARE(f.log, QStringList{"exit:e3"});
    QCOMPARE(QApplication::focusWidget(), f.e3);
    QCOMPARE(m_recorder->get()->texts(), QStringList{"Data inválida"});
}

QTEST_MAIN(FocusEventsTest)
#include "tst_focusevents.moc"
