/*
 * Lets the writers of one process take turns on a SQLite file. WriterTurn's constructor finds the
 * mutex kept under the connection's database name and waits for it until the deadline; destroying
 * the object gives the turn back.
 */
#include "storage/writerqueue.h"

#include <QHash>
#include <QMutex>

#include <chrono>

namespace server {

namespace {

// One turn per database file, for as long as the process runs.
std::shared_ptr<std::timed_mutex> turnOf(const QString &file)
{
    static QMutex guard;
    static QHash<QString, std::shared_ptr<std::timed_mutex>> turns;
    QMutexLocker lock(&guard);
    std::shared_ptr<std::timed_mutex> &turn = turns[file];
    if (!turn)
        turn = std::make_shared<std::timed_mutex>();
    return turn;
}

} // namespace

WriterTurn::WriterTurn(DbConnection &connection, QDeadlineTimer deadline)
{
    if (connection.isPostgres()) {
        m_free = true;
        return;
    }
    m_mutex = turnOf(connection.db().databaseName());
    m_lock = std::unique_lock<std::timed_mutex>(*m_mutex, std::defer_lock);
    // A deadline without end is handled apart because remainingTime() is -1 for it, which the
    // clamp below would make a wait of 0 ms.
    if (deadline.isForever())
        m_lock.lock();
    else
        m_lock.try_lock_for(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
}

} // namespace server
