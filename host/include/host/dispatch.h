#pragma once

#include "host/export.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

namespace host {

// Runs one event handler on behalf of Qt's event loop: the only place that
// catches. SilentAbort is swallowed; any other exception is reported once
// through the presenter's error box (its message, or a generic text for a
// non-standard exception) and swallowed. Nothing escapes into Qt.
// Returns true when the handler finished normally.
QTR_HOST_EXPORT bool dispatch(const std::function<void()> &handler) noexcept;

// connect() whose slot runs through dispatch(). Use it for every handler a
// window binds to a Qt signal.
template<typename Sender, typename Signal, typename Handler>
QMetaObject::Connection bindHandler(Sender *sender, Signal signal, QObject *context,
                                    Handler handler)
{
    return QObject::connect(sender, signal, context,
                            [handler = std::move(handler)](auto &&...args) {
                                dispatch([&] { handler(args...); });
                            });
}

} // namespace host
