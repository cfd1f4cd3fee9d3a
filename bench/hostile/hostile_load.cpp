// hostile_load: many clients at once on loopback, each calling getNotas
// (three filters) and GeraEntrada (invoices already received, so the data
// stays as it is) in turns for a bounded time, on SQLite or PostgreSQL.
// Prints the calls, the errors by kind, the latency percentiles per method
// and the server's memory: idle (the anchor), peak under load, and a while
// after the load has ended.
//
//   hostile_load [--clients N] [--seconds S] [--scale K] [--settle S]
//                [--postgres CONNINFO_FILE] [--check]
//
// --check: exit 3 unless there were no errors and the memory after the
// load is within twice the idle figure plus 50 MiB.

#include "serverprocess.h"

#include "protocol/client.h"
#include "protocol/value.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

const QString object = QStringLiteral("qtr41000.rdmRecebRemes");

QVariant date(double days)
{
    return QVariant::fromValue(protocol::OleDate{days});
}

// The demo invoice 100001, 0001 -> 0002, received once and then found received.
QVariantList receiptArguments()
{
    // Only the two key fields are filled and the rest are null, laid out by the field list itself,
    // so the row stays aligned if the layout gains a field.
    records::Packet invoices;
    invoices.fields = records::layouts::cdsNotasAux().fields;
    QVariantList row;
    for (const auto &f : invoices.fields)
        row << (f.name == QLatin1String("CDFILIAL") ? QVariant(QStringLiteral("0001"))
                : f.name == QLatin1String("NRLANCTONF") ? QVariant(QStringLiteral("100001"))
                                                         : QVariant());
    invoices.rows << row;
    // An items packet with its fields but no rows: the call expects the argument even when there
    // is nothing to say about items.
    records::Packet items;
    items.fields = records::layouts::cdsItensAux().fields;
    return {records::encodePacket(invoices), records::encodePacket(items), QStringLiteral("0002"),
            QStringLiteral("demo")};
}

// One client thread's results, written by that thread alone and read by main after the join, which
// is why there is no lock.
struct Outcome
{
    std::vector<double> getNotasMs, geraEntradaMs;
    std::map<QString, qint64> errors;     // by kind: the error code, or the receipt's refusal
    QString firstError;

    // Counts each failure under its kind but keeps only the first text, as an example to print. An
    // empty text does not take that place, so a later one can still fill it.
    void failed(const QString &kind, const QString &text)
    {
        ++errors[kind];
        if (firstError.isEmpty())
            firstError = text;
    }
};

// The body of one client thread: log in with the secret, then repeat the four calls until the
// deadline. The deadline is looked at between calls only, so the last call may end after it. A
// client that cannot connect, at the start or again later, records that and stops.
void runClient(quint16 port, int index, QDeadlineTimer until, Outcome *out)
{
    protocol::ClientOptions options;
    options.port = port;
    options.operatorName = QStringLiteral("demo");
    options.secret = QStringLiteral("demo");
    options.callTimeoutMs = 120000;
    protocol::Client client;
    QString code, message;
    if (!client.connectToServer(options, &code, &message)) {
        out->failed(QStringLiteral("connect ") + code, code + u' ' + message);
        return;
    }
    // Position matters: the loop below treats index 3 as GeraEntrada and the others as getNotas. A
    // new filter has to go in with that index adjusted in each place that tests it. The arguments
    // are built once, so encoding is not part of the measured time.
    const QList<QVariantList> calls{
        {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), date(45658), date(45777), date(0), date(0),
         QStringLiteral("T")},
        {QStringLiteral("0001"), QStringLiteral("0003"), QStringLiteral("51"), date(45658), date(45688), date(0), date(0),
         QStringLiteral("T")},
        {QStringLiteral("0002"), QStringLiteral("0004"), QStringLiteral("51,53"), date(45658), date(45777), date(45600),
         date(45777), QString()},
        receiptArguments(),
    };
    // Starting at the client's own index spreads the mix from the first moment: client 6 begins
    // with call 2, client 7 with the receipt.
    for (int n = index; !until.hasExpired(); ++n) {
        const int which = n % int(calls.size());
        QElapsedTimer clock;
        clock.start();
        const protocol::CallResult r = client.call(
            object, which == 3 ? QStringLiteral("GeraEntrada") : QStringLiteral("getNotas"), calls.at(which));
        (which == 3 ? out->geraEntradaMs : out->getNotasMs).push_back(double(clock.nsecsElapsed()) / 1e6);
        // A receipt can be refused inside a call that itself succeeded, so it must also answer OK
        // as its first value. For getNotas a successful call is enough.
        const bool good = r.ok && (which != 3 || r.answer.toList().value(0).toString() == QLatin1String("OK"));
        if (!good) {
            // Reached with a successful call only for a receipt, because that is the only case
            // with a second condition above.
            if (r.ok)
                out->failed(QStringLiteral("GeraEntrada not OK"), r.answer.toList().value(0).toString());
            else
                out->failed(r.code, r.code + u' ' + r.message);
            // An error alone does not end the client; it logs in again only if the connection was
            // lost.
            if (!client.isConnected() && !client.connectToServer(options, &code, &message)) {
                out->failed(QStringLiteral("connect ") + code, code + u' ' + message);
                return;
            }
        }
    }
}

