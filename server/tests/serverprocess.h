#pragma once

// A qtr-server process serving a test's database on loopback, for tests of
// several servers: started on a free port (or the one it had, to come back
// where its clients look for it), stopped by SIGTERM or killed by SIGKILL.

#include "testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

class ServerProcess
{
public:
    ~ServerProcess() { stop(); }

    // `extra`: more qtr-server options (after the database's).
    bool start(const TestDatabase &db, const QString &name, const QStringList &extra = {})
    {
        m_db = &db;
        m_name = name;
        m_extra = extra;
        return launch(0);
    }
    // Again on the port it had.
    bool restart() { return launch(m_port); }

    // SIGTERM: calls in flight finish within the grace, then it exits.
    bool terminate(int waitMs = 30000)
    {
        m_process.terminate();
        return m_process.waitForFinished(waitMs);
    }
    // Sends a signal and returns at once.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // True when it ended within the time given.
    bool waitForExit(int ms) { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms); }
    // SIGKILL: gone at once, its calls with it.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    int exitCode() const { return m_process.exitCode(); }
    QString log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    bool launch(quint16 port)
    {
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtr-server"));
        m_log = QDir(m_db->folder()).filePath(QStringLiteral("%1-%2.log").arg(m_name).arg(++m_runs));
        m_process.setStandardErrorFile(m_log);
        m_process.start(program, QStringList{QStringLiteral("serve"), QStringLiteral("--server-port"),
                                             QString::number(port)}
                                     + m_db->commandLine() + m_extra);
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        quint16 found = 0;
        for (int wait = 0; wait < 300 && found == 0 && m_process.state() != QProcess::NotRunning; ++wait) {
            QTest::qWait(50);
            found = quint16(listening.match(log()).captured(1).toUInt());
        }
        if (found != 0)
            m_port = found;
        return found != 0;
    }

    const TestDatabase *m_db = nullptr;
    QString m_name;
    QStringList m_extra;
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
    int m_runs = 0;
};
