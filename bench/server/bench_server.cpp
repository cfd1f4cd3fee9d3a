// Measures getNotas and GeraEntrada on generated data (every invoice with
// 20 items, from branch 0001 to 0002), on SQLite and on PostgreSQL:
//   getNotas    in-process (queries + packets) and through the protocol
//               (plus CBOR, TCP on loopback, decoding in the client);
//   GeraEntrada through the protocol, one tenth of the invoices per run
//               (a new tenth each run), first as new receipts, then the same
//               request again (all received).
// Each size gets a fresh database. Usage:
//   bench_server [--sqlite] [--pg-conninfo FILE | --pg-start DIR] [--sizes 1000,10000] [--runs 5]

#include "benchdatabase.h"

#include "server/demodata.h"
#include "server/getnotas.h"
#include "server/getnotasquery.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/passwordhash.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/value.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QSqlDriver>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace server;

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

QString mb(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}

QByteArray outbound(const records::Packet &from, const records::Layout &layout, const QSet<QString> &entries)
{
    records::Packet to;
    to.fields = layout.fields;
    QList<int> source;
    int entryColumn = -1;
    for (int i = 0; i < from.fields.size(); ++i) {
        if (from.fields.at(i).name == QLatin1String("NRLANCTONF"))
            entryColumn = i;
    }
    for (const records::FieldDef &f : layout.fields) {
        int found = -1;
        for (int i = 0; i < from.fields.size(); ++i) {
            if (from.fields.at(i).name == f.name)
                found = i;
        }
        source << found;
    }
    for (const QVariantList &row : from.rows) {
        if (!entries.contains(row.value(entryColumn).toString()))
            continue;
        QVariantList copy;
        for (int i : std::as_const(source))
            copy << (i >= 0 ? row.value(i) : QVariant());
        to.rows << copy;
    }
    return records::encodePacket(to);
}

// The anchor of getNotas: the same rows read by the same statements through
// the database's own API, every column fetched (texts as bytes, amounts as
// integers), no packet built. Returns the bytes and integers seen, so the
// reads cannot be left out.
qint64 plainReadSqlite(sqlite3 *db, const InvoiceFilter &filter)
{
    const GetNotasQuery query(filter, '?');
    qint64 seen = 0;
    auto prepare = [&](const QString &sql) {
        sqlite3_stmt *s = nullptr;
        const QByteArray text = sql.toUtf8();
        sqlite3_prepare_v2(db, text.constData(), int(text.size()), &s, nullptr);
        return s;
    };
    auto each = [&](sqlite3_stmt *s, const QList<QByteArray> &values, auto &&onRow) {
        sqlite3_reset(s);
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(s, i + 1, values.at(i).constData(), int(values.at(i).size()), SQLITE_STATIC);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0, n = sqlite3_column_count(s); c < n; ++c) {
                if (sqlite3_column_type(s, c) == SQLITE_INTEGER) {
                    seen += sqlite3_column_int64(s, c);
                } else {
                    seen += reinterpret_cast<const char *>(sqlite3_column_text(s, c)) != nullptr;
                    seen += sqlite3_column_bytes(s, c);
                }
            }
            onRow(s);
        }
    };
    QList<std::pair<QByteArray, QByteArray>> keys;
    sqlite3_stmt *invoices = prepare(query.invoices);
    each(invoices, query.values, [&](sqlite3_stmt *s) {
        keys.append({QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 0))),
                     QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(s, 1)))});
    });
    std::sort(keys.begin(), keys.end());
    sqlite3_stmt *products = prepare(query.products);
    each(products, query.values, [](sqlite3_stmt *) {});
    sqlite3_stmt *items = prepare(query.itemsOfInvoice);
    for (const auto &[branch, entry] : std::as_const(keys))
        each(items, {branch, entry}, [](sqlite3_stmt *) {});
    for (sqlite3_stmt *s : {invoices, products, items})
        sqlite3_finalize(s);
    return seen;
}

