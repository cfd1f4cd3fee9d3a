#include "host/errors.h"

#include "host/presenter.h"

#include <QApplication>

namespace host {

const char *SilentAbort::what() const noexcept
{
    return "silent abort";
}

Failure::Failure(const QString &message) : std::runtime_error(message.toStdString()) {}

QString Failure::message() const
{
    return QString::fromUtf8(what());
}

void ShowErrorAndAbort(const QString &text)
{
    presenter().showMessage(Presenter::Kind::Error, text, QApplication::activeWindow());
    throw SilentAbort();
}

void ShowErrorAndAbort(const QString &text, bool abort)
{
    if (abort)
        ShowErrorAndAbort(text);
    presenter().showMessage(Presenter::Kind::Error, text, QApplication::activeWindow());
}

} // namespace host
