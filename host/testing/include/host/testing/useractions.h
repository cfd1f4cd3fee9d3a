#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;

namespace host::testing {

// Input as a user gives it, for headless (offscreen) tests. Each helper
// processes pending events afterwards, so the handlers it causes have run
// when it returns. Handlers run as for real input: through the dispatcher.

// Shows the window (if needed) and waits until it is exposed and active.
// Returns false on timeout.
bool showAndActivate(QWidget *window, int timeoutMs = 5000);
// Activates an already visible window and waits for it.
bool activate(QWidget *window, int timeoutMs = 5000);

// Moves the keyboard focus to `widget` as a click on it would, activating
// its window first.
void focusByUser(QWidget *widget);
// Tab (or Shift+Tab) in the window's focus widget.
void pressTab(QWidget *anyWidgetOfWindow, bool backwards = false);
// Types the text into the widget, one key at a time (the focus goes there
// first).
void typeText(QWidget *widget, const QString &text);
void pressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A left click at `position` (the widget's centre when null).
void click(QWidget *widget, QPoint position = QPoint());
void doubleClick(QWidget *widget, QPoint position = QPoint());

// Runs the event loop briefly so that queued events (activation, deferred
// deletes, timers due now) are delivered.
void settle(int milliseconds = 0);

} // namespace host::testing
