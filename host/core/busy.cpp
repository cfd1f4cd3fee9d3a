/*
 * Passes showing and hiding of the busy notice to the presenter.
 */
#include "host/busy.h"

#include "host/presenter.h"

namespace host {

void ShowBusy(QWidget *window, int kind, const QString &text)
{
    presenter().showBusy(window, kind, text);
}

void HideBusy()
{
    presenter().hideBusy();
}

} // namespace host
