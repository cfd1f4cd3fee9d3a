/*
 * Works out how long to hold back a refused login from the recent failures of its address and its
 * operator name. refusalDelayMs() takes the larger of the two counts, then records the new failure
 * under both keys; succeeded() clears both. One mutex guards the two tables.
 */
#include "admission.h"

#include <algorithm>

namespace protocol {

namespace {

constexpr qint64 ForgetAfterMs = 15 * 60 * 1000;
constexpr int MaxDelayMs = 30000;
constexpr qsizetype MaxRemembered = 100000;   // beyond it, the oldest failures are let go

} // namespace

LoginAdmission::LoginAdmission(int workers, int failureDelayMs)
    : m_workers(std::max(1, workers)), m_baseDelayMs(std::max(0, failureDelayMs))
{
    m_clock.start();
}

// The caller holds m_mutex, as an expired entry is erased here.
int LoginAdmission::recentFailures(QHash<QString, Failures> &table, const QString &key, qint64 now)
{
    auto it = table.find(key);
    if (it == table.end())
        return 0;
    if (now - it->lastMs > ForgetAfterMs) {
        table.erase(it);
        return 0;
    }
    return it->count;
}

int LoginAdmission::refusalDelayMs(const QString &address, const QString &operatorName)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.elapsed();
    const int earlier = std::max(recentFailures(m_byAddress, address, now), recentFailures(m_byName, operatorName, now));
    for (QHash<QString, Failures> *table : {&m_byAddress, &m_byName}) {
        if (table->size() >= MaxRemembered) {
            for (auto it = table->begin(); it != table->end();)
                it = now - it->lastMs > ForgetAfterMs / 15 ? table->erase(it) : std::next(it);
        }
    }
    Failures &a = m_byAddress[address];
    a.count = std::min(a.count + 1, 64);
    a.lastMs = now;
    Failures &n = m_byName[operatorName];
    n.count = std::min(n.count + 1, 64);
    n.lastMs = now;
    // With a base of 1000 ms, 0, 1 and 2 earlier failures give 1000, 2000 and 4000; from 5 on
    // (32000) the cap of 30000 holds. Limiting the shift to 15 keeps the 64-bit value from
    // overflowing.
    const qint64 delay = qint64(m_baseDelayMs) << std::min(earlier, 15);
    return int(std::min<qint64>(delay, std::max(m_baseDelayMs, MaxDelayMs)));
}

void LoginAdmission::succeeded(const QString &address, const QString &operatorName)
{
    QMutexLocker lock(&m_mutex);
    m_byAddress.remove(address);
    m_byName.remove(operatorName);
}

} // namespace protocol