qint64 plainReadPostgres(PGconn *conn, const InvoiceFilter &filter)
{
    const GetNotasQuery query(filter, '$');
    qint64 seen = 0;
    std::vector<const char *> values;
    for (const QByteArray &v : query.values)
        values.push_back(v.constData());
    for (const QString &sql : {query.invoices, query.products, query.items}) {
        PGresult *r = PQexecParams(conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr,
                                   nullptr, 0);
        for (int row = 0, rows = PQntuples(r); row < rows; ++row) {
            for (int c = 0, n = PQnfields(r); c < n; ++c)
                seen += PQgetlength(r, row, c) + *PQgetvalue(r, row, c);
        }
        PQclear(r);
    }
    return seen;
}

double plainReadMs(DbConnection &c, const InvoiceFilter &filter)
{
    ReadSnapshot snapshot(c);
    QSqlError error;
    snapshot.begin(&error);
    const QVariant handle = c.db().driver()->handle();
    QElapsedTimer clock;
    clock.start();
    const qint64 seen = c.isPostgres() ? plainReadPostgres(*static_cast<PGconn *const *>(handle.constData()), filter)
                                       : plainReadSqlite(*static_cast<sqlite3 *const *>(handle.constData()), filter);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return seen == 0 ? -1 : ms;
}

