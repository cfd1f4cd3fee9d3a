#include "host/errors.h"

#include "host/presenter.h"

#include <QApplication>

namespace host {

const char *SilentAbort::what() const noexcept
{
    return "silent abort";
}

void ShowErrorAndAbort(const QString &text, bool abort)
{
    presenter().showMessage(Presenter::Kind::Error, text, QApplication::activeWindow());
    if (abort)
        throw SilentAbort();
}

} // namespace host
