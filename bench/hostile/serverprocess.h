#pragma once

// qtr-server as a child process on a demo database of its own (SQLite, in
// a temporary folder), on a free loopback port, with its memory read from
// /proc. Stopped with SIGTERM when the object goes.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Loads the demo data set at `scale`, then serves with `settings`
    // (command-line options, "--limits-...") added; false with *error.
    bool start(int scale, const QStringList &settings, QString *error);
    // The same on a PostgreSQL database of its own, made on the cluster the
    // conninfo file names (host, port, user, password lines, as the test
    // suite's cluster writes it) and dropped when the object goes.
    bool startOnPostgres(const QString &conninfoFile, int scale, const QStringList &settings, QString *error);
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_server.processId(); }

    qint64 residentKiB() const;        // VmRSS
    qint64 peakKiB() const;            // VmHWM since the last resetPeak()
    void resetPeak() const;
    QString log() const;               // what the server wrote to standard error so far

private:
    bool serve(const QStringList &database, int scale, const QStringList &settings, QString *error);

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_pgConnection;            // Qt SQL connection that made the database, to drop it
    QString m_pgDatabase;
    quint16 m_port = 0;
};

// "12.3 MiB"
QString mebibytes(qint64 kib);
