#pragma once

#include "host/export.h"

#include <functional>

namespace host {

// The screen cursor, set absolutely (not stacked): crHourGlass shows Qt's
// wait cursor over the whole application, crDefault removes it so every
// widget shows its own cursor again.
inline constexpr int crDefault = 0;
inline constexpr int crHourGlass = -11;

// Sets the screen cursor. A value other than crDefault and crHourGlass throws
// host::Failure and leaves the cursor as it was. Only the override this
// layer placed is ever removed.
QTR_HOST_EXPORT void SetScreenCursor(int cursor);
// The value last set (crDefault at start).
QTR_HOST_EXPORT int ScreenCursor();

// Called with the value after every SetScreenCursor that succeeded, for
// tests that must see an hourglass that comes and goes within one action.
// It must not throw. An empty function removes it. Returns the observer
// it replaces.
QTR_HOST_EXPORT std::function<void(int cursor)>
setScreenCursorObserver(std::function<void(int cursor)> observer);

} // namespace host
