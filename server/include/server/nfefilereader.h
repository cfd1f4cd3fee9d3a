#pragma once

#include "server/nfereader.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

// Reads and parses NF-e files ahead on worker threads, handing them out in
// the order given, so that parsing the next files overlaps with the import
// of the one before (the database has one writer). At most a bounded number
// of parsed files wait; the workers stop when the reader goes.
class NfeFileReader
{
public:
    struct Parsed
    {
        QString path;
        bool ok = false;
        NfeFile file;
        QString reason;   // !ok: why the file was not read or not taken
    };

    explicit NfeFileReader(QStringList paths, int threads = 0);
    ~NfeFileReader();
    NfeFileReader(const NfeFileReader &) = delete;
    NfeFileReader &operator=(const NfeFileReader &) = delete;

    // The next file in order; false when all were handed out.
    bool next(Parsed *out);

private:
    void work();

    QStringList m_paths;
    std::vector<std::unique_ptr<Parsed>> m_slots;
    qsizetype m_claimed = 0;    // next index a worker takes
    qsizetype m_handed = 0;     // next index next() hands out
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::vector<std::thread> m_workers;
};

// Reads and parses one file (no database).
NfeFileReader::Parsed readNfePath(const QString &path);

} // namespace server
