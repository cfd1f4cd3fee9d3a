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
QTR_HOST_EXPORT void ShowBusy(QWidget *window, int kind, const QString &text);
// Hides the indicator; does nothing when none is shown.
QTR_HOST_EXPORT void HideBusy();

} // namespace host
