#pragma once

// One clerk confirming invoices through GeraEntrada, as the tests of many
// clients at once run it on a thread of its own: what the server answered
// ("OK", or the failure's code and message) and the entries it says it made.

#include "outbound.h"
#include "packets.h"

#include "server/receiptsession.h"

#include "protocol/client.h"

#include <functional>
#include <thread>
#include <vector>

struct ClerkReceipt
{
    QString outcome;
    QStringList generated;   // NRLANCTONF of each invoice it received
};

// `loggedIn` runs between the login and the call, whether the login worked
// or not, so that clients that all logged in first then call at once.
inline ClerkReceipt confirmAs(const protocol::ClientOptions &login, const QStringList &keys, const QString &receiving,
                              const std::function<void()> &loggedIn = {})
{
    ClerkReceipt done;
    protocol::Client client;
    QString code, message;
    const bool connected = client.connectToServer(login, &code, &message);
    if (loggedIn)
        loggedIn();
    if (!connected) {
        done.outcome = code + u' ' + message;
        return done;
    }
    const protocol::CallResult r = client.call(server::RemoteObjectName, QStringLiteral("GeraEntrada"),
                                               {invoicesPacket(keys), itemsPacket({}), receiving, login.operatorName});
    done.outcome = r.ok ? r.answer.toList().value(0).toString() : r.code + u' ' + r.message;
    if (r.ok)
        done.generated = DecodedPacket(r.answer.toList().value(1).toByteArray()).keys({QStringLiteral("NRLANCTONF")});
    return done;
}

// `clients` clerks at once, each on a thread of its own: clerk(i) is what
// client i did. Back when all are done.
inline std::vector<ClerkReceipt> clerksAtOnce(int clients, const std::function<ClerkReceipt(int)> &clerk)
{
    std::vector<ClerkReceipt> done(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] { done[size_t(i)] = clerk(i); });
    for (auto &t : threads)
        t.join();
    return done;
}
