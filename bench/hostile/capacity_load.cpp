// capacity_load: the morning at a site's receiving docks against 1, 2 and 4
// qtr-server processes on one PostgreSQL (a cluster of its own on
// loopback, the demo data set loaded afresh for each run). N clients, each
// at the server of its turn, fetch a pair of branches (getNotas) and
// confirm 20 to 200 of the invoices listed (GeraEntrada), over and over:
// each of its own share of the list, or (--overlap) all of the same.
// Prints per run the calls per second, p50 and p99 per call kind, errors by
// code, and the servers' and the database's CPU and peak memory; the one
// server run is the anchor of the others' throughput.
//
//   capacity_load [--clients N] [--seconds S] [--scale K] [--servers 1,2,4] [--overlap]

#include "protocol/client.h"
#include "protocol/value.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

const QString object = QStringLiteral("qtr41000.rdmRecebRemes");

// Wraps the number in an OleDate, so the variant carries a date type and not a plain double.
QVariant date(double days)
{
    return QVariant::fromValue(protocol::OleDate{days});
}

// Runs a program to its end and succeeds only on a normal exit with code 0. A program that cannot
// start, crashes, or is still running after 600000 ms (ten minutes) gives false. The output,
// standard error included, is written on success too, so a caller that passes its error string
// must look at the return value and not at whether the text is empty.
bool run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    const bool done = p.waitForFinished(600000);
    *output = QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// CPU seconds (user and system) and resident KiB of a process.
struct Usage
{
    double cpu = 0;
    qint64 rssKiB = 0;
};

// Reads one process's figures from /proc. A process that has already gone leaves the zeros in
// place, so callers can sum over a list of pids that is slightly out of date.
Usage usageOf(qint64 pid, bool withReaped = false)
{
    Usage u;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // The command name sits in parentheses and may itself hold spaces or a closing
        // parenthesis, so splitting starts after the last one. Index 0 is then the process state,
        // the third field of the stat line, which makes the parent pid index 1 and the user and
        // system times indexes 11 and 12.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 15) {
            qint64 ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
            // Indexes 13 and 14 are the user and system times of children that have ended and been
            // waited for; running children are not in them.
            if (withReaped)
                ticks += fields.at(13).toLongLong() + fields.at(14).toLongLong();
            // Clock ticks become seconds: at 100 ticks per second, 250 ticks give 2.5.
            u.cpu = double(ticks) / double(sysconf(_SC_CLK_TCK));
        }
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                u.rssKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return u;
}

// The postmaster and every process it started (they come and go with the
// connections; what left before the last look is not counted).
QList<qint64> clusterProcesses(qint64 postmaster)
{
    // Finds direct children only, by comparing each process's parent pid with the postmaster's.
    // The postmaster itself is put in first, because its own parent is a different process and the
    // scan would not match it.
    QList<qint64> pids{postmaster};
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the directory listing and this open; it is then simply left
        // out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        if (text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong() == postmaster)
            pids << pid;
    }
    return pids;
}

struct Kind
{
    std::vector<double> ms;
};

// What one client thread gathered. Each thread writes to its own instance without a lock, and main
// reads them only after joining the threads.
struct Outcome
{
    QMap<QString, std::vector<double>> ms;   // by call kind
    QMap<QString, qint64> errors;            // by code (or answer)
    qint64 invoices = 0;                     // sent in receipts
};

struct Pair
{
    QString from, to;
};
// Clerks walk this list in turn, each starting at its own index, so clerks 0, 1 and 2 open with
// different pairs and clerk 3 with the same one as clerk 0.
const QList<Pair> pairs{{QStringLiteral("0001"), QStringLiteral("0002")},
                        {QStringLiteral("0001"), QStringLiteral("0003")},
                        {QStringLiteral("0002"), QStringLiteral("0004")}};

