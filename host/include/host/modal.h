#pragma once

#include "host/export.h"

class QDialog;

namespace host {

// Runs `dialog` modally (QDialog::exec) and, once it is closed, activates
// again the window that was active before it, when that is still visible.
// So a window's activation event runs again after every message box or
// chooser it opened, on every platform (the offscreen one included).
// Returns exec()'s result.
QTR_HOST_EXPORT int runModal(QDialog &dialog);

} // namespace host
