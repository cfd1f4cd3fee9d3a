/*
 * Carries failures as exceptions with one text for the program and an optional one for the clerk,
 * and shows errors through the presenter. The aborting calls throw SilentAbort only once the
 * message call has returned.
 */
#include "host/errors.h"

#include "host/presenter.h"

#include <QApplication>

namespace host {

const char *SilentAbort::what() const noexcept
{
    return "silent abort";
}

Failure::Failure(const QString &message) : std::runtime_error(message.toStdString()) {}

Failure::Failure(const QString &message, const QString &clerkText)
    : std::runtime_error(message.toStdString())
    , m_clerkText(clerkText)
{
}

QString Failure::message() const
{
    // The constructors stored the text as UTF-8 through toStdString(), so it is read back as UTF-8
    // to keep its accents.
    return QString::fromUtf8(what());
}

QString Failure::clerkText() const
{
    return m_clerkText.isEmpty() ? message() : m_clerkText;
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

namespace host {

QString ruleFailedText()
{
    return QStringLiteral("A tela não conseguiu concluir a operação por um erro interno. Feche a "
                          "tela e abra de novo; se continuar, avise o suporte.");
}

} // namespace host