// Turns the first rows of a getNotas list into the invoice packet that GeraEntrada takes. Only the
// branch and the entry number are carried over; the remaining fields of the target layout go out
// as null. A count of 150 against 40 listed rows sends 40.
QByteArray invoicesPacket(const records::Packet &listed, int count)
{
    // A column that is not found stays at -1, and QList::value() answers that index with a null
    // variant instead of failing.
    int branch = -1, entry = -1;
    for (int i = 0; i < listed.fields.size(); ++i) {
        if (listed.fields.at(i).name == QLatin1String("CDFILIAL"))
            branch = i;
        if (listed.fields.at(i).name == QLatin1String("NRLANCTONF"))
            entry = i;
    }
    records::Packet out;
    out.fields = records::layouts::cdsNotasAux().fields;
    for (int r = 0; r < std::min<int>(count, int(listed.rows.size())); ++r) {
        QVariantList row;
        for (const auto &f : out.fields)
            row << (f.name == QLatin1String("CDFILIAL")     ? listed.rows.at(r).value(branch)
                    : f.name == QLatin1String("NRLANCTONF") ? listed.rows.at(r).value(entry)
                                                             : QVariant());
        out.rows << row;
    }
    return records::encodePacket(out);
}

// The body of one client thread: list a pair's invoices, pick some, send them as received, move to
// the next pair. The deadline is tested only between rounds, so a round under way at that moment
// still finishes its calls, and the thread can outlive the deadline. It ends early only if a
// connection cannot be made.
void runClerk(const QList<quint16> &ports, const QString &ticket, int index, int clerks, bool overlap,
              QDeadlineTimer until, Outcome *out)
{
    protocol::ClientOptions options;
    // Spreads clerks evenly over the servers: with four ports, clerk 5 uses the second. A
    // reconnect reuses these options, so a clerk stays with its server throughout the run.
    options.port = ports.at(index % ports.size());
    options.operatorName = QStringLiteral("demo");
    options.ticket = ticket;
    options.callTimeoutMs = 120000;
    protocol::Client client;
    QString code, message;
    if (!client.connectToServer(options, &code, &message)) {
        ++out->errors[QStringLiteral("login ") + code];
        return;
    }
    // Seeded from the index, so each clerk draws its own sequence of counts and the same sequence
    // again in the next run.
    std::mt19937 random(unsigned(index) + 1);
    records::Packet items;
    items.fields = records::layouts::cdsItensAux().fields;
    // GeraEntrada is sent an items packet as well; this one has the fields but no rows, and is
    // encoded once because it does not change.
    const QByteArray noItems = records::encodePacket(items);
    for (int n = index; !until.hasExpired(); ++n) {
        const Pair &pair = pairs.at(n % pairs.size());
        QElapsedTimer clock;
        clock.start();
        const protocol::CallResult listed = client.call(
            object, QStringLiteral("getNotas"),
            {pair.from, pair.to, QStringLiteral("T"), date(45658), date(45777), date(0), date(0), QStringLiteral("T")});
        // Recorded before the answer is checked, so failed calls count in the rate and the
        // percentiles too.
        out->ms[QStringLiteral("getNotas")].push_back(double(clock.nsecsElapsed()) / 1e6);
        records::Packet invoices;
        QString error;
        // The packet is the first element of the answer list. An answer that arrives but cannot be
        // decoded is counted under "packet", a refused call under its own code.
        if (!listed.ok || !records::decodePacket(listed.answer.toList().value(0).toByteArray(), &invoices, &error)) {
            ++out->errors[QStringLiteral("getNotas ") + (listed.ok ? QStringLiteral("packet") : listed.code)];
            // Reconnects only when the connection is really gone. After an error that left it
            // open, the clerk just goes on to the next pair.
            if (!client.isConnected() && !client.connectToServer(options, &code, &message))
                return;
            continue;
        }
        const int count = std::uniform_int_distribution<int>(20, 200)(random);
        if (invoices.rows.isEmpty())
            continue;
        if (overlap) {
            // Neighbours fetched the same list: they overlap, as clerks of one dock do.
            std::shuffle(invoices.rows.begin(), invoices.rows.end(), random);
        } else {
            // Each clerk its own invoices, as clerks of different docks.
            const int entry = [&] {
                // Looks the column up by name, since the packet's own field order decides where it
                // is; if the name is missing, column 0 is used to divide the rows.
                for (int i = 0; i < invoices.fields.size(); ++i) {
                    if (invoices.fields.at(i).name == QLatin1String("NRLANCTONF"))
                        return i;
                }
                return 0;
            }();
            // Divides the list without any coordination between threads: the hash of an entry
            // number modulo the number of clerks names its one owner. With 4 clerks, a hash of 10
            // belongs to clerk 2. The hash must come out the same in each thread, or shares would
            // overlap or leave invoices out.
            invoices.rows.removeIf([&](const QVariantList &row) {
                return int(qHash(row.value(entry).toString()) % uint(clerks)) != index;
            });
            // With many clerks and a short list a share can be empty; the round then ends with no
            // receipt sent.
            if (invoices.rows.isEmpty())
                continue;
        }
        // Restarted so that decoding, shuffling and filtering stay out of the receipt's time.
        // Encoding the invoice packet happens while the arguments are built, so it is included.
        clock.restart();
        const protocol::CallResult receipt = client.call(
            object, QStringLiteral("GeraEntrada"), {invoicesPacket(invoices, count), noItems, pair.to, QStringLiteral("demo")});
        out->ms[QStringLiteral("GeraEntrada")].push_back(double(clock.nsecsElapsed()) / 1e6);
        // Counts invoices sent, whatever the answer was; it is not a count of invoices accepted.
        out->invoices += std::min<qsizetype>(count, invoices.rows.size());
        // One text stands for the result either way: the first answer value if the call went
        // through, else the error code. Both OK and ERRO are taken as regular answers and not
        // counted as errors. Other texts are cut to 60 characters to keep the keys of the error
        // table short.
        const QString outcome = receipt.ok ? receipt.answer.toList().value(0).toString() : receipt.code;
        if (outcome != QLatin1String("OK") && outcome != QLatin1String("ERRO"))
            ++out->errors[QStringLiteral("GeraEntrada ") + outcome.left(60)];
        if (!client.isConnected() && !client.connectToServer(options, &code, &message))
            return;
    }
}

