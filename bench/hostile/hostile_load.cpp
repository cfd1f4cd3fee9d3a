// hostile_load: many clients at once on loopback, each calling getNotas
// (three filters) and GeraEntrada (invoices already received, so the data
// stays as it is) in turns for a bounded time. Prints the errors, the
// latency percentiles and the server's peak memory beside its idle memory.
//
//   hostile_load [--clients N] [--seconds S] [--scale K]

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
    records::Packet invoices;
    invoices.fields = records::layouts::cdsNotasAux().fields;
    QVariantList row;
    for (const auto &f : invoices.fields)
        row << (f.name == QLatin1String("CDFILIAL") ? QVariant(QStringLiteral("0001"))
                : f.name == QLatin1String("NRLANCTONF") ? QVariant(QStringLiteral("100001"))
                                                         : QVariant());
    invoices.rows << row;
    records::Packet items;
    items.fields = records::layouts::cdsItensAux().fields;
    return {records::encodePacket(invoices), records::encodePacket(items), QStringLiteral("0002"),
            QStringLiteral("demo")};
}

struct Outcome
{
    std::vector<double> ms;
    qint64 errors = 0;
    QString firstError;
};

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
        ++out->errors;
        out->firstError = code + u' ' + message;
        return;
    }
    const QList<QVariantList> calls{
        {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), date(45658), date(45777), date(0), date(0),
         QStringLiteral("T")},
        {QStringLiteral("0001"), QStringLiteral("0003"), QStringLiteral("51"), date(45658), date(45688), date(0), date(0),
         QStringLiteral("T")},
        {QStringLiteral("0002"), QStringLiteral("0004"), QStringLiteral("51,53"), date(45658), date(45777), date(45600),
         date(45777), QString()},
        receiptArguments(),
    };
    for (int n = index; !until.hasExpired(); ++n) {
        const int which = n % int(calls.size());
        QElapsedTimer clock;
        clock.start();
        const protocol::CallResult r = client.call(
            object, which == 3 ? QStringLiteral("GeraEntrada") : QStringLiteral("getNotas"), calls.at(which));
        out->ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        const bool good = r.ok && (which != 3 || r.answer.toList().value(0).toString() == QLatin1String("OK"));
        if (!good) {
            ++out->errors;
            if (out->firstError.isEmpty())
                out->firstError = r.ok ? r.answer.toList().value(0).toString() : r.code + u' ' + r.message;
            if (!client.isConnected() && !client.connectToServer(options, &code, &message))
                return;
        }
    }
}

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
    parser.addHelpOption();
    parser.process(app);
    const int clients = parser.value(QStringLiteral("clients")).toInt();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const int scale = parser.value(QStringLiteral("scale")).toInt();

    ServerProcess server;
    QString error;
    if (!server.start(scale, {QStringLiteral("--server-max-connections"), QString::number(std::max(64, clients))}, &error)) {
        std::fprintf(stderr, "hostile_load: %s\n", qPrintable(error));
        return 1;
    }
    QThread::msleep(500);
    const qint64 idle = server.residentKiB();
    server.resetPeak();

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
    peak = std::max(peak, server.peakKiB());

    std::vector<double> all;
    qint64 errors = 0;
    QString firstError;
    for (const Outcome &o : outcomes) {
        all.insert(all.end(), o.ms.begin(), o.ms.end());
        errors += o.errors;
        if (firstError.isEmpty())
            firstError = o.firstError;
    }
    const size_t calls = all.size();
    const double p50 = percentile(all, 0.50), p99 = percentile(all, 0.99);
    std::printf("hostile_load: %d clients for %d s on loopback, demo scale %d, SQLite; getNotas x3 and GeraEntrada in turns\n",
                clients, seconds, scale);
    std::printf("  calls %zu (%.0f/s), errors %lld%s%s\n", calls, double(calls) / seconds, static_cast<long long>(errors),
                firstError.isEmpty() ? "" : ", first: ", qPrintable(firstError.left(200)));
    std::printf("  latency p50 %.1f ms, p99 %.1f ms\n", p50, p99);
    std::printf("  server resident idle (anchor) %s, peak under load %s (+%s)\n", qPrintable(mebibytes(idle)),
                qPrintable(mebibytes(peak)), qPrintable(mebibytes(peak - idle)));
    return errors == 0 ? 0 : 3;
}
