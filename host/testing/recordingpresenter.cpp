/*
 * Stands in for the user interface in tests: each call is written to a list instead of being
 * shown, and questions and choosers are answered at once from queues the test fills beforehand.
 * Busy state is tracked alongside, so a message records whether the indicator was up when it came.
 * The scope class installs a recorder as the current presenter and puts the previous one back when
 * it ends.
 */
#include "host/testing/recordingpresenter.h"

#include <QAbstractItemModel>
#include <QApplication>

namespace host::testing {

void RecordingPresenter::showMessage(Kind kind, const QString &text, QWidget *parent)
{
    showMessage(kind, text, QString(), parent);
}

void RecordingPresenter::showMessage(Kind kind, const QString &text, const QString &detail,
                                     QWidget *parent)
{
    // Busy state and focus are copied now, as both may have changed by the time the test looks.
    // The message is stored before onMessage runs, so the callback finds it in the list.
    messages.append(
        Message{kind, text, busyShown, busyText, QApplication::focusWidget(), parent, detail});
    if (onMessage)
        onMessage(messages.constLast());
}

void RecordingPresenter::showHelp(const QString &title, const QString &html, QWidget *parent)
{
    helps.append(Help{title, html, parent});
}

bool RecordingPresenter::ask(const QString &text, QWidget *parent)
{
    Q_UNUSED(parent)
    questions.append(text);
    // With no answer queued the reply is yes, whereas the choosers below treat an empty queue as
    // cancelled.
    return answers.isEmpty() ? true : answers.takeFirst();
}

void RecordingPresenter::showBusy(QWidget *window, int kind, const QString &text)
{
    // The event is stored before the state changes, so its second value tells whether an indicator
    // was already up.
    busyEvents.append(BusyEvent{true, busyShown, window, kind, text});
    busyShown = true;
    busyText = text;
    busyWindow = window;
}

void RecordingPresenter::hideBusy()
{
    busyEvents.append(BusyEvent{false, busyShown, busyWindow, 0, busyText});
    busyShown = false;
    busyText.clear();
    busyWindow = nullptr;
}

int RecordingPresenter::chooseRow(const QString &title, QAbstractItemModel *model, int keyColumn,
                                  QWidget *parent)
{
    Q_UNUSED(parent)
    const int rows = model ? model->rowCount() : 0;
    choices.append(Choice{title, rows, keyColumn, {}, false});
    // An answer is used up even when it is out of range. With 3 rows, 0 to 2 are passed on and a
    // queued 3 comes back as -1, like a cancelled list.
    const int answer = rowAnswers.isEmpty() ? -1 : rowAnswers.takeFirst();
    return answer >= 0 && answer < rows ? answer : -1;
}

bool RecordingPresenter::chooseRows(const QString &title, QAbstractItemModel *model, int keyColumn,
                                    const QList<int> &preselected, QList<int> *chosen,
                                    QWidget *parent)
{
    Q_UNUSED(parent)
    const int rows = model ? model->rowCount() : 0;
    choices.append(Choice{title, rows, keyColumn, preselected, true});
    if (rowsAnswers.isEmpty())
        return false;
    // An answer without a value means cancelled and leaves the caller's list untouched, as does an
    // empty queue.
    const std::optional<QList<int>> answer = rowsAnswers.takeFirst();
    if (!answer)
        return false;
    if (chosen) {
        chosen->clear();
        // Rows the model does not have are dropped, so the call can return true with an empty
        // list.
        for (int row : *answer) {
            if (row >= 0 && row < rows)
                chosen->append(row);
        }
    }
    return true;
}

QStringList RecordingPresenter::texts() const
{
    QStringList out;
    for (const Message &message : messages)
        out.append(message.text);
    return out;
}

QStringList RecordingPresenter::textsOf(Kind kind) const
{
    QStringList out;
    for (const Message &message : messages) {
        if (message.kind == kind)
            out.append(message.text);
    }
    return out;
}

int RecordingPresenter::busyShows() const
{
    int count = 0;
    for (const BusyEvent &event : busyEvents)
        count += event.show ? 1 : 0;
    return count;
}

// Counts only hides that took an indicator down: show, hide, hide gives 1, though all three are in
// the list.
int RecordingPresenter::busyHides() const
{
    int count = 0;
    for (const BusyEvent &event : busyEvents)
        count += !event.show && event.wasShown ? 1 : 0;
    return count;
}

// Forgets what was recorded but keeps the queued answers, the callback and the current busy state.
void RecordingPresenter::clear()
{
    messages.clear();
    helps.clear();
    questions.clear();
    busyEvents.clear();
    choices.clear();
}

// The installed presenter is owned elsewhere; the plain pointer only gives the test access to it.
// Nested scopes must end in reverse order, or the wrong presenter is put back.
PresenterScope::PresenterScope()
{
    auto recorder = std::make_unique<RecordingPresenter>();
    m_recorder = recorder.get();
    m_previous = setPresenter(std::move(recorder));
}

PresenterScope::~PresenterScope()
{
    setPresenter(std::move(m_previous));
}

} // namespace host::testing
