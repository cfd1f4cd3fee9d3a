/*
 * Answers modal dialogs from inside their own event loops, where the code that opened them is
 * still waiting. Callers queue actions; a poll every few milliseconds gives the oldest one to the
 * active modal dialog, one action per showing. An event filter on the application counts the
 * showings and starts the polling when a dialog appears. A dialog left open with no action queued
 * is rejected after a timeout and noted as a failure for the test to collect.
 */
#include "host/testing/modal.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <exception>

namespace host::testing {

namespace {

constexpr int pollMs = 10;

class ModalDriver : public QObject
{
public:
    static ModalDriver &instance()
    {
        // Created on first use and never deleted. The application object must exist by then, as
        // the filter is installed on it.
        static ModalDriver *driver = nullptr;
        if (!driver) {
            driver = new ModalDriver;
            qApp->installEventFilter(driver);
        }
        return *driver;
    }

    std::deque<std::function<void(QDialog *)>> actions;
    QStringList failures;
    int stuckTimeoutMs = 10000;

    void start()
    {
        if (m_polling)
            return;
        m_polling = true;
        schedule();
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *dialog = qobject_cast<QDialog *>(object)) {
                // Connects once per dialog, however often it is shown. Dropping the entries on
                // destruction keeps a later dialog at the same address from inheriting the old
                // counts.
                if (!m_showings.contains(dialog)) {
                    connect(dialog, &QObject::destroyed, this, [this, dialog] {
                        m_showings.remove(dialog);
                        m_handled.remove(dialog);
                    });
                }
                ++m_showings[dialog];
                start();
            }
        }
        return false;
    }

private:
    void schedule()
    {
        // A new single-shot timer each time: Qt does not deliver a timer
        // again while its own handler is still running, and an action often
        // runs a nested modal loop that the next poll must serve.
        QTimer::singleShot(pollMs, this, [this] { poll(); });
    }

    void poll()
    {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The differing defaults, -1 and 0, make a dialog ready even if it was shown before the
        // filter was installed.
        const bool ready = dialog && dialog->isVisible() && dialog->isActiveWindow()
                           && m_handled.value(dialog, -1) != m_showings.value(dialog, 0);
        if (!dialog) {
            m_stuck.invalidate();
            m_stuckDialog = nullptr;
        }
        if (!dialog && actions.empty()) {
            m_polling = false;
            return;
        }
        // Must come before the action: if the action opens another modal dialog, this timer is
        // what serves it.
        schedule();
        if (ready && !actions.empty()) {
            m_stuck.invalidate();
            auto action = std::move(actions.front());
            actions.pop_front();
            // Marked before the action runs, so a nested poll cannot spend a second action on the
            // same showing. Shown again, the dialog counts 2 against a handled 1 and is ready once
            // more.
            m_handled[dialog] = m_showings.value(dialog, 0);
            // An exception must not travel through Qt's event loop, so it is kept as text.
            try {
                action(dialog);
            } catch (const std::exception &failure) {
                failures.append(QStringLiteral("modal action threw: ") + QString::fromUtf8(failure.what()));
            } catch (...) {
                failures.append(QStringLiteral("modal action threw"));
            }
            return;
        }
        if (dialog && actions.empty()) {
            // The clock starts at the first poll that finds this dialog with an empty queue, and
            // starts anew for a different dialog.
            if (m_stuckDialog != dialog || !m_stuck.isValid()) {
                m_stuckDialog = dialog;
                m_stuck.start();
            } else if (m_stuck.elapsed() > stuckTimeoutMs) {
                failures.append(QStringLiteral("modal dialog \"%1\" (%2) left open with no action; "
                                               "closed")
                                    .arg(dialog->windowTitle(), dialog->objectName()));
                m_stuck.invalidate();
                // Ends the dialog's loop, so the blocked test can go on and report the failure.
                dialog->reject();
            }
        }
    }

    bool m_polling = false;
    QHash<QDialog *, int> m_showings;
    QHash<QDialog *, int> m_handled;
    QPointer<QDialog> m_stuckDialog;
    QElapsedTimer m_stuck;
};

} // namespace

void onNextModal(std::function<void(QDialog *)> action)
{
    ModalDriver &driver = ModalDriver::instance();
    driver.actions.push_back(std::move(action));
    driver.start();
}

int pendingModalActions()
{
    return int(ModalDriver::instance().actions.size());
}

void clearModalActions()
{
    ModalDriver::instance().actions.clear();
}

// Empties the list as it hands it over, so a failure is returned only once.
QStringList takeModalFailures()
{
    return std::exchange(ModalDriver::instance().failures, {});
}

void setStuckModalTimeout(int milliseconds)
{
    ModalDriver::instance().stuckTimeoutMs = milliseconds;
}

} // namespace host::testing
