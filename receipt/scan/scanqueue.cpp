#include "receipt/scan/scanqueue.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QWidget>

#include <algorithm>

namespace {

// How soon waiting scans are tried again while the window is not ready.
constexpr int retryMs = 20;

// A modal window is up. Asked of the windows too: a platform may not name
// its modal window at every moment (the offscreen one does not always).
bool modalShown()
{
    if (QApplication::activeModalWidget())
        return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(),
                       [](const QWidget *w) { return w->isVisible() && w->isModal(); });
}

} // namespace

ScanQueue::ScanQueue(QObject *parent) : QObject(parent)
{
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &ScanQueue::drain);
}

void ScanQueue::enqueue(const QString &code)
{
    m_codes.enqueue({code, {}});
    if (!m_wake.isActive())
        m_wake.start(0);
}

void ScanQueue::enqueueCommand(std::function<void()> command)
{
    m_codes.enqueue({QString(), std::move(command)});
    if (!m_wake.isActive())
        m_wake.start(0);
}

bool ScanQueue::ready() const
{
    if (m_handling)
        return false;
    if (m_ready)
        return m_ready();
    return !modalShown();
}

void ScanQueue::drain()
{
    while (!m_codes.isEmpty() && ready()) {
        const Entry entry = m_codes.dequeue();
        const QScopedValueRollback handling(m_handling, true);
        if (entry.command)
            entry.command();
        else if (m_handler)
            m_handler(entry.code);
    }
    if (!m_codes.isEmpty())
        m_wake.start(retryMs);
}
