#pragma once

#include "server/database.h"

#include <QDeadlineTimer>

#include <memory>
#include <mutex>

namespace server {

// SQLite lets one writer at a time hold the file's lock; the others poll in
// its busy handler and fail at database/busyTimeoutMs, however short each
// write is. The connections of one server take turns here instead, each
// waiting for as long as its call may, so under load writes queue and none
// meets the lock timeout. On PostgreSQL every turn is free at once (rows
// lock, not the file).
class WriterTurn
{
public:
    // Waits for the turn on `connection`'s database until `deadline`;
    // held() tells whether it came.
    WriterTurn(DbConnection &connection, QDeadlineTimer deadline);
    WriterTurn(const WriterTurn &) = delete;
    WriterTurn &operator=(const WriterTurn &) = delete;

    bool held() const { return m_free || m_lock.owns_lock(); }

private:
    bool m_free = false;
    std::shared_ptr<std::timed_mutex> m_mutex;
    std::unique_lock<std::timed_mutex> m_lock;
};

} // namespace server
