#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

namespace testsupport {

// Keeps the log lines written while it lives, for tests of what is logged
// and of what never may be (a secret, a ticket). Only one lives at a time:
// Qt has one message handler.
//
// Kept are the lines of `category` (every category when empty) of the given
// types (every type when empty). Every line but the info ones still reaches
// the handler before it, the test's own output: servers' threads log info
// lines at any moment, also between two test functions, when QtTest's
// logger must not be called from another thread.
class LogCapture
{
public:
    explicit LogCapture(QByteArray category = {}, QList<QtMsgType> types = {});
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // The lines kept so far, which are forgotten.
    QStringList take();
    void clear();
    // The lines kept so far that contain `part`.
    QStringList containing(const QString &part) const;
};

} // namespace testsupport
