// Measures GeraEntradaConferida beside GeraEntrada in the same run, on
// SQLite and on PostgreSQL: a data set of 3 x N invoices of 20 items (from
// branch 0001 to 0002); GeraEntrada of the first N in one call, then the
// counted receipt of the next N with a discrepancy line on one item in ten
// (short, damaged and over in turn), then GeraEntrada of the last N; the
// anchor is the mean of the two plain calls, so the growth of the tables
// between the calls weighs on both sides alike. Target: counted / plain at
// most 1.1. With --rounds R the three calls are made R times over on a data
// set of 3 x R x N invoices, each round printed, then the median of the
// rounds' ratios (a machine shared with other work slows single calls by
// half at times). Usage:
//   bench_counting [--sqlite] [--pg-conninfo FILE | --pg-start DIR] [--invoices 1000] [--rounds 1]

#include "benchreport.h"
#include "benchdatabase.h"
#include "benchpackets.h"

#include "server/demodata.h"
#include "server/getnotas.h"
#include "server/getnotasquery.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"

#include "protocol/value.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <cstdio>

namespace {

using namespace server;



// One line on every tenth item of `entries`: one thousandth short, damaged
// or over in turn.
QByteArray linesOf(const records::Packet &items, const QSet<QString> &entries, int *count)
{
    records::Packet lines;
    lines.fields = records::layouts::cdsDivergencia().fields;
    // Positions are looked up by name in the item packet, because its rows are plain value lists
    // without names.
    const int branch = columnOf(items, QStringLiteral("CDFILIAL")), entry = columnOf(items, QStringLiteral("NRLANCTONF")),
              sequence = columnOf(items, QStringLiteral("NRSEQITPROD"));
    const QString reasons[] = {QStringLiteral("F"), QStringLiteral("A"), QStringLiteral("S")};
    int seen = 0;
    for (const QVariantList &row : items.rows) {
        // The order of the two tests matters: seen advances only for rows of the wanted entries,
        // so the 1st, 11th, 21st of those get a line wherever they stand in the packet. 20,000
        // matching items give 2,000 lines.
        if (!entries.contains(row.value(entry).toString()) || seen++ % 10 != 0)
            continue;
        lines.rows << QVariantList{row.value(branch), row.value(entry), row.value(sequence), reasons[lines.rows.size() % 3],
                                   0.001, QStringLiteral("bench")};
    }
    *count = int(lines.rows.size());
    return records::encodePacket(lines);
}

// Runs the whole measurement on one backend: load the data, fetch the invoices and items as
// packets through the server's own query, then feed slices of them to the receipt generator.
// Returns false after printing the reason as soon as a step fails, leaving the remaining rounds
// undone.
bool bench(bool postgres, const QString &conninfo, int invoices, int rounds)
{
    const QString backend = postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
    BenchDatabase db;
    QString error;
    if (!db.create(postgres, conninfo, &error)) {
        print(QStringLiteral("%1: cannot create the database: %2").arg(backend, error));
        return false;
    }
    DemoOptions options;
    options.outcomeInvoices = false;
    // Every timed call needs invoices of its own, since a receipt is made from them: 1,000
    // invoices and 2 rounds take 6,000, cut into slices 0 to 5.
    options.uniformInvoices = 3 * invoices * rounds;
    options.itemsPerInvoice = 20;
    auto c = db.loadDemo(options, QStringLiteral("bench"), QStringLiteral("bench"), &error);
    if (!c) {
        print(error);
        return false;
    }
    InvoiceFilter filter;
    Refusal refusal;
    // The period covers the whole of 2025, and the filter below goes from branch 0001 to 0002, the
    // branch that later receives the goods.
    const QVariant from = QVariant::fromValue(protocol::OleDate{oleFromDate(QDate(2025, 1, 1))});
    const QVariant to = QVariant::fromValue(protocol::OleDate{oleFromDate(QDate(2025, 12, 31))});
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    parseGetNotasArguments({QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), from, to, none, none,
                            QStringLiteral("T")},
                           &filter, &refusal);
    // The deadline of one hour (in milliseconds) starts here and is shared by the fetch and all
    // the rounds on this backend, not renewed for each call.
    const protocol::CallContext context(QStringLiteral("bench"), QDeadlineTimer(3600000), nullptr);
    QByteArray invoiceBytes, itemBytes;
    records::Packet invoicePacket, itemPacket;
    // The tests run left to right, so the packets are decoded only once the query has filled their
    // bytes. Either the refusal or the decoding error explains a failure, hence both are printed.
    if (!runGetNotas(*c, filter, context, &invoiceBytes, &itemBytes, &refusal)
        || !records::decodePacket(invoiceBytes, &invoicePacket, &error)
        || !records::decodePacket(itemBytes, &itemPacket, &error)) {
        print(refusal.message + error);
        return false;
    }
    const int entryColumn = columnOf(invoicePacket, QStringLiteral("NRLANCTONF"));
    // Gives the entry numbers of the k-th group of invoices: with 1,000 per call, k = 2 takes rows
    // 2000 to 2999. The products are computed in qsizetype to stay clear of int overflow, and the
    // size check leaves a group short or empty if the packet has fewer rows.
    auto slice = [&](int k) {
        QSet<QString> entries;
        for (qsizetype i = qsizetype(k) * invoices; i < qsizetype(k + 1) * invoices && i < invoicePacket.rows.size(); ++i)
            entries.insert(invoicePacket.rows.at(i).value(entryColumn).toString());
        return entries;
    };
    OperatorStore operators(*c);
    ReceiptGenerator generator(*c, operators, QDate::currentDate());
    QList<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double ms[3] = {};
        int lineCount = 0;
        for (int k = 0; k < 3; ++k) {
            // Rounds do not overlap: round 0 takes slices 0, 1 and 2, round 1 takes 3, 4 and 5.
            const QSet<QString> entries = slice(3 * round + k);
            const QByteArray invoiceRows = outbound(invoicePacket, records::layouts::cdsNotasAux(), entries);
            const QByteArray itemRows = outbound(itemPacket, records::layouts::cdsItensAux(), entries);
            // Only the middle call is a counted one. Like the two packets above, the lines are
            // built before the clock starts, so preparing the input is not measured.
            const QByteArray lines = k == 1 ? linesOf(itemPacket, entries, &lineCount) : QByteArray();
            QElapsedTimer clock;
            clock.start();
            const ReceiptAnswer answer =
                k == 1 ? generator.runCounted(invoiceRows, itemRows, lines, QStringLiteral("0002"),
                                              QStringLiteral("bench"), context)
                       : generator.run(invoiceRows, itemRows, QStringLiteral("0002"), QStringLiteral("bench"), context);
            ms[k] = double(clock.nsecsElapsed()) / 1e6;
            // Any answer text other than OK stops the benchmark, as the time of a receipt that was
            // not made would spoil the ratio.
            if (answer.text != QLatin1String("OK")) {
                print(QStringLiteral("%1: receipt failed: %2").arg(backend, answer.text));
                return false;
            }
        }
        // Plain calls of 900 and 1,100 ms give an anchor of 1,000 ms; a counted call of 1,050 ms
        // between them is then 1.05x, which meets the target.
        const double anchor = (ms[0] + ms[2]) / 2;
        const double ratio = ms[1] / anchor;
        ratios << ratio;
        print(QStringLiteral(
                  "%1  GeraEntradaConferida  %2 invoices + %3 items, %4 lines  %5 ms;  anchor, GeraEntrada of as many"
                  " before and after: %6 / %7 ms;  counted / plain = %8x  (target 1.1: %9)")
                  .arg(backend)
                  .arg(invoices)
                  .arg(invoices * 20)
                  .arg(lineCount)
                  .arg(ms[1], 0, 'f', 0)
                  .arg(ms[0], 0, 'f', 0)
                  .arg(ms[2], 0, 'f', 0)
                  .arg(ratio, 0, 'f', 2)
                  .arg(ratio <= 1.1 ? QStringLiteral("met") : QStringLiteral("missed")));
    }
    if (rounds > 1) {
        // Sorting is needed for the median and loses nothing, as each round has already been
        // printed. An even count takes the mean of the middle two: 1.02, 1.05, 1.07 and 1.20 give
        // 1.06.
        std::sort(ratios.begin(), ratios.end());
        const double median = ratios.size() % 2 ? ratios.at(ratios.size() / 2)
                                                : (ratios.at(ratios.size() / 2 - 1) + ratios.at(ratios.size() / 2)) / 2;
        print(QStringLiteral("%1  GeraEntradaConferida  median of %2 rounds: counted / plain = %3x  (target 1.1: %4)")
                  .arg(backend)
                  .arg(rounds)
                  .arg(median, 0, 'f', 2)
                  .arg(median <= 1.1 ? QStringLiteral("met") : QStringLiteral("missed")));
    }
    // A missed target is only reported in the text; it does not count as a failure.
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("sqlite"), QStringLiteral("run on SQLite (the default without a PostgreSQL option)")},
        {QStringLiteral("pg-conninfo"), QStringLiteral("run on the PostgreSQL cluster of this conninfo file"),
         QStringLiteral("file")},
        {QStringLiteral("pg-start"), QStringLiteral("start a throw-away cluster in DIR with tests/pg/pg-ctl.sh"),
         QStringLiteral("dir")},
        {QStringLiteral("invoices"), QStringLiteral("invoices of each call (20 items each)"), QStringLiteral("n"),
         QStringLiteral("1000")},
        {QStringLiteral("rounds"), QStringLiteral("times the three calls are made, each on invoices of its own"),
         QStringLiteral("n"), QStringLiteral("1")},
    });
    // Ends the program itself on --help or an unknown option, which is why it comes before a
    // cluster is started.
    parser.process(app);
    QString conninfo = parser.value(QStringLiteral("pg-conninfo"));
    const QString startDir = parser.value(QStringLiteral("pg-start"));
    const QString pgCtl = QStringLiteral(QTR_SOURCE_DIR "/tests/pg/pg-ctl.sh");
    if (!startDir.isEmpty()) {
        // Waits for the script to finish; a script that cannot be started or crashes also gives a
        // value other than 0.
        if (QProcess::execute(pgCtl, {QStringLiteral("start"), startDir}) != 0) {
            print(QStringLiteral("cannot start PostgreSQL with %1").arg(pgCtl));
            return 1;
        }
        // The started cluster takes precedence over a file given with --pg-conninfo.
        conninfo = startDir + QStringLiteral("/conninfo");
    }
    // SQLite runs when asked for or when there is no PostgreSQL to use. A PostgreSQL option alone
    // therefore skips it, and --sqlite together with one runs both, SQLite first.
    const bool sqlite = parser.isSet(QStringLiteral("sqlite")) || conninfo.isEmpty();
    const int invoices = std::max(1, parser.value(QStringLiteral("invoices")).toInt());
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    bool ok = true;
    for (bool postgres : {false, true}) {
        if ((postgres && conninfo.isEmpty()) || (!postgres && !sqlite))
            continue;
        // bench stands left of the && so that PostgreSQL is still measured after SQLite has
        // failed, while ok keeps the earlier failure.
        ok = bench(postgres, conninfo, invoices, rounds) && ok;
    }
    // Reached even when bench failed, because it returns false instead of leaving the program;
    // otherwise the cluster started above would keep running.
    if (!startDir.isEmpty())
        QProcess::execute(pgCtl, {QStringLiteral("stop"), startDir});
    return ok ? 0 : 1;
}