bool benchSize(bool postgres, const QString &conninfo, int invoices, int runs)
{
    const QString backend = postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
    BenchDatabase db;
    QString error;
    if (!db.create(postgres, conninfo, &error)) {
        print(QStringLiteral("%1: cannot create the database: %2").arg(backend, error));
        return false;
    }
    auto c = DbConnection::open(db.settings().database, QStringLiteral("bench"), 0, &error);
    if (!c) {
        print(error);
        return false;
    }
    DemoOptions options;
    options.outcomeInvoices = false;
    options.uniformInvoices = invoices;
    options.itemsPerInvoice = 20;
    DemoSummary summary;
    QElapsedTimer clock;
    clock.start();
    if (!loadDemoData(*c, options, &summary, &error)) {
        print(error);
        return false;
    }
    const qint64 loadMs = clock.elapsed();
    OperatorStore operators(*c);
    if (!operators.setOperator(QStringLiteral("bench"), QStringLiteral("bench"), {QStringLiteral("0001"), QStringLiteral("0002")},
                               10000, &error)) {
        print(error);
        return false;
    }
    print(QStringLiteral("%1  data set: %2 invoices, %3 items, loaded in %4 ms")
              .arg(backend).arg(summary.invoices).arg(summary.items).arg(loadMs));

    const QVariant from = QVariant::fromValue(protocol::OleDate{oleFromDate(QDate(2025, 1, 1))});
    const QVariant to = QVariant::fromValue(protocol::OleDate{oleFromDate(QDate(2025, 12, 31))});
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    const QVariantList getNotasArgs{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), from, to, none, none,
                                    QStringLiteral("T")};

    // In-process: the two queries and the two packets.
    InvoiceFilter filter;
    Refusal refusal;
    parseGetNotasArguments(getNotasArgs, &filter, &refusal);
    const protocol::CallContext context(QStringLiteral("bench"), QDeadlineTimer(3600000), nullptr);
    QList<double> inProcess, plain;
    qint64 invoiceBytes = 0, itemBytes = 0;
    for (int r = 0; r < runs; ++r) {
        plain << plainReadMs(*c, filter);
        QByteArray a, b;
        clock.restart();
        if (!runGetNotas(*c, filter, context, &a, &b, &refusal)) {
            print(refusal.message);
            return false;
        }
        inProcess << double(clock.nsecsElapsed()) / 1e6;
        invoiceBytes = a.size();
        itemBytes = b.size();
    }
    const double inMs = median(inProcess);
    print(QStringLiteral("%1  getNotas     %2 invoices + %3 items  in-process    median %4 ms  (%5 item rows/s; packets %6 + %7)")
              .arg(backend).arg(invoices).arg(summary.items).arg(inMs, 0, 'f', 0)
              .arg(double(summary.items) / (inMs / 1000.0), 0, 'f', 0).arg(mb(invoiceBytes), mb(itemBytes)));
    const double plainMs = median(plain);
    print(QStringLiteral("%1  getNotas     anchor: plain read of the same rows, own API  median %2 ms;  getNotas / plain read = %3x"
                         "  (targets: <= 500 ms %4, <= 1.5x %5)")
              .arg(backend).arg(plainMs, 0, 'f', 0).arg(inMs / plainMs, 0, 'f', 2)
              .arg(invoices >= 10000 ? (inMs <= 500 ? QStringLiteral("met") : QStringLiteral("NOT met")) : QStringLiteral("n/a"))
              .arg(invoices >= 10000 ? (inMs <= 1.5 * plainMs ? QStringLiteral("met") : QStringLiteral("NOT met"))
                                     : QStringLiteral("n/a")));

    protocol::BackgroundServer server;
    if (!server.start(db.settings().listen, receiptSessionFactory(db.settings()), &error)) {
        print(error);
        return false;
    }
    protocol::Client client;
    protocol::ClientOptions clientOptions;
    clientOptions.port = server.port();
    clientOptions.operatorName = QStringLiteral("bench");
    clientOptions.secret = QStringLiteral("bench");
    clientOptions.callTimeoutMs = 3600000;
    QString code;
    if (!client.connectToServer(clientOptions, &code, &error)) {
        print(error);
        return false;
    }
    QList<double> wire;
    protocol::CallResult notas;
    for (int r = 0; r < runs; ++r) {
        clock.restart();
        notas = client.call(RemoteObjectName, QStringLiteral("getNotas"), getNotasArgs);
        wire << double(clock.nsecsElapsed()) / 1e6;
        if (!notas.ok) {
            print(notas.message);
            return false;
        }
    }
    print(QStringLiteral("%1  getNotas     %2 invoices + %3 items  via protocol  median %4 ms")
              .arg(backend).arg(invoices).arg(summary.items).arg(median(wire), 0, 'f', 0));

    // GeraEntrada of one tenth of the invoices at a time, as the client sends
    // them: each run takes the next tenth (new receipts), then sends the same
    // request again (all received already).
    records::Packet invoicePacket, itemPacket;
    records::decodePacket(notas.answer.toList().value(0).toByteArray(), &invoicePacket, &error);
    records::decodePacket(notas.answer.toList().value(1).toByteArray(), &itemPacket, &error);
    const int chosen = std::max(1, invoices / 10);
    const int entryColumn = records::layouts::cdsNotas().indexOf(QStringLiteral("NRLANCTONF"));
    QList<double> fresh, repeated;
    for (int r = 0; r < std::min(runs, 10); ++r) {
        QSet<QString> entries;
        for (int i = r * chosen; i < (r + 1) * chosen && i < invoicePacket.rows.size(); ++i)
            entries.insert(invoicePacket.rows.at(i).value(entryColumn).toString());
        const QVariantList geraArgs{outbound(invoicePacket, records::layouts::cdsNotasAux(), entries),
                                    outbound(itemPacket, records::layouts::cdsItensAux(), entries),
                                    QStringLiteral("0002"), QStringLiteral("bench")};
        for (QList<double> *times : {&fresh, &repeated}) {
            clock.restart();
            const protocol::CallResult result = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"), geraArgs);
            times->append(double(clock.nsecsElapsed()) / 1e6);
            records::Packet ok;
            if (!result.ok || !records::decodePacket(result.answer.toList().value(1).toByteArray(), &ok, &error)
                || result.answer.toList().value(0).toString() != QLatin1String("OK") || ok.rows.size() != entries.size()) {
                print(QStringLiteral("GeraEntrada failed: %1 %2").arg(result.message, result.answer.toList().value(0).toString()));
                return false;
            }
        }
    }
    for (const auto &[times, what] : {std::pair{&fresh, "new receipts"}, std::pair{&repeated, "repeat (all received)"}}) {
        const double ms = median(*times);
        QStringList each;
        for (double t : *times)
            each << QString::number(t, 'f', 0);
        print(QStringLiteral("%1  GeraEntrada  %2  each run: %3 ms").arg(backend, QString::fromLatin1(what), each.join(u"; ")));
        // Each run finds the receipts of the runs before it in the database:
        // a statement that walks them would grow from run to run.
        if (times == &fresh && times->size() > 1)
            print(QStringLiteral("%1  GeraEntrada  %2  last run / first run = %3x  (%4 receipts already written before the last)")
                      .arg(backend, QString::fromLatin1(what)).arg(times->last() / times->first(), 0, 'f', 2)
                      .arg(chosen * (times->size() - 1)));
        print(QStringLiteral("%1  GeraEntrada  %2 invoices + %3 items  via protocol  median %4 ms  (%5 invoices/s)  %6")
                  .arg(backend).arg(chosen).arg(chosen * 20).arg(ms, 0, 'f', 0)
                  .arg(double(chosen) / (ms / 1000.0), 0, 'f', 0).arg(QString::fromLatin1(what)));
    }
    client.disconnectFromServer();
    server.stop();
    return true;
}

