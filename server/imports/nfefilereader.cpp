/*
 * Parses a list of invoice files on several threads and hands the results out in the order of the
 * paths. Each worker claims the next index under the mutex, reads its file without the lock and
 * puts the result in that index's slot; next() empties the slots from the front. Workers wait on
 * m_room when they are too far ahead of next(), and next() waits on m_ready for its slot.
 */
#include "server/nfefilereader.h"

#include "protocol/fileaccess.h"

#include <QFile>
#include <QThread>

namespace server {

namespace {

// Parsed files waiting to be handed out, per worker.
constexpr qsizetype AheadPerWorker = 32;

} // namespace

// Failures travel inside the result, so an unreadable file still fills its slot and next() is not
// left waiting for it.
NfeFileReader::Parsed readNfePath(const QString &path)
{
    NfeFileReader::Parsed parsed;
    parsed.path = path;
    if (const QString why = protocol::fileAccessProblem(path); !why.isEmpty()) {
        parsed.reason = why;
        return parsed;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        parsed.reason = file.errorString();
        return parsed;
    }
    parsed.ok = readNfeFile(file.readAll(), &parsed.file, &parsed.reason);
    return parsed;
}

NfeFileReader::NfeFileReader(QStringList paths, int threads) : m_paths(std::move(paths))
{
    m_slots.resize(size_t(m_paths.size()));
    // Without a given count, 2 cores give 1 worker, 4 give 3 and 8 give 4.
    const int count = threads > 0 ? threads : std::clamp(QThread::idealThreadCount() - 1, 1, 4);
    for (int i = 0; i < count && i < m_paths.size(); ++i)
        m_workers.emplace_back([this] { work(); });
}

NfeFileReader::~NfeFileReader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Workers asleep for room must wake to see m_stopping; one that is parsing finishes its file
    // first.
    m_room.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

void NfeFileReader::work()
{
    const qsizetype ahead = AheadPerWorker * qsizetype(m_workers.empty() ? 1 : m_workers.size());
    for (;;) {
        qsizetype index;
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [&] { return m_stopping || m_claimed < m_handed + ahead; });
            if (m_stopping || m_claimed >= m_paths.size())
                return;
            index = m_claimed++;
        }
        auto parsed = std::make_unique<Parsed>(readNfePath(m_paths.at(index)));
        {
            std::lock_guard lock(m_mutex);
            m_slots[size_t(index)] = std::move(parsed);
        }
        m_ready.notify_all();
    }
}

bool NfeFileReader::next(Parsed *out)
{
    std::unique_lock lock(m_mutex);
    if (m_handed >= m_paths.size())
        return false;
    m_ready.wait(lock, [&] { return m_slots[size_t(m_handed)] != nullptr; });
    *out = std::move(*m_slots[size_t(m_handed)]);
    m_slots[size_t(m_handed)].reset();
    ++m_handed;
    lock.unlock();
    m_room.notify_all();
    return true;
}

} // namespace server
