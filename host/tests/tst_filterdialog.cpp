/*
 * Runs host::FilterDialogBase through a small subclass and checks its frame, the ways to close it,
 * the order of its show and activate events and the layout of its commands. ShowModal blocks until
 * the dialog closes, so what should happen meanwhile is queued beforehand with onNextModal. Queued
 * actions are used up in the order in which modal windows open. After each test, cleanup checks
 * that no action is left over and that none reported a failure.
 */
#include "host/edit.h"
#include "host/errors.h"
#include "host/filterdialogbase.h"
#include "host/presenter.h"
#include "host/testing/modal.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

using namespace host::testing;

namespace {

// Logs show and activate in one list so that their order can be compared. A test that assigns its
// own onShow replaces the logging one.
class TestDialog : public host::FilterDialogBase
{
public:
    QStringList log;
    host::Edit *field;

    TestDialog()
    {
        SetCaption(QStringLiteral("Filtro de teste"));
        setClientSize(572, 83);
        lblCodTela->SetCaption(QStringLiteral("QTR41001"));
        // The group box becomes the parent and owner of the field, so the dialog needs no
        // destructor for it.
        field = new host::Edit(grbFiltroPadrao);
        field->setGeometry(10, 20, 100, 21);
        onShow = [this](QObject *) { log << "show"; };
        onActivate = [this](QObject *) { log << "activate"; };
    }
};

} // namespace

class FilterDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void frame();
    void waysOut_data();
    void waysOut();
    void showComesBeforeActivate();
    void activatesAgainAfterAMessageBox();
    void failingShowHandlerTravelsToTheCaller();
    void openerIsActiveAgain();
    void hiddenCommandsTakeNoPlace();
};

// Qt Test calls this after each test function and after each data row. A leftover action would
// otherwise run in the next test's dialog.
void FilterDialogTest::cleanup()
{
    QCOMPARE(takeModalFailures(), QStringList());
    QCOMPARE(pendingModalActions(), 0);
}

void FilterDialogTest::frame()
{
    TestDialog dialog;
    const Qt::WindowFlags flags = dialog.windowFlags();
    // This hint turns off the default title bar buttons; just the title is asked for again, so the
    // dialog has no close button or system menu.
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QCOMPARE(dialog.size(), QSize(572, 83));
    // The two areas split the client width without a gap: 517 for the group box plus 55 for the
    // command panel gives 572.
    QCOMPARE(dialog.grbFiltroPadrao->geometry(), QRect(0, 0, 517, 83));
    QCOMPARE(dialog.panMenu->geometry(), QRect(517, 0, 55, 83));
    // The children must be reachable by object name, not just through the member pointers.
    for (const char *name : {"lblCodTela", "grbFiltroPadrao", "panMenu", "sbtHelp", "sbtConfirma",
                             "btfSaveOpc", "btfLoadOpc", "sbtCancel", "msgPadrao"})
        QVERIFY2(dialog.findChild<QObject *>(QString::fromLatin1(name)), name);
}

void FilterDialogTest::waysOut_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("Esc") << 0;
    QTest::newRow("cancel command") << 1;
    QTest::newRow("confirm handler closes it") << 2;
}

void FilterDialogTest::waysOut()
{
    QFETCH(int, way);
    PresenterScope recorder;
    TestDialog dialog;
    bool confirmed = false;
    // The handler closes the dialog itself. Close() sets no confirming result, so ShowModal still
    // returns mrCancel and the caller has to learn of the confirmation from the handler.
    dialog.sbtConfirma->onClick = [&](QObject *) {
        confirmed = true;
        dialog.Close();
    };
    onNextModal([way](QDialog *shown) {
        // The cast holds because the dialog run below is the TestDialog of this test.
        auto *d = static_cast<TestDialog *>(shown);
        switch (way) {
        // Esc is sent to the input field, where the focus would be in real use, so the key has to
        // get from there to the dialog.
        case 0: pressKey(d->field, Qt::Key_Escape); break;
        case 1: click(d->sbtCancel); break;
        default: click(d->sbtConfirma); break;
        }
    });
    QCOMPARE(dialog.ShowModal(), int(host::FilterDialogBase::mrCancel));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(confirmed, way == 2);
    QVERIFY(recorder->messages.isEmpty());
}