// A login's secret check at the default 200,000 rounds, beside the same
// derivation through Qt's QPasswordDigestor (what the server used before).
void benchSecretCheck(int runs)
{
    const int rounds = 200000;
    const QString stored = hashSecret(QStringLiteral("bench-secret"), rounds);
    QList<double> ours, qt;
    QElapsedTimer clock;
    for (int r = 0; r < runs; ++r) {
        clock.start();
        if (!verifySecret(QStringLiteral("bench-secret"), stored))
            print(QStringLiteral("secret check failed"));
        ours << double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, QByteArrayLiteral("bench-secret"), QByteArray(16, 's'),
                                           rounds, 32);
        qt << double(clock.nsecsElapsed()) / 1e6;
    }
    print(QStringLiteral("login secret check, %1 PBKDF2-SHA256 rounds: median %2 ms; anchor, the same through Qt's"
                         " QPasswordDigestor: %3 ms")
              .arg(rounds).arg(median(ours), 0, 'f', 0).arg(median(qt), 0, 'f', 0));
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
        {QStringLiteral("pg-conninfo"), QStringLiteral("run on the PostgreSQL cluster of this conninfo file"), QStringLiteral("file")},
        {QStringLiteral("pg-start"), QStringLiteral("start a throw-away cluster in DIR with tests/pg/pg-ctl.sh"), QStringLiteral("dir")},
        {QStringLiteral("sizes"), QStringLiteral("invoice counts (20 items each)"), QStringLiteral("list"), QStringLiteral("1000,10000")},
        {QStringLiteral("runs"), QStringLiteral("getNotas repetitions"), QStringLiteral("n"), QStringLiteral("5")},
    });
    parser.process(app);

    QString conninfo = parser.value(QStringLiteral("pg-conninfo"));
    const QString startDir = parser.value(QStringLiteral("pg-start"));
    const QString pgCtl = QStringLiteral(QTR_SOURCE_DIR "/tests/pg/pg-ctl.sh");
    if (!startDir.isEmpty()) {
        if (QProcess::execute(pgCtl, {QStringLiteral("start"), startDir}) != 0) {
            print(QStringLiteral("cannot start PostgreSQL with %1").arg(pgCtl));
            return 1;
        }
        conninfo = startDir + QStringLiteral("/conninfo");
    }
    const bool sqlite = parser.isSet(QStringLiteral("sqlite")) || conninfo.isEmpty();
    QList<int> sizes;
    for (const QString &s : parser.value(QStringLiteral("sizes")).split(u',', Qt::SkipEmptyParts))
        sizes << s.toInt();
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    benchSecretCheck(runs);
    bool ok = true;
    for (bool postgres : {false, true}) {
        if ((postgres && conninfo.isEmpty()) || (!postgres && !sqlite))
            continue;
        for (int n : std::as_const(sizes))
            ok = benchSize(postgres, conninfo, n, runs) && ok;
    }
    if (!startDir.isEmpty())
        QProcess::execute(pgCtl, {QStringLiteral("stop"), startDir});
    return ok ? 0 : 1;
}
