#include "serverprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {

qint64 statusField(qint64 pid, const char *name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

ServerProcess::~ServerProcess()
{
    if (m_server.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_server.processId()), SIGTERM);
        if (!m_server.waitForFinished(20000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool ServerProcess::start(int scale, const QStringList &settings, QString *error)
{
    const QString program = QStringLiteral(QTR_SERVER_PROGRAM);
    const QStringList database{QStringLiteral("--database-path"), m_dir.filePath(QStringLiteral("qtr41000.db")),
                               QStringLiteral("--security-pbkdf2-iterations"), QStringLiteral("10000")};
    QProcess demo;
    demo.start(program, QStringList{QStringLiteral("demo"), QStringLiteral("--scale"), QString::number(scale)} + database);
    if (!demo.waitForFinished(600000) || demo.exitCode() != 0) {
        *error = QStringLiteral("qtr-server demo failed: %1").arg(QString::fromLocal8Bit(demo.readAllStandardError()));
        return false;
    }
    // The log goes to a file: a pipe nobody reads would stop the server.
    const QString logFile = m_dir.filePath(QStringLiteral("server.log"));
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(logFile);
    m_server.start(program, QStringList{QStringLiteral("serve"), QStringLiteral("--server-port"), QStringLiteral("0")}
                                + database + settings);
    QByteArray log;
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && m_server.state() != QProcess::NotRunning) {
        QThread::msleep(50);
        QFile file(logFile);
        if (file.open(QIODevice::ReadOnly))
            log = file.readAll();
        const auto match = listening.match(QString::fromLocal8Bit(log));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            return true;
        }
    }
    *error = QStringLiteral("qtr-server did not start listening: %1").arg(QString::fromLocal8Bit(log));
    return false;
}

qint64 ServerProcess::residentKiB() const
{
    return statusField(pid(), "VmRSS");
}

qint64 ServerProcess::peakKiB() const
{
    return statusField(pid(), "VmHWM");
}

void ServerProcess::resetPeak() const
{
    // Writing 5 resets the peak resident size to the current one (Linux 4.0).
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString mebibytes(qint64 kib)
{
    return QStringLiteral("%1 MiB").arg(double(kib) / 1024.0, 0, 'f', 1);
}

QString ServerProcess::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("server.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
