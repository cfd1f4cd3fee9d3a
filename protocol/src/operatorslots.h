#pragma once

// Internal to the protocol library: how many connections one operator may
// hold logged in at once.

#include "connection.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>

namespace protocol {

// Shared by the connections of one server, used from their threads. A
// connection whose peer has closed its end counts no more from the moment
// the close can be seen on its socket, before its own thread has noticed:
// a client that closes and logs in again is never told "busy" for itself.
class OperatorSlots
{
public:
    explicit OperatorSlots(int perOperator) : m_perOperator(perOperator) {}
    OperatorSlots(const OperatorSlots &) = delete;
    OperatorSlots &operator=(const OperatorSlots &) = delete;

    // Takes one of `operatorName`'s slots for the connection on `descriptor`
    // (whose stage is `stage`); false when the operator holds every one.
    bool take(const QString &operatorName, qintptr descriptor, const std::atomic<Stage> *stage);
    void give(const QString &operatorName, const std::atomic<Stage> *stage);

private:
    struct Holder
    {
        qintptr descriptor;
        const std::atomic<Stage> *stage;
    };

    int m_perOperator;
    QMutex m_mutex;
    QHash<QString, QList<Holder>> m_holders;
};

// True when the peer of a connected socket has closed its end or the
// socket failed: what a listener may check on another thread's socket.
bool peerClosed(qintptr descriptor);

} // namespace protocol