// Works on the caller's vector and leaves it reordered, which saves a copy; callers must not rely
// on the order of the values afterwards. The index is rounded down and capped, so 0.99 of 10
// values is index 9, the largest.
double percentile(std::vector<double> &all, double p)
{
    if (all.empty())
        return 0;
    const size_t at = std::min(all.size() - 1, size_t(p * double(all.size())));
    std::nth_element(all.begin(), all.begin() + long(at), all.end());
    return all.at(at);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("clients"), QStringLiteral("clients at once"), QStringLiteral("n"), QStringLiteral("64")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("how long they call"), QStringLiteral("s"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("scale"), QStringLiteral("demo data scale"), QStringLiteral("k"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("settle"), QStringLiteral("seconds after the load before the memory is read again"),
                      QStringLiteral("s"), QStringLiteral("60")});
    parser.addOption({QStringLiteral("postgres"), QStringLiteral("PostgreSQL instead of SQLite, on the cluster this "
                                                                 "connection file names"),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("check"), QStringLiteral("fail unless no errors and the memory came back")});
    parser.addHelpOption();
    parser.process(app);
    const int clients = parser.value(QStringLiteral("clients")).toInt();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const int scale = parser.value(QStringLiteral("scale")).toInt();
    const int settle = parser.value(QStringLiteral("settle")).toInt();
    const bool postgres = parser.isSet(QStringLiteral("postgres"));

    ServerProcess server;
    QString error;
    // One operator on every connection, and every client from loopback: the
    // caps per operator and per address raised to the clients.
    const QString everyone = QString::number(std::max(1, clients));
    // At least 1 is passed, even when --clients is 0 or not a number.
    const QStringList settings{QStringLiteral("--server-max-connections-per-operator"), everyone,
                               QStringLiteral("--server-max-unauthenticated-per-address"), everyone};
    const bool started = postgres ? server.startOnPostgres(parser.value(QStringLiteral("postgres")), scale, settings, &error)
                                  : server.start(scale, settings, &error);
    if (!started) {
        std::fprintf(stderr, "hostile_load: %s\n", qPrintable(error));
        return 1;
    }
    QThread::msleep(500);
    // Taken after half a second's rest and before any client connects. The peak is reset straight
    // after, so that memory used while starting and loading is not reported as load.
    const qint64 idle = server.residentKiB();
    server.resetPeak();

    // Given its full size first, because the threads hold pointers into it.
    std::vector<Outcome> outcomes(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const QDeadlineTimer until(qint64(seconds) * 1000);
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(runClient, server.port(), i, until, &outcomes[size_t(i)]);
    qint64 peak = 0;
    while (!until.hasExpired()) {
        peak = std::max(peak, server.peakKiB());
        QThread::msleep(200);
    }
    for (auto &t : threads)
        t.join();
    // One more look after the join, since calls can run on past the deadline when the loop above
    // has already stopped.
    peak = std::max(peak, server.peakKiB());
    // Read right after the last call, then again after the settling time: the two figures show how
    // much memory was given back once the load ended. A negative settle time counts as 0.
    const qint64 ended = server.residentKiB();
    QThread::sleep(unsigned(std::max(0, settle)));
    const qint64 after = server.residentKiB();

    std::vector<double> getNotas, geraEntrada;
    std::map<QString, qint64> errors;
    qint64 errorCount = 0;
    QString firstError;
    for (const Outcome &o : outcomes) {
        getNotas.insert(getNotas.end(), o.getNotasMs.begin(), o.getNotasMs.end());
        geraEntrada.insert(geraEntrada.end(), o.geraEntradaMs.begin(), o.geraEntradaMs.end());
        for (const auto &[kind, count] : o.errors) {
            errors[kind] += count;
            errorCount += count;
        }
        // Takes the first text in the order of the clients, which need not be the earliest error
        // in time.
        if (firstError.isEmpty())
            firstError = o.firstError;
    }
    const size_t calls = getNotas.size() + geraEntrada.size();
    QString byKind;
    for (const auto &[kind, count] : errors)
        byKind += QStringLiteral("%1%2 %3").arg(byKind.isEmpty() ? QString() : QStringLiteral(", ")).arg(count).arg(kind);
    // All in KiB: an idle figure of 102400 (100 MiB) gives 204800 + 51200 = 256000, a bound of 250
    // MiB.
    const qint64 bound = 2 * idle + 50 * 1024;
    std::printf("hostile_load: %d clients for %d s on loopback, demo scale %d, %s; getNotas x3 and GeraEntrada in turns\n",
                clients, seconds, scale, postgres ? "PostgreSQL" : "SQLite");
    std::printf("  calls %zu (%.0f/s), errors %lld%s%s%s%s\n", calls, double(calls) / seconds,
                static_cast<long long>(errorCount), byKind.isEmpty() ? "" : " (", qPrintable(byKind),
                byKind.isEmpty() ? "" : ")", firstError.isEmpty() ? "" : qPrintable(QStringLiteral("; first: ") + firstError.left(200)));
    // Goes over pointers so that percentile() reorders the merged vectors in place. The maximum is
    // searched separately and does not depend on their order.
    for (auto [name, all] : {std::pair{"getNotas", &getNotas}, std::pair{"GeraEntrada", &geraEntrada}}) {
        const size_t n = all->size();
        const double p50 = percentile(*all, 0.50), p99 = percentile(*all, 0.99);
        const double most = all->empty() ? 0 : *std::max_element(all->begin(), all->end());
        std::printf("  %-11s %6zu calls, p50 %7.1f ms, p99 %7.1f ms, max %7.1f ms\n", name, n, p50, p99, most);
    }
    std::printf("  server resident idle (anchor) %s, peak under load %s (+%s), at the end %s, %d s after %s\n",
                qPrintable(mebibytes(idle)), qPrintable(mebibytes(peak)), qPrintable(mebibytes(peak - idle)),
                qPrintable(mebibytes(ended)), settle, qPrintable(mebibytes(after)));
    std::printf("  target after: within 2 x idle + 50 MiB = %s: %s\n", qPrintable(mebibytes(bound)),
                after <= bound ? "met" : "NOT met");
    // Without --check the memory target is printed but has no effect on the exit code; errors give
    // 3 either way.
    if (!parser.isSet(QStringLiteral("check")))
        return errorCount == 0 ? 0 : 3;
    return errorCount == 0 && after <= bound ? 0 : 3;
}