// Takes its own copy because nth_element reorders the values, and the caller asks for two
// percentiles of the same data. No values give 0.
double percentile(std::vector<double> all, double p)
{
    if (all.empty())
        return 0;
    // The index is rounded down and kept inside the range: of 10 values, 0.5 picks index 5, the
    // sixth smallest, and 0.99 picks index 9, the largest.
    const size_t at = std::min(all.size() - 1, size_t(p * double(all.size())));
    std::nth_element(all.begin(), all.begin() + long(at), all.end());
    return all.at(at);
}

// Owns the database cluster, the files and the server processes of the whole program. start()
// comes first and once; each run then goes through freshData(), startServers() and stopServers()
// in that order. The destructor takes down whatever is still running, so main can return at any
// point.
class Site
{
public:
    bool start(int scale, int clients, QString *error)
    {
        // A database connection per client and per server, and room for the
        // data's load: a site sizes max_connections so (docs/deployment.md).
        qputenv("QTR_PG_MAX_CONNECTIONS", QByteArray::number(std::max(200, clients + 64)));
        if (!run(QStringLiteral(QTR_PG_CTL), {QStringLiteral("start"), m_pg.path()}, error))
            return false;
        QMap<QString, QString> info;
        QFile f(QDir(m_pg.path()).filePath(QStringLiteral("conninfo")));
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("no conninfo");
            return false;
        }
        // Lines are key=value, split at the first equals sign so that a value may contain more of
        // them. Lines without a key are passed over.
        for (const QByteArray &line : f.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                info.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
        }
        QFile password(m_files.filePath(QStringLiteral("pg.password")));
        if (!password.open(QIODevice::WriteOnly))
            return false;
        password.write(info.value(QStringLiteral("password")).toUtf8() + '\n');
        // Closing flushes the text to disk, which must happen before the server program is started
        // with this file's name.
        password.close();
        password.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            // Connects to the cluster's postgres database because the one to be used does not
            // exist yet. The braces around this part end the handle's life before
            // removeDatabase(), which Qt requires to be called with no handle to the connection
            // left.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("create"));
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(info.value(QStringLiteral("port")).toInt());
            db.setUserName(QStringLiteral("qtr"));
            db.setPassword(info.value(QStringLiteral("password")));
            db.setDatabaseName(QStringLiteral("postgres"));
            if (!db.open() || !QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE qtr41000"))) {
                *error = db.lastError().text();
                return false;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("create"));
        // These arguments are appended to each server command (init, demo and serve), so all of
        // them work on the same database.
        m_database = {QStringLiteral("--database-driver"), QStringLiteral("postgresql"), QStringLiteral("--database-host"),
                      QStringLiteral("127.0.0.1"), QStringLiteral("--database-port"), info.value(QStringLiteral("port")),
                      QStringLiteral("--database-name"), QStringLiteral("qtr41000"), QStringLiteral("--database-user"),
                      QStringLiteral("qtr"), QStringLiteral("--database-password-file"), password.fileName()};
        // The cluster's datadir file names the directory, and the first line of postmaster.pid in
        // it is the postmaster's process id. databaseUsage() starts from that id.
        QFile pid(QStringLiteral("%1/data/postmaster.pid").arg(QString::fromUtf8([&] {
            QFile d(QDir(m_pg.path()).filePath(QStringLiteral("datadir")));
            return d.open(QIODevice::ReadOnly) ? d.readAll().trimmed() : QByteArray();
        }())));
        if (pid.open(QIODevice::ReadOnly))
            m_postmaster = pid.readLine().trimmed().toLongLong();
        m_scale = scale;
        return run(QStringLiteral(QTR_SERVER_PROGRAM), QStringList{QStringLiteral("init")} + m_database, error);
    }
    ~Site()
    {
        // Servers go before the database they are connected to. Both happen in this body, before
        // the members are destroyed and the temporary directories are deleted with them.
        stopServers();
        QString ignored;
        run(QStringLiteral(QTR_PG_CTL), {QStringLiteral("stop"), m_pg.path()}, &ignored);
    }

    // Reloads the demo data at the scale given to start(), so that receipts confirmed in one run
    // do not change what the next one finds. Call it while no server is running, as main does.
    bool freshData(QString *error)
    {
        return run(QStringLiteral(QTR_SERVER_PROGRAM),
                   QStringList{QStringLiteral("demo"), QStringLiteral("--replace"), QStringLiteral("--scale"),
                               QString::number(m_scale)}
                       + m_database,
                   error);
    }

    // Starts the servers one after another and waits for each to report its port. On failure the
    // servers already up stay in m_servers for the destructor to stop, while the one that failed
    // is killed when its QProcess goes out of scope.
    bool startServers(int count, int clients, QString *error)
    {
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<QProcess>();
            // Count and index together keep the logs of different runs apart: server-4-2.log is
            // the third server of the run with four.
            const QString log = m_files.filePath(QStringLiteral("server-%1-%2.log").arg(count).arg(i));
            p->setStandardErrorFile(log);
            p->start(QStringLiteral(QTR_SERVER_PROGRAM),
                     QStringList{QStringLiteral("serve"), QStringLiteral("--server-port"), QStringLiteral("0"),
                                 QStringLiteral("--server-max-connections"), QString::number(clients + 8),
                                 // Every client comes from loopback here, not from a machine of its own,
                                 // and logs in as the demo operator, where a site's clerks are operators
                                 // of their own.
                                 QStringLiteral("--server-max-unauthenticated"), QString::number(clients + 8),
                                 QStringLiteral("--server-max-unauthenticated-per-address"), QString::number(clients + 8),
                                 QStringLiteral("--server-max-connections-per-operator"), QString::number(clients + 8)}
                         + m_database);
            quint16 port = 0;
            // Port 0 lets the system choose a free port, so the real number is known only from the
            // log. The file is read again every 50 ms, up to 200 times, about ten seconds. Until
            // the line appears the match is empty, converts to 0 and keeps the loop going.
            for (int wait = 0; wait < 200 && port == 0; ++wait) {
                QThread::msleep(50);
                QFile f(log);
                if (f.open(QIODevice::ReadOnly))
                    port = quint16(listening.match(QString::fromLocal8Bit(f.readAll())).captured(1).toUInt());
            }
            if (port == 0) {
                *error = QStringLiteral("a server did not start (%1)").arg(log);
                return false;
            }
            ports << port;
            m_servers.push_back(std::move(p));
        }
        return true;
    }
    void stopServers()
    {
        for (auto &p : m_servers) {
            // Asks the process to end and allows it 30 seconds. One that is still running after
            // that is killed when clear() destroys its QProcess.
            p->terminate();
            p->waitForFinished(30000);
        }
        m_servers.clear();
        ports.clear();
    }

    // Sums over live processes, so it has to be called before stopServers(), which empties the
    // list.
    Usage serverUsage() const
    {
        Usage all;
        for (const auto &p : m_servers) {
            const Usage u = usageOf(p->processId());
            all.cpu += u.cpu;
            all.rssKiB += u.rssKiB;
        }
        return all;
    }
    // With the connections' processes that ended (reaped by the postmaster).
    Usage databaseUsage() const
    {
        Usage all;
        for (qint64 pid : clusterProcesses(m_postmaster)) {
            // Only the postmaster's reaped children are added in. A connection's process is
            // counted directly while it lives, and through the postmaster once it has ended, so
            // its time is not counted twice.
            const Usage u = usageOf(pid, pid == m_postmaster);
            all.cpu += u.cpu;
            all.rssKiB += u.rssKiB;
        }
        return all;
    }

    // One port per running server, in starting order; empty between runs.
    QList<quint16> ports;

