#pragma once

#include "host/errors.h"
#include "host/export.h"

#include "records/error.h"

#include <functional>
#include <utility>

namespace host {

// What the clerk reads when the record-set engine refuses an operation of a
// window's rule (a field written outside an edit, a filter it cannot read):
// a defect, whose engine text is for developers.
QTR_HOST_EXPORT QString ruleFailedText();

// Wraps a bound handler in place (nothing when unbound): a records::Error
// it throws travels on as a host::Failure with the engine's text as its
// message (logged, behind "Detalhes") and ruleFailedText() for the clerk.
// Every other failure, the silent abort included, passes unchanged.
template<typename R, typename... Args>
void inClerkWords(std::function<R(Args...)> &handler)
{
    if (!handler)
        return;
    std::function<R(Args...)> inner = std::move(handler);
    handler = [inner = std::move(inner)](Args... args) -> R {
        try {
            return inner(std::forward<Args>(args)...);
        } catch (const records::Error &error) {
            throw Failure(error.message(), ruleFailedText());
        }
    };
}

} // namespace host
