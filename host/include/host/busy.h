#pragma once

#include "host/export.h"

#include <QString>

class QWidget;

namespace host {

// The busy indicator over `window`, showing `text`; painted before this
// returns, so the synchronous work that follows runs under it. No event loop
// runs (no user input is delivered). A second call replaces the text (and the
// window). `kind` selects the indicator's look; every kind looks the same
// here. Goes through the presenter (presenter().showBusy).
//
// The user's input meanwhile is dropped, not queued: what arrived while the
// indicator was up is delivered and thrown away when it is hidden, and
// before a message or a chooser is shown over it (which then takes the input
// meant for it alone). So a second click on the command that started the
// work, or keys and clicks in the window, do nothing, during the work or
// after it. Other pending events (paints, posted calls) are delivered then
// too; timers and sockets wait for the event loop.
QTR_HOST_EXPORT void ShowBusy(QWidget *window, int kind, const QString &text);
// Hides the indicator; does nothing when none is shown.
QTR_HOST_EXPORT void HideBusy();

} // namespace host
