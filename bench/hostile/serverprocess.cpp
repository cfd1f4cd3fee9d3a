/*
 * Runs the server program twice on a database of its own: once to fill it with demo data, once to
 * serve it. Both start variants only prepare the database options and then meet in serve(), which
 * learns the port from the server's log file. That same log and the child's /proc entries are all
 * the later readings use, so they need a running child. The destructor goes in the opposite order:
 * the server ends first, then its PostgreSQL database is dropped, and the temporary folder with
 * log, SQLite file and password file goes last.
 */
#include "serverprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {

// Reads one number from the kernel's status text. The line "VmRSS:   12345 kB" gives 12345, the
// unit being cut off at the space. Returns -1 when the process has no readable entry or the field
// is absent.
qint64 statusField(qint64 pid, const char *name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The colon makes the match cover the whole field name, so a longer name with the same
    // beginning is not taken.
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
        // The server gets 20 seconds to end by itself before it is killed. The second wait
        // collects the killed process, and returns at once if it had already finished.
        if (!m_server.waitForFinished(20000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
    if (!m_pgConnection.isEmpty()) {
        {
            // The inner block matters: the database handle and the query must be gone before
            // removeDatabase, or Qt warns that the connection is still in use. FORCE ends sessions
            // still open on the database, which would otherwise block the drop.
            QSqlDatabase db = QSqlDatabase::database(m_pgConnection);
            QSqlQuery q(db);
            q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_pgConnection);
    }
}

bool ServerProcess::start(int scale, const QStringList &settings, QString *error)
{
    return serve({QStringLiteral("--database-path"), m_dir.filePath(QStringLiteral("qtr41000.db"))}, scale, settings, error);
}

bool ServerProcess::startOnPostgres(const QString &conninfoFile, int scale, const QStringList &settings, QString *error)
{
    QFile info(conninfoFile);
    if (conninfoFile.isEmpty() || !info.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the PostgreSQL connection file \"%1\"").arg(conninfoFile);
        return false;
    }
    QMap<QString, QString> conn;
    for (const QByteArray &line : info.readAll().split('\n')) {
        // Splits at the first equals sign only, so "password=a=b" keeps the value "a=b". Lines
        // without a key before the sign are passed over.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            conn.insert(QString::fromUtf8(line.left(eq)).trimmed(), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    // The process id keeps programs running side by side on one cluster apart. A non-empty
    // m_pgConnection is also what tells the destructor to clean up, so it is set before anything
    // can fail.
    m_pgDatabase = QStringLiteral("qtr_hostile_%1").arg(QCoreApplication::applicationPid());
    m_pgConnection = QStringLiteral("hostile-admin");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_pgConnection);
    db.setHostName(conn.value(QStringLiteral("host")));
    db.setPort(conn.value(QStringLiteral("port")).toInt());
    db.setUserName(conn.value(QStringLiteral("user")));
    db.setPassword(conn.value(QStringLiteral("password")));
    // CREATE DATABASE has to be issued from a connection to some other database, and "postgres" is
    // the usual one for that.
    db.setDatabaseName(QStringLiteral("postgres"));
    if (!db.open()) {
        *error = QStringLiteral("cannot connect to PostgreSQL: %1").arg(db.lastError().text());
        return false;
    }
    QSqlQuery q(db);
    // Process ids come round again, so a database left by an earlier run may bear this name and
    // would make the CREATE fail.
    q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgDatabase));
    if (!q.exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(m_pgDatabase))) {
        *error = QStringLiteral("cannot create the database: %1").arg(q.lastError().text());
        return false;
    }
    // The password reaches the server by file, since command-line arguments can be seen in the
    // process list. The file lives in the temporary folder and goes with it.
    const QString passwordFile = m_dir.filePath(QStringLiteral("pgpass"));
    QFile pw(passwordFile);
    if (!pw.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1").arg(passwordFile);
        return false;
    }
    pw.write(conn.value(QStringLiteral("password")).toUtf8() + '\n');
    // Closing flushes the buffered password to disk before the child that reads it is started.
    pw.close();
    return serve({QStringLiteral("--database-driver"), QStringLiteral("postgresql"), QStringLiteral("--database-host"),
                  conn.value(QStringLiteral("host")), QStringLiteral("--database-port"), conn.value(QStringLiteral("port")),
                  QStringLiteral("--database-user"), conn.value(QStringLiteral("user")),
                  QStringLiteral("--database-password-file"), passwordFile, QStringLiteral("--database-name"), m_pgDatabase},
                 scale, settings, error);
}

bool ServerProcess::serve(const QStringList &where, int scale, const QStringList &settings, QString *error)
{
    const QString program = QStringLiteral(QTR_SERVER_PROGRAM);
    // Both runs get the same database options and iteration count, so the serving run opens
    // exactly what the demo run filled. The caller's settings go to the serving run alone.
    const QStringList database = where + QStringList{QStringLiteral("--security-pbkdf2-iterations"), QStringLiteral("10000")};
    QProcess demo;
    demo.start(program, QStringList{QStringLiteral("demo"), QStringLiteral("--scale"), QString::number(scale)} + database);
    // Loading may take up to ten minutes, and only exit code 0 counts as loaded.
    if (!demo.waitForFinished(600000) || demo.exitCode() != 0) {
        *error = QStringLiteral("qtr-server demo failed: %1").arg(QString::fromLocal8Bit(demo.readAllStandardError()));
        return false;
    }
    // The log goes to a file: a pipe nobody reads would stop the server.
    const QString logFile = m_dir.filePath(QStringLiteral("server.log"));
    m_server.setStandardOutputFile(QProcess::nullDevice());
    m_server.setStandardErrorFile(logFile);
    // Port 0 lets the system choose a free port, so the real number has to be read back from the
    // log.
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
    // If the file cannot be opened the old peak stays, and the next peakKiB() still includes what
    // came before.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Also used for differences between two readings. 102400 gives "100.0 MiB".
QString mebibytes(qint64 kib)
{
    return QStringLiteral("%1 MiB").arg(double(kib) / 1024.0, 0, 'f', 1);
}

// Reads the whole file anew on each call, so two calls can be compared to see what was logged in
// between. An unreadable file gives an empty string.
QString ServerProcess::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("server.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}
