#pragma once

#include "host/export.h"
#include "records/error.h"

#include <QString>
#include <exception>

namespace host {

// Ends the current user action without a further message: thrown by
// ShowErrorAndAbort after the error has been shown. Clean-up (RAII guards)
// runs as it passes; the host's dispatcher swallows it. Deliberately not a
// records::Error, so that code catching failures to report them does not
// report an abort twice.
class QTR_HOST_EXPORT SilentAbort : public std::exception
{
public:
    const char *what() const noexcept override;
};

// A failure of a host service (server link, query, widget rule) that travels
// to the dispatcher, which shows message() in an error box.
class QTR_HOST_EXPORT Failure : public records::Error
{
public:
    using records::Error::Error;
};

// Shows `text` as an error through the current presenter; with abort true
// (every call of the module) then throws SilentAbort. With abort false it
// returns after the message.
QTR_HOST_EXPORT void ShowErrorAndAbort(const QString &text, bool abort);

} // namespace host
