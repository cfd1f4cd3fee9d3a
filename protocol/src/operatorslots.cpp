/*
 * Counts the connections an operator has verifying or logged in against a limit, in a table
 * guarded by one mutex. take enters a connection and give removes it by its stage pointer, which
 * must stay valid until then.
 */
#include "operatorslots.h"

#include <algorithm>

#include <poll.h>

namespace protocol {

bool peerClosed(qintptr descriptor)
{
    pollfd probe{};
    probe.fd = int(descriptor);
    probe.events = POLLRDHUP;
    if (probe.fd < 0)
        return true;
    // The zero timeout makes this a look without waiting; unread data alone does not count as
    // closed.
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

bool OperatorSlots::take(const QString &operatorName, qintptr descriptor, const std::atomic<Stage> *stage)
{
    QMutexLocker lock(&m_mutex);
    QList<Holder> &holders = m_holders[operatorName];
    if (m_perOperator > 0) {
        // A holder whose descriptor is the newcomer's own has closed it.
        const auto held = std::count_if(holders.cbegin(), holders.cend(), [descriptor](const Holder &h) {
            const Stage now = h.stage->load();
            return (now == Stage::Verifying || now == Stage::LoggedIn) && h.descriptor != descriptor
                   && !peerClosed(h.descriptor);
        });
        if (held >= m_perOperator)
            return false;
    }
    // Appended under the same lock as the count, so two logins cannot both take the last slot.
    holders.append({descriptor, stage});
    return true;
}

void OperatorSlots::give(const QString &operatorName, const std::atomic<Stage> *stage)
{
    QMutexLocker lock(&m_mutex);
    auto it = m_holders.find(operatorName);
    if (it == m_holders.end())
        return;
    it->removeIf([stage](const Holder &h) { return h.stage == stage; });
    if (it->isEmpty())
        m_holders.erase(it);
}

} // namespace protocol
