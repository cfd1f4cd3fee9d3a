// Input while the busy indicator is up: dropped, not queued, whether it
// arrived before the indicator is hidden or before a message is shown over
// it; a window shown over the indicator still takes its own input.

#include "host/busy.h"
#include "host/commandbutton.h"
#include "host/errors.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

using host::testing::PresenterScope;

namespace {

// A click as the window system queues one: press and release, posted.
void postClick(QWidget *target)
{
    // Posted events wait in the queue until events are processed, which is what lets input pile up
    // behind a busy indicator; QTest's own click would be delivered at once. The queue owns the
    // events and deletes them.
    const QPointF at = QRectF(target->rect()).center();
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, at, at,
                                                        Qt::LeftButton, Qt::LeftButton,
                                                        Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, at, at,
                                                        Qt::LeftButton, Qt::NoButton,
                                                        Qt::NoModifier));
}

// The text goes with the key because a line edit inserts the text, not the key code.
void postKey(QWidget *target, Qt::Key key, const QString &text)
{
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

} // namespace

// Each test posts input at a chosen moment, lets the queue settle and then reads the click count
// and the edit's text. Zero clicks after settling means the input was dropped, as anything merely
// delayed would have arrived by then.
class BusyInputTest : public QObject
{
    Q_OBJECT

private slots:
    // Builds a new window for each test, so no count, text or focus carries over. The window must
    // be active before the edit can take the focus.
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(300, 120);
        m_button = new host::CommandButton(QStringLiteral("Confirma"), m_window.get());
        m_button->setGeometry(10, 10, 80, 24);
        m_edit = new QLineEdit(m_window.get());
        m_edit->setGeometry(10, 50, 120, 24);
        m_clicks = 0;
        m_button->onClick = [this](QObject *) { ++m_clicks; };
        QVERIFY(host::testing::showAndActivate(m_window.get()));
        m_edit->setFocus();
    }

    // Deletes the button and the edit as well, since they are the window's children; their
    // pointers must not be used until init sets them again.
    void cleanup() { m_window.reset(); }

    void inputQueuedWhileBusyIsDroppedWhenItIsHidden()
    {
        PresenterScope recorder;
        host::ShowBusy(m_window.get(), 6, QStringLiteral("Gerando notas fiscais..."));
        postClick(m_button);
        postKey(m_edit, Qt::Key_A, QStringLiteral("a"));
        // Hidden before any event is processed, so the click and the key are still in the queue at
        // this point. Settling afterwards would deliver them had the hide not dropped them.
        host::HideBusy();
        host::testing::settle();
        QCOMPARE(m_clicks, 0);
        QCOMPARE(m_edit->text(), QString());

        // Afterwards input acts again.
        postClick(m_button);
        // A different letter shows which key arrived: a late first key would make the text "ab".
        postKey(m_edit, Qt::Key_B, QStringLiteral("b"));
        host::testing::settle();
        QCOMPARE(m_clicks, 1);
        QCOMPARE(m_edit->text(), QStringLiteral("b"));
    }

    void inputQueuedWhileBusyNeverReachesTheMessageShownOverIt()
    {
        PresenterScope recorder;
        // Starts at -1 so that the later comparison with 0 also proves the callback ran.
        int clicksWhileShown = -1;
        // The box's own event loop, as a stand-in.
        recorder->onMessage = [&](const auto &) {
            host::testing::settle();
            clicksWhileShown = m_clicks;
        };
        host::ShowBusy(m_window.get(), 6, QStringLiteral("Gerando notas fiscais..."));
        // Posted before the message is shown, so the click is already waiting when the callback
        // starts processing events.
        postClick(m_button);
        try {
            host::ShowErrorAndAbort(QStringLiteral("Nenhuma nota foi marcada pra geração"));
        } catch (const host::SilentAbort &) {
        }
        QCOMPARE(clicksWhileShown, 0);
        host::HideBusy();
        host::testing::settle();
        QCOMPARE(m_clicks, 0);
    }

    void aWindowShownOverTheIndicatorTakesItsInput()
    {
        PresenterScope recorder;
        int answered = 0;
        int clicksWhileShown = -1;
        recorder->onMessage = [&](const auto &) {
            // The box lives only as long as the callback. It is shown rather than executed, and
            // settle serves as its event loop, so the callback returns by itself.
            QDialog box(m_window.get());
            box.setModal(true);
            auto *ok = new QPushButton(QStringLiteral("OK"), &box);
            QObject::connect(ok, &QPushButton::clicked, &box, [&] { ++answered; });
            box.show();
            // Both clicks are posted while the indicator is up and differ only in their target:
            // the one for the box must arrive, the one for the window behind it must not.
            postClick(ok);
            postClick(m_button); // blocked behind the box and the indicator
            host::testing::settle();
            clicksWhileShown = m_clicks;
        };
        host::ShowBusy(m_window.get(), 6, QStringLiteral("Gerando notas fiscais..."));
        host::ShowErrorAndAbort(QStringLiteral("Alguns erros foram encontrados"), false);
        host::HideBusy();
        // A last round after the hide, to show that the blocked click was dropped and not kept for
        // later.
        host::testing::settle();
        QCOMPARE(answered, 1);
        QCOMPARE(clicksWhileShown, 0);
        QCOMPARE(m_clicks, 0);
    }

    void withoutTheIndicatorNothingIsHeldBack()
    {
        PresenterScope recorder;
        // An idle hide must not start dropping input: the click posted right after it has to
        // count.
        host::HideBusy(); // none shown
        postClick(m_button);
        host::testing::settle();
        QCOMPARE(m_clicks, 1);
    }

    void anIndicatorLeftUpGoesWithItsPresenter()
    {
        {
            // The inner scope ends with its indicator still up. If the hold on input outlived the
            // recorder, the click posted under the next one would be lost and the count would stay
            // 0.
            PresenterScope recorder;
            host::ShowBusy(m_window.get(), 6, QStringLiteral("x"));
        }
        PresenterScope next;
        postClick(m_button);
        host::testing::settle();
        QCOMPARE(m_clicks, 1);
    }

private:
    // Sole owner of the window; the two pointers below refer to its children and own nothing.
    std::unique_ptr<QWidget> m_window;
    host::CommandButton *m_button = nullptr;
    QLineEdit *m_edit = nullptr;
    int m_clicks = 0;
};

QTEST_MAIN(BusyInputTest)
#include "tst_busyinput.moc"
