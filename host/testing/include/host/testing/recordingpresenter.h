#pragma once

#include "host/presenter.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace host::testing {

// A presenter for tests: records every message, question, busy indicator
// change and row choice instead of showing anything, so no test blocks on a
// modal box. Questions are answered from `answers` (front first; yes when
// empty); chooseRow from `rowAnswers` (-1, cancel, when empty); chooseRows
// from `rowsAnswers` (a row list to confirm, std::nullopt to cancel; cancel
// when empty).
class RecordingPresenter : public Presenter
{
public:
    struct Message
    {
        Kind kind;
        QString text;
        bool busyShown;            // whether the busy indicator was up
        QString busyText;          // its text then
        QPointer<QWidget> focus;   // the application's focus widget then
        QPointer<QWidget> parent;
        QString detail;            // the technical account behind "Detalhes"
    };
    struct BusyEvent
    {
        bool show;                 // showBusy (true) or hideBusy (false)
        bool wasShown;             // whether one was up before the call
        QPointer<QWidget> window;
        int kind;
        QString text;
    };
    struct Choice
    {
        QString title;
        int rows;
        int keyColumn;
        QList<int> preselected;    // chooseRows only
        bool multiple;
    };

    struct Help
    {
        QString title;
        QString html;
        QPointer<QWidget> parent;
    };
    QList<Message> messages;
    QList<Help> helps;
    QStringList questions;
    QList<BusyEvent> busyEvents;
    QList<Choice> choices;

    QList<bool> answers;
    QList<int> rowAnswers;
    QList<std::optional<QList<int>>> rowsAnswers;

    bool busyShown = false;
    QString busyText;
    QPointer<QWidget> busyWindow;

    // Runs after each message is recorded (e.g. to look at the focus).
    std::function<void(const Message &)> onMessage;

    void showMessage(Kind kind, const QString &text, QWidget *parent) override;
    void showMessage(Kind kind, const QString &text, const QString &detail,
                     QWidget *parent) override;
    void showHelp(const QString &title, const QString &html, QWidget *parent) override;
    bool ask(const QString &text, QWidget *parent) override;
    void showBusy(QWidget *window, int kind, const QString &text) override;
    void hideBusy() override;
    int chooseRow(const QString &title, QAbstractItemModel *model, int keyColumn,
                  QWidget *parent) override;
    bool chooseRows(const QString &title, QAbstractItemModel *model, int keyColumn,
                    const QList<int> &preselected, QList<int> *chosen,
                    QWidget *parent) override;

    QStringList texts() const;               // every message's text, in order
    QStringList textsOf(Kind kind) const;
    int busyShows() const;                   // showBusy calls
    int busyHides() const;                   // hideBusy calls that hid one
    void clear();                            // drops the records, keeps the queues
};

// Installs a RecordingPresenter for its lifetime and puts the previous
// presenter back at its end.
class PresenterScope
{
public:
    PresenterScope();
    ~PresenterScope();
    PresenterScope(const PresenterScope &) = delete;
    PresenterScope &operator=(const PresenterScope &) = delete;

    RecordingPresenter *operator->() const { return m_recorder; }
    RecordingPresenter &operator*() const { return *m_recorder; }
    RecordingPresenter *get() const { return m_recorder; }

private:
    RecordingPresenter *m_recorder;
    std::unique_ptr<Presenter> m_previous;
};

} // namespace host::testing
