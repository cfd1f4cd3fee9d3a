#include "receipt/scan/scanqueue.h"

#include <QApplication>
#include <QScopedValueRollback>

namespace {

// How soon waiting scans are tried again while the window is not ready.
constexpr int retryMs = 20;

} // namespace

ScanQueue::ScanQueue(QObject *parent)
    : QObject(parent)
{
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &ScanQueue::drain);
}

void ScanQueue::enqueue(const QString &code)
{
    m_codes.enqueue(code);
    if (!m_wake.isActive())
        m_wake.start(0);
}

bool ScanQueue::ready() const
{
    if (m_handling)
        return false;
    if (m_ready)
        return m_ready();
    return !QApplication::activeModalWidget();
}

void ScanQueue::drain()
{
    while (!m_codes.isEmpty() && ready()) {
        const QString code = m_codes.dequeue();
        const QScopedValueRollback handling(m_handling, true);
        if (m_handler)
            m_handler(code);
    }
    if (!m_codes.isEmpty())
        m_wake.start(retryMs);
}
