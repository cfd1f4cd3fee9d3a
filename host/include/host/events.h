#pragma once

#include "host/export.h"

#include <QObject>

#include <functional>
#include <utility>

namespace host {

// The platform's notify event: a handler that takes the component that
// raised it. Components hold their events as public members of this type
// (onClick, onEnter, onExit, onChange, ...); an empty member does nothing.
using NotifyEvent = std::function<void(QObject *sender)>;

// Runs a component's event handler. Where the event comes from decides what
// happens to the handler's failure:
//
// - From Qt's event loop (user input, the window system, timers, a modal
//   loop's own events): the handler runs through dispatch(), which shows the
//   failure in an error box, swallows a SilentAbort, and lets nothing cross
//   the event loop.
// - From module code that caused the event synchronously through a host
//   method (SetText on an edit, SetChecked on a radio button, SetFocus,
//   Click, ...): that method holds an EventCapture. The first failure is
//   kept, later events of the same call are skipped, and the method rethrows
//   the failure once Qt's code has returned, so it reaches the module code
//   that made the call exactly as if the handler had been called directly.
//
// An event delivered inside a modal loop that some handler opened counts as
// an event-loop event again, even while a capture is open further out.
// Returns true when the handler finished normally or is empty.
QTR_HOST_EXPORT bool raiseEvent(const std::function<void()> &handler);

inline bool raiseEvent(const NotifyEvent &event, QObject *sender)
{
    if (!event)
        return true;
    return raiseEvent([&] { event(sender); });
}

// Opens a capture for the events that the Qt calls made during its lifetime
// cause at the current event-loop level (see raiseEvent). Captures nest; the
// innermost one takes the failures. A failure not rethrown is dropped when
// the capture ends.
class QTR_HOST_EXPORT EventCapture
{
public:
    EventCapture();
    ~EventCapture();
    EventCapture(const EventCapture &) = delete;
    EventCapture &operator=(const EventCapture &) = delete;

    bool failed() const;
    // Throws the kept failure, if any; afterwards the capture holds none.
    void rethrow();

    struct State; // defined where captures are kept, in events.cpp

private:
    State *m_state;
};

// Runs `call` (Qt code that may raise events synchronously) and rethrows the
// first failure of a handler that it caused, after `call` has returned.
template<typename Call>
void causeEvents(Call &&call)
{
    EventCapture capture;
    std::forward<Call>(call)();
    capture.rethrow();
}

} // namespace host