void FilterDialogTest::showComesBeforeActivate()
{
    TestDialog dialog;
    QStringList seenInsideTheRun;
    onNextModal([&](QDialog *shown) {
        // The log is copied while the dialog is still open, so it proves that both events had come
        // before the queued action ran.
        seenInsideTheRun = static_cast<TestDialog *>(shown)->log;
        shown->reject();
    });
    dialog.ShowModal();
    QCOMPARE(seenInsideTheRun, (QStringList{"show", "activate"}));
}

void FilterDialogTest::activatesAgainAfterAMessageBox()
{
    // The real message boxes, closed by the test as a user would.
    auto previous = host::setPresenter(nullptr);
    TestDialog dialog;
    // The box is shown first and then SilentAbort is thrown. The dialog stays open, as after a
    // failed check of the input.
    dialog.sbtConfirma->onClick = [&](QObject *) {
        host::ShowErrorAndAbort(QStringLiteral("Data inicial deve ser informada"));
    };
    QString boxText;
    int activationsAfterTheBox = 0;
    // Queued first because the dialog opens first. Its click opens the message box, which takes
    // the second action while this one is still waiting inside click.
    onNextModal([&](QDialog *shown) {
        auto *d = static_cast<TestDialog *>(shown);
        click(d->sbtConfirma); // runs until the box below is closed
        (void)QTest::qWaitFor([&] { return d->log.count("activate") == 2; });
        // The wait's own result is dropped; the count is kept here and compared once the dialog
        // has closed.
        activationsAfterTheBox = int(d->log.count("activate"));
        d->reject();
    });
    onNextModal([&](QDialog *box) {
        boxText = static_cast<QMessageBox *>(box)->text();
        box->accept();
    });
    dialog.ShowModal();
    // The presenter is put back before the comparisons because a failing QCOMPARE leaves the
    // function at once, and later tests would then run without it.
    host::setPresenter(std::move(previous));

    QCOMPARE(boxText, QStringLiteral("Data inicial deve ser informada"));
    QCOMPARE(activationsAfterTheBox, 2);
    QCOMPARE(dialog.log.first(), QStringLiteral("show"));
}

void FilterDialogTest::failingShowHandlerTravelsToTheCaller()
{
    PresenterScope recorder;
    TestDialog dialog;
    // Replaces the logging handler of TestDialog with one that fails before the modal run begins.
    dialog.onShow = [](QObject *) { throw host::Failure(QStringLiteral("sem conexão")); };
    // The failure comes out of ShowModal with its type intact, the dialog does not stay visible,
    // and nothing is shown, since reporting is left to the caller.
    QVERIFY_THROWS_EXCEPTION(host::Failure, dialog.ShowModal());
    QVERIFY(!dialog.isVisible());
    QVERIFY(recorder->messages.isEmpty());
}

void FilterDialogTest::openerIsActiveAgain()
{
    QWidget opener;
    opener.resize(400, 300);
    // The opener has to be active before the dialog runs, or its being active afterwards would
    // prove nothing about the return.
    QVERIFY(showAndActivate(&opener));
    TestDialog dialog;
    QRect dialogFrame;
    onNextModal([&](QDialog *shown) {
        // Taken inside the run, while the dialog is on screen and its frame is known.
        dialogFrame = shown->frameGeometry();
        shown->reject();
    });
    dialog.ShowModal();
    // The window system hands activation back with some delay, hence the retrying check.
    QTRY_VERIFY(opener.isActiveWindow());
    // Centred over it (the frame is known only once shown: a few pixels).
    QVERIFY((dialogFrame.center() - opener.frameGeometry().center()).manhattanLength() <= 4);
}

void FilterDialogTest::hiddenCommandsTakeNoPlace()
{
    TestDialog dialog;
    // Hidden before the first show, so the panel's first layout already has to close up the gaps.
    dialog.sbtHelp->hide();
    dialog.btfSaveOpc->hide();
    dialog.btfLoadOpc->hide();
    dialog.show();
    // Positions are read only after the window is exposed, when the layout has been carried out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect confirm = dialog.sbtConfirma->geometry();
    const QRect cancel = dialog.sbtCancel->geometry();
    QCOMPARE(confirm.left(), 3);
    // A gap kept above for a hidden command would push this one below the 4 pixel limit.
    QVERIFY(confirm.top() <= 4);
    QVERIFY(cancel.top() > confirm.bottom());
    QVERIFY(cancel.bottom() < dialog.lblCodTela->geometry().top());
    QCOMPARE(dialog.lblCodTela->Caption(), QStringLiteral("QTR41001"));
    dialog.hide();
}

QTEST_MAIN(FilterDialogTest)
#include "tst_filterdialog.moc"
