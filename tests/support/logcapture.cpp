/*
 * Collects Qt log messages in one process-wide record under a mutex, so that lines from any thread
 * can be kept. The constructor sets the filter and swaps in handle(), which stores matching texts
 * and forwards every type but info; the destructor puts back the handler found at construction.
 */
#include "testsupport/logcapture.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace testsupport {

namespace {

struct Capture
{
    QMutex mutex;
    QStringList lines;
    QByteArray category;
    QList<QtMsgType> types;
    QtMessageHandler previous = nullptr;
    bool active = false;
};

Capture &capture()
{
    static Capture c;
    return c;
}

void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    Capture &c = capture();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&c.mutex);
        // A message with no category is kept only when the category filter is empty.
        const bool categoryKept = c.category.isEmpty() || (context.category && c.category == context.category);
        if (categoryKept && (c.types.isEmpty() || c.types.contains(type)))
            c.lines << text;
        previous = c.previous;
    }
    // Called outside the lock, so a slow handler holds up neither other logging threads nor the
    // readers.
    if (type != QtInfoMsg && previous)
        previous(type, context, text);
}

} // namespace

LogCapture::LogCapture(QByteArray category, QList<QtMsgType> types)
{
    Capture &c = capture();
    {
        QMutexLocker lock(&c.mutex);
        Q_ASSERT_X(!c.active, "LogCapture", "one capture at a time");
        c.active = true;
        c.lines.clear();
        c.category = std::move(category);
        c.types = std::move(types);
    }
    QtMessageHandler previous = qInstallMessageHandler(handle);
    QMutexLocker lock(&c.mutex);
    c.previous = previous;
}

LogCapture::~LogCapture()
{
    Capture &c = capture();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&c.mutex);
        previous = c.previous;
    }
    qInstallMessageHandler(previous);
    QMutexLocker lock(&c.mutex);
    c.active = false;
    c.lines.clear();
    c.previous = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&capture().mutex);
    return capture().lines;
}

QStringList LogCapture::take()
{
    QMutexLocker lock(&capture().mutex);
    // Copying and emptying under one lock leaves no gap in which a new line could be lost.
    return std::exchange(capture().lines, {});
}

void LogCapture::clear()
{
    take();
}

QStringList LogCapture::containing(const QString &part) const
{
    // The match is case-sensitive, and an empty part matches every line.
    return lines().filter(part);
}

} // namespace testsupport
