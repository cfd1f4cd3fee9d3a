#include "host/dispatch.h"

#include "host/clerkwords.h"
#include "host/errors.h"
#include "host/presenter.h"

#include "records/error.h"

#include <QApplication>
#include <QDebug>
#include <QLoggingCategory>

namespace host {

namespace {

Q_LOGGING_CATEGORY(lcFailure, "qtr.failure")

const QString unexpectedFailure = QStringLiteral("Ocorreu uma falha inesperada.");

// `detail`: the technical account behind a clerk's wording, logged and
// offered behind the box's "Detalhes"; empty when the message is all there is.
void report(const QString &message, const QString &detail = QString()) noexcept
{
    try {
        const QString shown = message.isEmpty() ? unexpectedFailure : message;
        qCWarning(lcFailure).noquote() << shown << (detail.isEmpty() ? QString() : QStringLiteral("| ") + detail);
        presenter().showMessage(Presenter::Kind::Error, shown, detail,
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
        report(failure.clerkText(), failure.hasClerkText() ? failure.message() : QString());
    } catch (const records::Error &failure) {
        // The engine refusing what a rule asked of it is a defect of the
        // rule: its text is for developers, behind the clerk's sentence.
        report(ruleFailedText(), failure.message());
    } catch (const std::exception &failure) {
        report(QString::fromUtf8(failure.what()));
    } catch (...) {
        report(unexpectedFailure);
    }
    return false;
}

} // namespace host
