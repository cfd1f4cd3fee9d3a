#include "host/focusevents.h"

#include "core/internal/focustracker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace host {

FocusEvents::FocusEvents(QWidget *self)
    : m_self(self)
{
    if (internal::FocusTracker *tracker = internal::FocusTracker::instance())
        tracker->add(self, this);
}

FocusEvents::~FocusEvents()
{
    if (internal::FocusTracker *tracker = internal::FocusTracker::existing())
        tracker->remove(m_self);
}

void FocusEvents::setFocusFromCode(QWidget *widget)
{
    if (!widget)
        return;
    causeEvents([widget] { widget->setFocus(Qt::OtherFocusReason); });
}

namespace internal {

namespace {
QPointer<FocusTracker> theTracker;
}

FocusTracker *FocusTracker::existing()
{
    return theTracker;
}

FocusTracker *FocusTracker::instance()
{
    QPointer<FocusTracker> &tracker = theTracker;
    if (!tracker) {
        auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
        if (!app || QCoreApplication::closingDown())
            return nullptr;
        tracker = new FocusTracker(app);
    }
    return tracker;
}

FocusTracker::FocusTracker(QObject *parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusTracker::focusChanged);
}

void FocusTracker::add(QWidget *widget, FocusEvents *events)
{
    m_participants.insert(widget, events);
}

void FocusTracker::remove(QWidget *widget)
{
    m_participants.remove(widget);
}

QWidget *FocusTracker::formOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isWindow() || w->property("qtrForm").toBool())
            return w;
    }
    return nullptr;
}

std::shared_ptr<FocusTracker::FormState> FocusTracker::stateOf(QWidget *form)
{
    auto it = m_forms.find(form);
    if (it != m_forms.end())
        return it.value();
    auto state = std::make_shared<FormState>();
    m_forms.insert(form, state);
    connect(form, &QObject::destroyed, this, [this, form] { m_forms.remove(form); });
    form->installEventFilter(this);
    return state;
}

bool FocusTracker::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Hide && event->type() != QEvent::Show)
        return false;
    auto *form = qobject_cast<QWidget *>(watched);
    const auto it = m_forms.constFind(form);
    if (it == m_forms.constEnd())
        return false;
    if (event->type() == QEvent::Hide) {
        it.value()->returning = true;
    } else if (it.value()->returning) {
        // Qt may give the returning form's focus to whatever it likes once the
        // form is active again; put it back once that has settled.
        QPointer<QWidget> guard = form;
        QMetaObject::invokeMethod(this, [this, guard] {
            if (guard && m_forms.contains(guard))
                returnFocus(guard, *m_forms.value(guard));
        }, Qt::QueuedConnection);
    }
    return false;
}

// A form shown again after being hidden (closed and reopened, minimised and
// restored) gets its focus back where the clerk left it, silently: in its
// own history the focus never moved, so no enter or exit rule runs.
bool FocusTracker::returnFocus(QWidget *form, FormState &state)
{
    if (!state.returning || !form->isVisible())
        return false;
    QWidget *now = QApplication::focusWidget();
    if (!now || formOf(now) != form)
        return false; // not active yet; the form's first focus change will do it
    state.returning = false;
    QWidget *back = state.current;
    if (back && back != now && formOf(back) == form && back->isVisible() && back->isEnabled()
        && back->focusPolicy() != Qt::NoFocus) {
        state.busy = true;
        back->setFocus(Qt::OtherFocusReason);
        state.busy = false;
    }
    state.current = form->focusWidget();
    return true;
}

QList<QPointer<QWidget>> FocusTracker::participantsOf(QWidget *widget) const
{
    QList<QPointer<QWidget>> chain; // innermost first
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (m_participants.contains(w))
            chain.append(w);
        if (w->isWindow() || w->property("qtrForm").toBool())
            break;
    }
    return chain;
}

bool FocusTracker::runEvent(QWidget *participant, bool enter)
{
    if (!participant)
        return true;
    FocusEvents *events = m_participants.value(participant);
    if (!events)
        return true;
    // Copy: the handler may rebind the event or destroy the component.
    const NotifyEvent handler = enter ? events->onEnter : events->onExit;
    return raiseEvent(handler, participant);
}

void FocusTracker::focusChanged(QWidget *old, QWidget *now)
{
    if (!now || QCoreApplication::closingDown())
        return;
    QPointer<QWidget> form = formOf(now);
    if (!form)
        return;
    const std::shared_ptr<FormState> state = stateOf(form);
    if (state->busy || state->current == now)
        return; // a handler moving the focus, or the form being activated again
    // Qt hands the focus on when the widget holding it is hidden (its window
    // closed or minimised, its panel hidden). The user moved nothing: keep the
    // form's history, so that coming back fires nothing either.
    if (old && !old->isVisible() && (formOf(old) == form || !now->isVisible()))
        return;
    if (!now->isVisible())
        return;
    if (returnFocus(form, *state))
        return;
    QPointer<QWidget> from = state->current;
    if (from && formOf(from) != form)
        from = nullptr;
    QPointer<QWidget> to = now;
    state->current = now;

    const QList<QPointer<QWidget>> oldChain = participantsOf(from);
    const QList<QPointer<QWidget>> newChain = participantsOf(now);

    state->busy = true;
    auto settle = [&] {
        state->busy = false;
        if (form)
            state->current = form->focusWidget();
    };

    for (const QPointer<QWidget> &participant : oldChain) {
        if (!participant || newChain.contains(participant))
            continue;
        QWidget *before = form ? form->focusWidget() : nullptr;
        const bool ok = runEvent(participant, false);
        QWidget *after = form ? form->focusWidget() : nullptr;
        if (!form) {
            state->busy = false;
            return;
        }
        if (!ok || after != before) {
            // Cancelled: a failing rule that left the focus alone keeps the
            // user in the field being left.
            if (!ok && after == before && from && from->isVisible() && from->isEnabled()
                && from->focusPolicy() != Qt::NoFocus)
                from->setFocus(Qt::OtherFocusReason);
            settle();
            return;
        }
    }
    for (auto it = newChain.crbegin(); it != newChain.crend(); ++it) {
        const QPointer<QWidget> &participant = *it;
        if (!participant || oldChain.contains(participant))
            continue;
        QWidget *before = form ? form->focusWidget() : nullptr;
        const bool ok = runEvent(participant, true);
        if (!form) {
            state->busy = false;
            return;
        }
        if (!ok || form->focusWidget() != before)
            break;
    }
    settle();
}

} // namespace internal
} // namespace host
