#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace host {
class FocusEvents;
}

namespace host::internal {

// Turns the application's focus changes into the enter/exit events of
// FocusEvents participants, per form (a top-level window, or a work window
// inside an MDI sub-window). See host/focusevents.h for the rules.
class FocusTracker : public QObject
{
    Q_OBJECT

public:
    static FocusTracker *instance(); // made on first use, with the application
    static FocusTracker *existing(); // never makes one

    void add(QWidget *widget, FocusEvents *events);
    void remove(QWidget *widget);

    // The form a widget belongs to: its nearest ancestor (or itself) that is
    // a window or carries the "qtrForm" property.
    static QWidget *formOf(QWidget *widget);

private:
    struct FormState
    {
        QPointer<QWidget> current;
        bool busy = false;
        bool returning = false; // hidden since the last focus change
    };

    explicit FocusTracker(QObject *parent);
    void focusChanged(QWidget *old, QWidget *now);
    std::shared_ptr<FormState> stateOf(QWidget *form);
    QList<QPointer<QWidget>> participantsOf(QWidget *widget) const;
    bool runEvent(QWidget *participant, bool enter);
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool returnFocus(QWidget *form, FormState &state);

    QHash<QWidget *, FocusEvents *> m_participants;
    QHash<QWidget *, std::shared_ptr<FormState>> m_forms;
};

} // namespace host::internal