private:
    QTemporaryDir m_pg;
    QTemporaryDir m_files;
    QStringList m_database;
    qint64 m_postmaster = 0;
    int m_scale = 1;
    std::vector<std::unique_ptr<QProcess>> m_servers;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("clients"), QStringLiteral("clients at once"), QStringLiteral("n"), QStringLiteral("64")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("how long each run calls"), QStringLiteral("s"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("scale"), QStringLiteral("demo data scale"), QStringLiteral("k"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("servers"), QStringLiteral("server counts, one run each"), QStringLiteral("list"), QStringLiteral("1,2,4")});
    parser.addOption({QStringLiteral("overlap"), QStringLiteral("every clerk confirms from the whole list (the same invoices "
                                                                "as the others), not from a share of its own")});
    parser.addHelpOption();
    parser.process(app);
    const bool overlap = parser.isSet(QStringLiteral("overlap"));
    const int clients = parser.value(QStringLiteral("clients")).toInt();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const int scale = parser.value(QStringLiteral("scale")).toInt();
    // toInt() gives 0 for text that is not a number, so such input is refused here as well.
    if (clients < 1 || seconds < 1 || scale < 1) {
        std::fprintf(stderr, "capacity_load: --clients, --seconds and --scale must be positive\n");
        return 1;
    }

    Site site;
    QString error;
    if (!site.start(scale, clients, &error)) {
        std::fprintf(stderr, "capacity_load: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("capacity_load: %d clients for %d s per run on loopback, one PostgreSQL, demo scale %d; "
                "getNotas of a pair, then GeraEntrada of 20 to 200 of %s\n",
                clients, seconds, scale, overlap ? "its invoices (all clerks the same)" : "the clerk's share of its invoices");
    // Holds the rate of the first run and stays fixed after it. The order of --servers therefore
    // decides what the others are compared with: 2,1 would measure against two servers.
    double anchor = 0;
    qint64 totalErrors = 0;
    for (const QString &text : parser.value(QStringLiteral("servers")).split(u',')) {
        const int servers = text.toInt();
        if (servers < 1)
            continue;
        // Data is loaded before the servers start, and a failed load keeps them from starting at
        // all.
        if (!site.freshData(&error) || !site.startServers(servers, clients, &error)) {
            std::fprintf(stderr, "capacity_load: %s\n", qPrintable(error));
            return 1;
        }
        // One login by secret, as a clerk's client makes it; the ticket for every connection.
        QString ticket;
        {
            // The ticket comes from the first server, and runClerk() then presents it at all of
            // the ports.
            protocol::ClientOptions login;
            login.port = site.ports.first();
            login.operatorName = QStringLiteral("demo");
            login.secret = QStringLiteral("demo");
            protocol::Client client;
            QString code, message;
            if (!client.connectToServer(login, &code, &message) || client.sessionTicket().isEmpty()) {
                std::fprintf(stderr, "capacity_load: no ticket: %s %s\n", qPrintable(code), qPrintable(message));
                return 1;
            }
            ticket = client.sessionTicket();
        }
        const Usage serversBefore = site.serverUsage(), dbBefore = site.databaseUsage();
        // Sized in full before the threads start, since each keeps a pointer to its element and a
        // later growth would move them.
        std::vector<Outcome> outcomes(static_cast<size_t>(clients));
        std::vector<std::thread> threads;
        const QDeadlineTimer until(qint64(seconds) * 1000);
        const QList<quint16> ports = site.ports;
        for (int i = 0; i < clients; ++i)
            threads.emplace_back(runClerk, ports, ticket, i, clients, overlap, until, &outcomes[size_t(i)]);
        qint64 serverPeak = 0, dbPeak = 0;
        Usage serversAfter, dbAfter;
        while (!until.hasExpired()) {
            QThread::msleep(500);
            // Kept on every pass because the processes are gone once they are stopped: the last
            // sample before the deadline serves as the end figure for CPU. Work that servers do
            // after that sample is not in it.
            serversAfter = site.serverUsage();
            serverPeak = std::max(serverPeak, serversAfter.rssKiB);
            dbPeak = std::max(dbPeak, site.databaseUsage().rssKiB);
        }
        // Clerks may still be inside a call after the deadline, so the servers have to stay up
        // until all threads are joined.
        for (auto &t : threads)
            t.join();
        site.stopServers();
        QThread::msleep(1000);   // the connections' processes end and are reaped
        // Stopping the servers closed their database connections. Their processes' CPU time now
        // shows in the postmaster's reaped total, where the calls that ran past the deadline are
        // included too.
        dbAfter = site.databaseUsage();

        QMap<QString, std::vector<double>> byKind;
        QMap<QString, qint64> errors;
        qint64 invoices = 0;
        for (const Outcome &o : outcomes) {
            for (auto it = o.ms.begin(); it != o.ms.end(); ++it)
                byKind[it.key()].insert(byKind[it.key()].end(), it.value().begin(), it.value().end());
            for (auto it = o.errors.begin(); it != o.errors.end(); ++it)
                errors[it.key()] += it.value();
            invoices += o.invoices;
        }
        size_t calls = 0;
        for (const auto &v : byKind)
            calls += v.size();
        // Divides by the requested seconds, not by the time that really passed, though calls
        // finishing after the deadline are counted.
        const double rate = double(calls) / seconds;
        if (anchor == 0)
            anchor = rate;
        std::printf("\n%d server%s: %.0f calls/s (%.2fx the first run, the anchor), %lld invoices sent in receipts\n",
                    servers, servers == 1 ? "" : "s", rate, rate / anchor, static_cast<long long>(invoices));
        for (auto it = byKind.begin(); it != byKind.end(); ++it)
            std::printf("  %-12s %7zu calls, p50 %7.1f ms, p99 %7.1f ms\n", qPrintable(it.key()), it.value().size(),
                        percentile(it.value(), 0.5), percentile(it.value(), 0.99));
        qint64 errorCount = 0;
        for (auto it = errors.begin(); it != errors.end(); ++it) {
            std::printf("  error %s: %lld\n", qPrintable(it.key()), static_cast<long long>(it.value()));
            errorCount += it.value();
        }
        if (errorCount == 0)
            std::printf("  errors: none\n");
        totalErrors += errorCount;
        // CPU can exceed one core: 45 CPU seconds in a 30 second run print as 150%.
        std::printf("  servers: CPU %.1f s (%.0f%% of one core), resident peak %lld MiB together\n",
                    serversAfter.cpu - serversBefore.cpu, 100.0 * (serversAfter.cpu - serversBefore.cpu) / seconds,
                    static_cast<long long>(serverPeak / 1024));
        std::printf("  database: CPU %.1f s (%.0f%% of one core; its connections' processes), resident %lld MiB "
                    "(shared buffers counted per process)\n",
                    dbAfter.cpu - dbBefore.cpu, 100.0 * (dbAfter.cpu - dbBefore.cpu) / seconds,
                    static_cast<long long>(dbPeak / 1024));
        std::fflush(stdout);
    }
    // Exit code 3 means the runs completed but some calls failed; 1 is kept for arguments and
    // setup.
    return totalErrors == 0 ? 0 : 3;
}
