#pragma once

#include "host/export.h"

class QObject;

namespace host {

// While the busy indicator is up the user's input is dropped (busy.h). A
// key tap is offered each key event (press, release, shortcut override)
// before it is dropped: its eventFilter(receiver, event) returning true
// takes the event, which is then the tap's to keep; false lets it be
// dropped. For a reader of a keyboard-wedge scanner, whose scans must not be
// lost to a server call. A tap is forgotten when its object is destroyed;
// adding one twice adds it once.
QTR_HOST_EXPORT void addBusyKeyTap(QObject *tap);
QTR_HOST_EXPORT void removeBusyKeyTap(QObject *tap);

} // namespace host
