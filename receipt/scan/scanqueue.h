#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <functional>

// The scans not yet handled, in the order they came. A scan is handled from
// the event loop, never inside the key event that completed it, and only
// while the window may act on it: while a message, a dialog or a server call
// is up (or a scan is being handled) the rest wait, and are handled in order
// once it is over. Nothing is dropped.
class ScanQueue : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QString &code)>;

    explicit ScanQueue(QObject *parent = nullptr);
    ScanQueue(const ScanQueue &) = delete;
    ScanQueue &operator=(const ScanQueue &) = delete;

    // Handles one scan; must not throw.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Whether scans may be handled now; by default while no modal window
    // is up.
    void setReady(std::function<bool()> ready) { m_ready = std::move(ready); }

    void enqueue(const QString &code);
    // A command of the clerk's (close the count, undo) that must come after
    // the scans before it: run in its place in the queue.
    void enqueueCommand(std::function<void()> command);
    int pending() const { return int(m_codes.size()); }
    // Handles the waiting scans in order while ready; what remains is
    // tried again shortly.
    void drain();

private:
    bool ready() const;

    struct Entry
    {
        QString code;
        std::function<void()> command; // set for a command
    };
    QQueue<Entry> m_codes;
    Handler m_handler;
    std::function<bool()> m_ready;
    QTimer m_wake;
    bool m_handling = false;
};
