#include "host/dispatch.h"

#include "host/errors.h"
#include "host/presenter.h"

#include "records/error.h"

#include <QApplication>
#include <QDebug>

namespace host {

namespace {

const QString unexpectedFailure = QStringLiteral("Ocorreu uma falha inesperada.");

void report(const QString &message) noexcept
{
    try {
        presenter().showMessage(Presenter::Kind::Error,
                                message.isEmpty() ? unexpectedFailure : message,
                                QApplication::activeWindow());
    } catch (...) {
        // The error box itself failed; the message must not be lost silently.
        qWarning().noquote() << "host: could not show the error:" << message;
    }
}

} // namespace

bool dispatch(const std::function<void()> &handler) noexcept
{
    if (!handler)
        return true;
    try {
        handler();
        return true;
    } catch (const SilentAbort &) {
        // The message was shown by whoever aborted.
    } catch (const Failure &failure) {
        report(failure.message());
    } catch (const records::Error &failure) {
        report(failure.message());
    } catch (const std::exception &failure) {
        report(QString::fromUtf8(failure.what()));
    } catch (...) {
        report(unexpectedFailure);
    }
    return false;
}

} // namespace host
