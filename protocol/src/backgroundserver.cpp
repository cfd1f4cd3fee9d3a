/*
 * Runs a Server on a thread of its own and lets other threads start, query and stop it. start()
 * hands over the options and blocks on a promise until the listener is up or has failed. stop()
 * ends the event loop, then waits while the same thread shuts its server down.
 */
#include "protocol/backgroundserver.h"

#include <QThread>

#include <atomic>
#include <future>

namespace protocol {

class BackgroundServerPrivate : public QThread
{
public:
    ServerOptions options;
    SessionFactory factory;
    std::promise<QString> started;       // empty text: listening
    std::atomic<int> graceMs{5000};
    std::atomic<bool> allEnded{true};
    std::atomic<int> connections{0};
    quint16 port = 0;
    bool tls = false;

    void run() override
    {
        // Created here so that it belongs to this thread, whose exec() delivers its events.
        Server server(options, factory);
        QObject::connect(&server, &Server::connectionCountChanged, &server,
                         [this](int count) { connections = count; }, Qt::DirectConnection);
        QString error;
        if (!server.listen(&error)) {
            started.set_value(error.isEmpty() ? QStringLiteral("cannot listen") : error);
            return;
        }
        // Set before the promise is fulfilled, so port() and isTls() are right as soon as start()
        // returns.
        port = server.serverPort();
        tls = server.isTls();
        started.set_value(QString());
        exec();
        allEnded = server.shutdown(graceMs);
    }
};

BackgroundServer::BackgroundServer() : d(std::make_unique<BackgroundServerPrivate>()) {}

BackgroundServer::~BackgroundServer()
{
    stop();
}

bool BackgroundServer::start(const ServerOptions &options, SessionFactory factory, QString *error)
{
    if (d->isRunning()) {
        if (error)
            *error = QStringLiteral("already started");
        return false;
    }
    d->options = options;
    d->factory = std::move(factory);
    // A promise can be fulfilled only once, so a restart needs a new one.
    d->started = std::promise<QString>();
    std::future<QString> result = d->started.get_future();
    d->start();
    const QString why = result.get();
    if (!why.isEmpty()) {
        d->wait();
        if (error)
            *error = why;
        return false;
    }
    return true;
}

quint16 BackgroundServer::port() const
{
    return d->port;
}

bool BackgroundServer::isTls() const
{
    return d->tls;
}

int BackgroundServer::connectionCount() const
{
    return d->connections;
}

bool BackgroundServer::stop(int graceMs)
{
    if (!d->isRunning())
        return d->allEnded;
    d->graceMs = graceMs;
    d->quit();
    // allEnded is written at the end of run(), so it is read after the wait.
    d->wait();
    return d->allEnded;
}

} // namespace protocol
