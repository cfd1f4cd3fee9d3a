// Measures the transit list (getTransito's work in the server: the read,
// the ages, the totals, the answer's packets and its message body) over N pending invoices of a
// few items each, beside the anchor: a plain read of the same invoices'
// columns through Qt SQL, without the item counts, the rights or the totals.
// Usage:
//   bench_transit [--pg-conninfo FILE] [--invoices 100000] [--items 3] [--runs 5]

#include "benchreport.h"
#include "benchdatabase.h"

#include "server/demodata.h"
#include "server/operatorstore.h"
#include "server/transitlist.h"

#include "protocol/message.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

using namespace server;



} // namespace

// Each run takes three samples over one open connection: the plain read, the transit list, and the
// list with its encoded answer. The first failed step or check ends the program with 1, so the
// medians are printed only when every run passed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Turns off the info messages of the qtr categories, which would otherwise mix with the
    // figures.
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("pg-conninfo"), QStringLiteral("run on the PostgreSQL cluster of this conninfo file instead of SQLite"),
         QStringLiteral("file")},
        {QStringLiteral("invoices"), QStringLiteral("pending invoices"), QStringLiteral("n"), QStringLiteral("100000")},
        {QStringLiteral("items"), QStringLiteral("items per invoice"), QStringLiteral("n"), QStringLiteral("3")},
        {QStringLiteral("runs"), QStringLiteral("repetitions"), QStringLiteral("n"), QStringLiteral("5")},
    });
    parser.process(app);
    const QString conninfo = parser.value(QStringLiteral("pg-conninfo"));
    const bool postgres = !conninfo.isEmpty();
    // toInt gives 0 for text that is not a number, so "--invoices abc" runs with one invoice
    // instead of none. The same floor on runs ensures that each median has at least one sample.
    const int invoices = std::max(1, parser.value(QStringLiteral("invoices")).toInt());
    const int items = std::max(1, parser.value(QStringLiteral("items")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    BenchDatabase db;
    QString error;
    if (!db.create(postgres, conninfo, &error)) {
        print(error);
        return 1;
    }
    DemoOptions options;
    options.uniformInvoices = invoices;
    options.itemsPerInvoice = items;
    DemoSummary summary;
    QElapsedTimer load;
    load.start();
    // The operator made here has the name that readTransit is given below, so the two must stay
    // equal. The load timer is already running, so the printed time also covers opening the
    // connection and creating the operator.
    auto c = db.loadDemo(options, QStringLiteral("bench"), QStringLiteral("bench-secret"), &error, &summary);
    if (!c) {
        print(error);
        return 1;
    }
    // Newly filled PostgreSQL tables may have no planner statistics until autovacuum reaches them.
    // Gathering them before the first run keeps query plans from changing between samples.
    if (postgres) {
        QSqlQuery analyze(c->db());
        analyze.exec(QStringLiteral("ANALYZE"));
    }
    print(QStringLiteral("%1: %2 pending invoices, %3 items, loaded in %4 s")
              .arg(postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"))
              .arg(summary.invoices).arg(summary.items).arg(double(load.elapsed()) / 1000.0, 0, 'f', 1));

    // A fixed day, not the current one, so that the ages come out the same whenever the bench is
    // run.
    const QDate today(2025, 6, 30);
    QList<double> anchor, list, answer;
    qint64 rows = 0, bodyBytes = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        QSqlQuery q(c->db());
        // Must be set before exec; it lets the driver drop rows already passed instead of caching
        // the whole result.
        q.setForwardOnly(true);
        // A row whose IDRECEBIDA is null is left out too, since SQL does not count a comparison
        // with null as true. The number of rows found here is what the transit list is checked
        // against below.
        if (!q.exec(QStringLiteral("SELECT CDFILIAL, CDFILIRECE, NRLANCTONF, NRNOTAFISC, CDSERIE, DTENTRSAID, VRNOTAFISC"
                                   " FROM NOTATRANSF WHERE IDRECEBIDA <> 'S'"))) {
            print(describe(q.lastError()));
            return 1;
        }
        qint64 sum = 0;
        rows = 0;
        while (q.next()) {
            // The bound 7 must match the columns selected above. Turning each value into a string
            // makes the anchor pay for fetching and converting it, not just for stepping over
            // rows.
            for (int i = 0; i < 7; ++i)
                sum += q.value(i).toString().size();
            ++rows;
        }
        anchor << double(clock.nsecsElapsed()) / 1e6;
        Q_UNUSED(sum);

        TransitList transit;
        clock.restart();
        if (!readTransit(*c, QStringLiteral("bench"), {}, {}, today, &transit, &error)) {
            print(error);
            return 1;
        }
        list << double(clock.nsecsElapsed()) / 1e6;
        // The clock is not restarted here, so an answer sample includes the list sample: 400 ms
        // for the list and 60 ms for encoding are recorded as 460.
        const QVariantList values = transitAnswer(transit);
        QByteArray body;
        if (!protocol::encodeMessage(protocol::Message::result(1, values, {}), &body, &error)) {
            print(error);
            return 1;
        }
        answer << double(clock.nsecsElapsed()) / 1e6;
        bodyBytes = body.size();
        // Untimed: the client must be able to read it, whatever its size.
        protocol::Message received;
        protocol::DecodeFailure failure;
        // The decoded answer goes into the same transit object, so both count checks look at what
        // came back from the message. The order matters: received is converted only once
        // decodeMessage has succeeded.
        if (!protocol::decodeMessage(body, &received, &failure) || !transitFromAnswer(received.answer, &transit, &error)
            || transit.invoices.size() != rows) {
            print(QStringLiteral("the answer cannot be read back: %1%2").arg(failure.message, error));
            return 1;
        }
        // The total is carried apart from the invoice rows, so it is compared on its own; a
        // mismatch would mean the timings cover different sets of invoices.
        if (transit.total.invoices != rows) {
            print(QStringLiteral("the list holds %1 invoices, the plain read %2").arg(transit.total.invoices).arg(rows));
            return 1;
        }
    }
    // The floor of 0.001 ms keeps the ratio from dividing by zero; medians of 300 and 120 ms print
    // as 2.50x. The row count and body size are those of the last run, and the KiB figure is cut
    // to a whole number, so 2047 bytes show as 1.
    print(
        QStringLiteral("transit list of %1 invoices: median %2 ms (with the answer encoded %3 ms); anchor, plain read "
                       "of the same invoices: median %4 ms; list / plain read = %5x; answer body %6 KiB")
            .arg(rows)
            .arg(median(list), 0, 'f', 1)
            .arg(median(answer), 0, 'f', 1)
            .arg(median(anchor), 0, 'f', 1)
            .arg(median(list) / std::max(0.001, median(anchor)), 0, 'f', 2)
            .arg(bodyBytes / 1024));
    return 0;
}
