// Measures getCodigosBarras's work in the server for the products of a
// fetched item list (the argument's packet decoded and checked, the codes
// read in chunks, the answer's packet encoded), beside the anchor: a plain
// read of every row of the bar code table through Qt SQL. The demo
// generator's uniform shipments: N invoices of M items over its 2,000
// products, one or two codes each. Usage:
//   bench_barcodes [--pg-conninfo FILE] [--invoices 10000] [--items 20] [--runs 5]

#include "benchreport.h"
#include "benchdatabase.h"

#include "server/barcodelist.h"
#include "server/demodata.h"
#include "server/operatorstore.h"

#include "records/packet.h"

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

// Loads the demo data, collects the item list's products, then times the plain read and the call
// back to back in each run, so a slow spell of the machine tends to touch both. Any failure prints
// its reason and ends with exit code 1; the timings themselves never change the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Turns off the info messages of the qtr categories, so that they neither mix with the report
    // nor cost time inside the clocks.
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("pg-conninfo"),
         QStringLiteral("run on the PostgreSQL cluster of this conninfo file instead of SQLite"),
         QStringLiteral("file")},
        {QStringLiteral("invoices"), QStringLiteral("invoices"), QStringLiteral("n"), QStringLiteral("10000")},
        {QStringLiteral("items"), QStringLiteral("items per invoice"), QStringLiteral("n"), QStringLiteral("20")},
        {QStringLiteral("runs"), QStringLiteral("repetitions"), QStringLiteral("n"), QStringLiteral("5")},
    });
    parser.process(app);
    const QString conninfo = parser.value(QStringLiteral("pg-conninfo"));
    const bool postgres = !conninfo.isEmpty();
    // toInt gives 0 for text that is not a number, so "--runs abc" means one run, not the default
    // of 5. At least one run also keeps the lists given to median from being empty.
    const int invoices = std::max(1, parser.value(QStringLiteral("invoices")).toInt());
    const int items = std::max(1, parser.value(QStringLiteral("items")).toInt());
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    // Declared before the connection and the operator store that work on it, so it is destroyed
    // after both of them.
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
    auto c = db.loadDemo(options, QStringLiteral("bench"), QStringLiteral("bench-secret"), &error, &summary);
    if (!c) {
        print(error);
        return 1;
    }
    print(QStringLiteral("%1: %2 invoices, %3 items, %4 products, %5 bar codes")
              .arg(postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"))
              .arg(summary.invoices)
              .arg(summary.items)
              .arg(summary.products)
              .arg(summary.barcodes));

    // The products of the item list, each once, as a client sends them.
    records::Packet products;
    records::FieldDef field;
    field.name = QStringLiteral("CDPRODUTO");
    field.kind = records::FieldKind::Text;
    products.fields = {field};
    {
        // The block ends this query before the timed runs start, so no cursor of the setup stays
        // open beside them.
        QSqlQuery q(c->db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT DISTINCT CDPRODUTO FROM ITEMNOTATRANSF"))) {
            print(describe(q.lastError()));
            return 1;
        }
        while (q.next())
            products.rows.append(QVariantList{q.value(0).toString()});
    }
    // Encoded once, outside the clock: building the argument is the client's work, while decoding
    // it is part of the call and is timed in every run.
    const QVariantList arguments{records::encodePacket(products)};

    OperatorStore operators(*c);
    QList<double> anchor, method;
    qint64 anchorRows = 0, answered = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        // Started before the query is made, so the anchor includes executing the statement as well
        // as fetching the rows.
        clock.start();
        QSqlQuery q(c->db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT CDBARRAS, CDPRODUTO FROM CODBARRAS"))) {
            print(describe(q.lastError()));
            return 1;
        }
        qint64 sum = 0;
        anchorRows = 0;
        while (q.next()) {
            // Turning both columns into strings makes the anchor pay for fetching the values, not
            // just for stepping over the rows.
            sum += q.value(0).toString().size() + q.value(1).toString().size();
            ++anchorRows;
        }
        // Nanoseconds to milliseconds: 2,500,000 ns is stored as 2.5.
        anchor << double(clock.nsecsElapsed()) / 1e6;
        Q_UNUSED(sum);

        clock.restart();
        const protocol::Reply reply = barcodesCall(*c, operators, QStringLiteral("bench"), arguments);
        // Read before the answer is decoded below, since that decoding is only a check and belongs
        // to the client's side.
        method << double(clock.nsecsElapsed()) / 1e6;
        records::Packet answer;
        // The answer is a list whose first element is the packet. A refused reply is not decoded
        // at all, and its message is printed instead.
        if (!reply.ok || !records::decodePacket(reply.answer.toList().value(0).toByteArray(), &answer, &error)) {
            print(QStringLiteral("getCodigosBarras failed: %1 %2").arg(reply.message, error));
            return 1;
        }
        answered = answer.rows.size();
    }
    // The medians damp single slow runs. The divisor is held at 0.001 ms or more, so an anchor of
    // 0 cannot divide by zero; a method median of 12 ms over an anchor of 4 ms prints 3.00x.
    print(QStringLiteral("getCodigosBarras of %1 products: %2 codes, median %3 ms; anchor, plain read of the whole "
                         "table (%4 rows): median %5 ms; method / plain read = %6x")
              .arg(products.rows.size())
              .arg(answered)
              .arg(median(method), 0, 'f', 1)
              .arg(anchorRows)
              .arg(median(anchor), 0, 'f', 1)
              .arg(median(method) / std::max(0.001, median(anchor)), 0, 'f', 2));
    return 0;
}
