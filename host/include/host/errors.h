#pragma once

#include "host/export.h"

#include <QString>
#include <exception>
#include <stdexcept>

namespace host {

// Ends the current user action without a further message: thrown by
// ShowErrorAndAbort after the error has been shown. Clean-up (RAII guards)
// runs as it passes; the host's dispatcher swallows it. Deliberately not a
// Failure, so that code catching failures to report them does not report an
// abort twice.
class QTR_HOST_EXPORT SilentAbort : public std::exception
{
public:
    const char *what() const noexcept override;
};

// The failure of a host service (server link, query, answer check, widget
// rule) that travels to the dispatcher, which shows message() in an error
// box. The host's own base: not a records::Error, so a catch of either names
// which layer failed. what() is UTF-8.
class QTR_HOST_EXPORT Failure : public std::runtime_error
{
public:
    explicit Failure(const QString &message);
    // A failure worded for the clerk: `clerkText` says in a sentence or two
    // what happened and what to do; `message` is the whole technical
    // account (endpoint, object, driver's or peer's words), which the
    // dispatcher logs and shows behind the box's "Detalhes".
    Failure(const QString &message, const QString &clerkText);
    QString message() const;
    // What the clerk is shown: the clerk's wording, else message().
    QString clerkText() const;
    bool hasClerkText() const { return !m_clerkText.isEmpty(); }

private:
    QString m_clerkText;
};

// A call the application server refused because it does not know the
// method (an older server): a Failure like any other, with the same texts,
// for a caller that has something better to say than "unexpected".
class QTR_HOST_EXPORT UnknownMethod : public Failure
{
public:
    using Failure::Failure;
};

// Shows `text` as an error through the current presenter, then ends the
// user action with SilentAbort. What the module's rules call.
[[noreturn]] QTR_HOST_EXPORT void ShowErrorAndAbort(const QString &text);
// The same with a choice: with abort false it returns after the message.
QTR_HOST_EXPORT void ShowErrorAndAbort(const QString &text, bool abort);

} // namespace host
