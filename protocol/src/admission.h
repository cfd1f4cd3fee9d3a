#pragma once

// Internal to the protocol library: what a server lets strangers cost
// before they have logged in.

#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QString>

#include <QElapsedTimer>

namespace protocol {

// Shared by the connections of one server, used from their threads.
class LoginAdmission
{
public:
    LoginAdmission(int workers, int failureDelayMs);
    LoginAdmission(const LoginAdmission &) = delete;
    LoginAdmission &operator=(const LoginAdmission &) = delete;

    // At most `workers` logins are verified at once, whatever the number of
    // connections trying: wrong logins cannot take the CPU from served
    // clients. Held for the length of one verification.
    class Turn
    {
    public:
        explicit Turn(LoginAdmission &admission) : m_semaphore(admission.m_workers) { m_semaphore.acquire(); }
        ~Turn() { m_semaphore.release(); }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;

    private:
        QSemaphore &m_semaphore;
    };

    // The pause before a refused login is answered: the base delay, doubled
    // for every earlier failure of the same address or operator name in the
    // last 15 minutes (up to 30 s). Records this failure.
    int refusalDelayMs(const QString &address, const QString &operatorName);
    // A good login forgets the failures of its address and name.
    void succeeded(const QString &address, const QString &operatorName);

private:
    struct Failures
    {
        int count = 0;
        qint64 lastMs = 0;
    };
    int recentFailures(QHash<QString, Failures> &table, const QString &key, qint64 now);

    QSemaphore m_workers;
    int m_baseDelayMs;
    QMutex m_mutex;
    QElapsedTimer m_clock;
    QHash<QString, Failures> m_byAddress;
    QHash<QString, Failures> m_byName;
};

} // namespace protocol
