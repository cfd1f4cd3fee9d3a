#pragma once

#include <QStringList>

#include <functional>

class QDialog;

namespace host::testing {

// Runs `action` once, inside the event loop of the next modal dialog (a
// message box, a chooser, a filter dialog), as soon as that dialog is
// visible and the active window, and not yet handled by an earlier action
// during its current showing. Returns at once. Actions queue up: each takes
// the next such dialog, so an action that opens a message box over its
// dialog can be followed by one that closes the box.
//
// A modal dialog left open with no action waiting is closed (rejected) after
// the stuck timeout, recorded in modalFailures(), so a mistake in a test
// fails it instead of hanging it.
void onNextModal(std::function<void(QDialog *)> action);

// Actions still waiting for their dialog.
int pendingModalActions();
void clearModalActions();

// Dialogs that had to be closed by the stuck timeout, and actions that
// threw, as readable lines; cleared by the call.
QStringList takeModalFailures();
void setStuckModalTimeout(int milliseconds); // 10000 by default

} // namespace host::testing
