#pragma once

#include "host/events.h"
#include "host/export.h"

class QWidget;

namespace host {

// Enter and exit events of a control or a container (panel, group box), in
// the manner of the platform: they follow the keyboard focus inside one
// window. A component that has them derives from FocusEvents.
//
// When the focus widget of a window changes from `old` to `new`:
//   1. onExit of every participant that contains `old` but not `new`,
//      innermost first (the field itself, then its panels);
//   2. onEnter of every participant that contains `new` but not `old`,
//      outermost first (the panels, then the field).
// If an exit handler fails (any exception, a SilentAbort included) or moves
// the focus itself, the move is cancelled: no further exit or enter runs.
// The focus then stays where the handler put it; when a failing handler did
// not move it, it goes back to `old` (when `old` can still take it). A
// failing or focus-moving enter handler stops the remaining enters.
//
// Focus changes that handlers make while these events run fire no events of
// their own (the focus never left the window's current container in the
// platform's eyes); the window's focus widget afterwards is simply taken as
// current. Switching between windows (a message box, a modal dialog, another
// application) fires nothing: only a change of a window's own focus widget
// does, so an exit handler may open a modal dialog. The first focus widget of
// a window enters its containers.
//
// The handlers run through raiseEvent(): reported by the dispatcher when the
// user moved the focus, travelling to the caller of SetFocus() when module
// code did.
class QTR_HOST_EXPORT FocusEvents
{
public:
    NotifyEvent onEnter;
    NotifyEvent onExit;

    FocusEvents(const FocusEvents &) = delete;
    FocusEvents &operator=(const FocusEvents &) = delete;

protected:
    explicit FocusEvents(QWidget *self);
    ~FocusEvents();

    // Moves the keyboard focus to `widget` on behalf of module code: the
    // exit and enter handlers this causes run now and a failure of theirs is
    // rethrown here. In a window that is not active the move takes effect
    // (and its events run) when the window is next activated.
    static void setFocusFromCode(QWidget *widget);

private:
    QWidget *m_self;
};

} // namespace host
