#pragma once

#include "protocol/export.h"
#include "protocol/server.h"

#include <memory>

namespace protocol {

class BackgroundServerPrivate;

// A protocol::Server on a thread of its own, for tests and tools whose main
// thread blocks (protocol::Client waits without running an event loop, so a
// server on the same thread would never accept).
class QTR_PROTOCOL_EXPORT BackgroundServer
{
public:
    BackgroundServer();
    ~BackgroundServer();                 // stop()
    BackgroundServer(const BackgroundServer &) = delete;
    BackgroundServer &operator=(const BackgroundServer &) = delete;

    // Starts the thread and listens; returns once listening or failed (then
    // *error is set and no thread is left running).
    bool start(const ServerOptions &options, SessionFactory factory, QString *error);
    quint16 port() const;
    bool isTls() const;
    int connectionCount() const;         // as last reported by the server

    // Shuts the server down with the grace given and ends the thread. True
    // when every connection ended within the grace.
    bool stop(int graceMs = 5000);

private:
    std::unique_ptr<BackgroundServerPrivate> d;
};

} // namespace protocol
