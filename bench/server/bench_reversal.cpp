// Measures EstornaEntrada's work (reverseEntry) beside the receipt of the
// same invoice, on SQLite and on PostgreSQL: a data set of invoices of 50
// items from branch 0001 to 0002, the first half received in one call (so
// the entries, moves and stock tables are not empty), then, invoice by
// invoice, a GeraEntrada of one invoice (the anchor) and the reversal of
// the entry it made. Target: a reversal of one entry of 50 items within
// 50 ms. Usage:
//   bench_reversal [--sqlite] [--pg-conninfo FILE | --pg-start DIR] [--invoices 400] [--timed 30]

#include "benchreport.h"
#include "benchdatabase.h"
#include "benchpackets.h"

#include "server/demodata.h"
#include "server/getnotas.h"
#include "server/getnotasquery.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"
#include "server/reversal.h"

#include "protocol/value.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

namespace {

using namespace server;

// Used for the data set and for the text of the report. The target of 50 ms in the report is a
// separate number that happens to be equal.
constexpr int ItemsPerInvoice = 50;




// Runs the whole measurement on one backend, in a database of its own, and returns false after
// printing the reason when a step fails. A missed target is only printed; it does not make the
// result false.
bool bench(bool postgres, const QString &conninfo, int invoices, int timed)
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
    options.uniformInvoices = invoices;
    options.itemsPerInvoice = ItemsPerInvoice;
    // Loads the data set together with the operator "bench", the name the receipts and the
    // reversals below are made under.
    auto c = db.loadDemo(options, QStringLiteral("bench"), QStringLiteral("bench"), &error);
    if (!c) {
        print(error);
        return false;
    }
    InvoiceFilter filter;
    Refusal refusal;
    // The filter spans the whole of 2025, and a date of 0 stands in the places of the period left
    // open.
    const QVariant from = QVariant::fromValue(protocol::OleDate{oleFromDate(QDate(2025, 1, 1))});
    const QVariant to = QVariant::fromValue(protocol::OleDate{oleFromDate(QDate(2025, 12, 31))});
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    parseGetNotasArguments({QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), from, to, none, none,
                            QStringLiteral("T")},
                           &filter, &refusal);
    // One deadline of an hour, counted from here, serves the listing and the receipts alike.
    const protocol::CallContext context(QStringLiteral("bench"), QDeadlineTimer(3600000), nullptr);
    QByteArray invoiceBytes, itemBytes;
    records::Packet invoicePacket, itemPacket;
    // The steps run in order and stop at the first failure. A refusal of the query fills
    // refusal.message and a packet that cannot be decoded fills error, so the message below joins
    // the two.
    if (!runGetNotas(*c, filter, context, &invoiceBytes, &itemBytes, &refusal)
        || !records::decodePacket(invoiceBytes, &invoicePacket, &error)
        || !records::decodePacket(itemBytes, &itemPacket, &error)) {
        print(refusal.message + error);
        return false;
    }
    const int entryColumn = columnOf(invoicePacket, QStringLiteral("NRLANCTONF"));
    QStringList keys;
    for (const QVariantList &row : std::as_const(invoicePacket.rows))
        keys << row.value(entryColumn).toString();
    // The first half becomes the receipts already present, the second supplies the invoices to
    // time. With 400 invoices, 200 are received beforehand and the timed ones are those at
    // positions 200 to 229.
    const qsizetype half = keys.size() / 2;
    // Guarantees that keys.at(half + i) stays inside the list, since half + timed is then at most
    // twice half. With 50 invoices and 30 timed, half is 25 and the run is refused.
    if (half < timed) {
        print(QStringLiteral("%1: %2 invoices listed, fewer than twice %3").arg(backend).arg(keys.size()).arg(timed));
        return false;
    }
    OperatorStore operators(*c);
    ReceiptGenerator generator(*c, operators, QDate::currentDate());
    // Builds the two request packets for the chosen invoices and runs the receipt in-process. As
    // the packets are built in here, their cost is part of the receipt times taken in the loop
    // below.
    const auto receive = [&](const QSet<QString> &entries) {
        return generator.run(outbound(invoicePacket, records::layouts::cdsNotasAux(), entries),
                             outbound(itemPacket, records::layouts::cdsItensAux(), entries), QStringLiteral("0002"),
                             QStringLiteral("bench"), context);
    };
    const QStringList before = keys.mid(0, half);
    if (receive(QSet<QString>(before.begin(), before.end())).text != QLatin1String("OK")) {
        print(QStringLiteral("%1: the first half was not received").arg(backend));
        return false;
    }

    std::vector<double> receipts, reversals;
    // Finds the number of the entry a receipt has just made, which reverseEntry needs and the
    // bench takes from the database. Restricting it to IDESTORNADA = 'N' leaves out entries
    // already reversed.
    QSqlQuery entryOf(c->db());
    entryOf.prepare(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE CDFILIAL = '0001' AND NRLANCTONF = ?"
                                   " AND IDESTORNADA = 'N'"));
    // Each round takes an invoice not used before: receive it, look up its entry, reverse that
    // entry. Receipt and reversal are timed apart, and the lookup between them falls in neither
    // time.
    for (int i = 0; i < timed; ++i) {
        const QString key = keys.at(half + i);
        QElapsedTimer clock;
        clock.start();
        const ReceiptAnswer answer = receive({key});
        receipts.push_back(double(clock.nsecsElapsed()) / 1e6);
        entryOf.addBindValue(key);
        if (answer.text != QLatin1String("OK") || !entryOf.exec() || !entryOf.next()) {
            print(QStringLiteral("%1: the receipt of %2 failed: %3").arg(backend, key, answer.text));
            return false;
        }
        const qint64 entry = entryOf.value(0).toLongLong();
        // Frees the result of the lookup before the reversal writes on the same connection, while
        // the statement stays prepared for the next round.
        entryOf.finish();
        clock.restart();
        const ReversalResult reversed = reverseEntry(
            *c, {entry, QStringLiteral("bench"), QStringLiteral("bench"), 30, QDateTime::currentDateTimeUtc()});
        reversals.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (reversed.outcome != ReversalResult::Outcome::Reversed) {
            print(QStringLiteral("%1: the reversal of %2 failed: %3").arg(backend).arg(entry).arg(reversed.message));
            return false;
        }
    }
    const double reversal = median(reversals), anchor = median(receipts);
    // The target is judged by the median; the slowest reversal is shown beside it and decides
    // nothing. The ratio is reversal over receipt, so 12 ms beside 40 ms prints 0.30x, and below 1
    // the reversal is the faster.
    print(QStringLiteral(
              "%1  reversal of one entry of %2 items  median %3 ms, slowest %4 ms (%5 entries, %6 received before);"
              "  anchor, GeraEntrada of the same invoice: median %7 ms;  reversal / receipt = %8x"
              "  (target 50 ms: %9)")
              .arg(backend)
              .arg(ItemsPerInvoice)
              .arg(reversal, 0, 'f', 1)
              .arg(*std::max_element(reversals.begin(), reversals.end()), 0, 'f', 1)
              .arg(timed)
              .arg(half)
              .arg(anchor, 0, 'f', 1)
              .arg(reversal / anchor, 0, 'f', 2)
              .arg(reversal <= 50 ? QStringLiteral("met") : QStringLiteral("missed")));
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
        {QStringLiteral("invoices"), QStringLiteral("invoices of the data set (50 items each)"), QStringLiteral("n"),
         QStringLiteral("400")},
        {QStringLiteral("timed"), QStringLiteral("receipts and reversals timed"), QStringLiteral("n"),
         QStringLiteral("30")},
    });
    parser.process(app);
    QString conninfo = parser.value(QStringLiteral("pg-conninfo"));
    const QString startDir = parser.value(QStringLiteral("pg-start"));
    const QString pgCtl = QStringLiteral(QTR_SOURCE_DIR "/tests/pg/pg-ctl.sh");
    // A cluster started here replaces the one --pg-conninfo may name, since conninfo is
    // overwritten with the file in the start directory. QProcess::execute returns a negative value
    // when the script cannot be run or crashes, so comparing with 0 covers that too.
    if (!startDir.isEmpty()) {
        if (QProcess::execute(pgCtl, {QStringLiteral("start"), startDir}) != 0) {
            print(QStringLiteral("cannot start PostgreSQL with %1").arg(pgCtl));
            return 1;
        }
        conninfo = startDir + QStringLiteral("/conninfo");
    }
    // SQLite runs when asked for or when there is no PostgreSQL to run on; giving only a
    // PostgreSQL option leaves it out.
    const bool sqlite = parser.isSet(QStringLiteral("sqlite")) || conninfo.isEmpty();
    // Lower bounds for missing or unreadable numbers, which toInt() turns into 0: two invoices
    // give one for each half, and one timed round keeps the medians and the slowest value from
    // being taken of an empty list.
    const int invoices = std::max(2, parser.value(QStringLiteral("invoices")).toInt());
    const int timed = std::max(1, parser.value(QStringLiteral("timed")).toInt());
    bool ok = true;
    for (bool postgres : {false, true}) {
        if ((postgres && conninfo.isEmpty()) || (!postgres && !sqlite))
            continue;
        // bench() stands before && so that the second backend is still measured when the first has
        // failed.
        ok = bench(postgres, conninfo, invoices, timed) && ok;
    }
    // Reached after failed benches too, so a cluster started by this run is stopped before the
    // exit code is given.
    if (!startDir.isEmpty())
        QProcess::execute(pgCtl, {QStringLiteral("stop"), startDir});
    return ok ? 0 : 1;
}
