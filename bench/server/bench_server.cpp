// Measures getNotas and GeraEntrada on generated data (every invoice with
// 20 items, from branch 0001 to 0002), on SQLite and on PostgreSQL:
//   getNotas    in-process (queries + packets) and through the protocol
//               (plus CBOR, TCP on loopback, decoding in the client);
//   GeraEntrada through the protocol, one tenth of the invoices per run
//               (a new tenth each run), first as new receipts, then the same
//               request again (all received); in-process on another tenth,
//               beside an anchor doing the same writes as plain set-based
//               statements on a third; and, on a data set of its own, one
//               call of --whole invoices in-process beside the anchor.
// Each size gets a fresh database. Usage:
//   bench_server [--sqlite] [--pg-conninfo FILE | --pg-start DIR] [--sizes 1000,10000] [--runs 5] [--whole 10000]

#include "benchreport.h"
#include "benchdatabase.h"
#include "benchpackets.h"
#include "plainread.h"

#include "server/demodata.h"
#include "server/getnotas.h"
#include "server/getnotasquery.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/passwordhash.h"
#include "server/receiptgenerator.h"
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
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

using namespace server;



QString mb(qint64 bytes)
{
    // Binary units with one decimal: 1572864 bytes print as "1.5 MiB".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}


// The anchors of getNotas: the same rows read by the same statements
// through the database's own API, every column fetched, no packet built
// (SQLite's in plainread.cpp). Returns the bytes and integers seen.
qint64 plainReadPostgres(PGconn *conn, const InvoiceFilter &filter)
{
    // The '$' asks for placeholders in PostgreSQL's own style, as libpq receives the text with no
    // Qt driver in between to translate question marks.
    const GetNotasQuery query(filter, '$');
    qint64 seen = 0;
    std::vector<const char *> values;
    // Only pointers are kept, into the byte arrays of query.values; query is constant and outlives
    // the calls, so they stay valid.
    for (const QByteArray &v : query.values)
        values.push_back(v.constData());
    for (const QString &sql : {query.invoices, query.products, query.items}) {
        // The three statements share one list of values. With no types given the server infers
        // them, with no lengths the values are read as zero-terminated text, and the final 0 asks
        // for the results as text.
        PGresult *r = PQexecParams(conn, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(), nullptr,
                                   nullptr, 0);
        for (int row = 0, rows = PQntuples(r); row < rows; ++row) {
            // Adds the length and the first byte of the value, so the data is touched and not
            // merely counted: "ABC" adds 3 + 65. A NULL column adds 0, because libpq returns an
            // empty string for it.
            for (int c = 0, n = PQnfields(r); c < n; ++c)
                seen += PQgetlength(r, row, c) + *PQgetvalue(r, row, c);
        }
        // libpq results are freed by hand, one for each statement executed.
        PQclear(r);
    }
    return seen;
}

// Times the plain read on the bench's own connection, choosing the function by backend. The sum of
// what was read serves only to tell whether there was anything: 0 turns the result into -1.
double plainReadMs(DbConnection &c, const InvoiceFilter &filter)
{
    // Begun before the clock starts, so opening the snapshot is not part of the anchor's time.
    ReadSnapshot snapshot(c);
    QSqlError error;
    snapshot.begin(&error);
    // Qt hands over the native connection inside a QVariant whose data is the pointer itself,
    // hence the cast to a pointer to PGconn* or sqlite3* and the dereference. The connection still
    // belongs to the driver and must not be closed here.
    const QVariant handle = c.db().driver()->handle();
    QElapsedTimer clock;
    clock.start();
    const qint64 seen = c.isPostgres() ? plainReadPostgres(*static_cast<PGconn *const *>(handle.constData()), filter)
                                       : plainReadSqlite(*static_cast<sqlite3 *const *>(handle.constData()), filter);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return seen == 0 ? -1 : ms;
}

// The anchor of GeraEntrada: the same writes for the same invoices as plain
// set-based statements in one transaction (the keys into a temporary table,
// then the entries, their items, the transit positions emptied, the stock
// added at the receiving branch, the moves, the invoices marked), no
// rule checked. Milliseconds, or -1 when the writes were not all made.
double anchorReceiptMs(DbConnection &c, const QStringList &entries)
{
    // Runs one statement and returns the number of rows it affected, or -1 after printing the
    // error. Statements without values are executed directly; the others are prepared and bound by
    // position, so the values must follow the order of the question marks.
    auto exec = [&](const QString &sql, const QVariantList &values = {}) -> qint64 {
        QSqlQuery q(c.db());
        if (!values.isEmpty() && q.prepare(sql)) {
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
        }
        if (values.isEmpty() ? q.exec(sql) : q.exec())
            return q.numRowsAffected();
        print(QStringLiteral("anchor: %1: %2").arg(sql.left(60), describe(q.lastError())));
        return -1;
    };
    // Made once per connection (PostgreSQL notes each "IF NOT EXISTS" that skips).
    static QSet<QString> made;
    // A temporary table belongs to its connection and lasts as long as it, so one creation serves
    // the later calls and the DELETE below empties it for each.
    if (!made.contains(c.db().connectionName())) {
        exec(QStringLiteral("CREATE TEMPORARY TABLE IF NOT EXISTS BENCH_NOTA (NRORDEM INTEGER NOT NULL PRIMARY KEY,"
                            " CDFILIAL VARCHAR NOT NULL, NRLANCTONF VARCHAR NOT NULL)"));
        made.insert(c.db().connectionName());
    }
    exec(QStringLiteral("DELETE FROM BENCH_NOTA"));
    // On PostgreSQL the time is a bare parameter in a select list, where no column gives it a
    // type; the cast does. SQLite takes the parameter as it is.
    const QString at = c.isPostgres() ? QStringLiteral("CAST(? AS TIMESTAMP)") : QStringLiteral("?");
    // Three FROM clauses, each extending the one before: the invoices of the batch, then their
    // items, then the entry made for each invoice. The last one finds rows only after the INSERT
    // into ENTRADA has run, which fixes the order of the statements below.
    const QString batch = QStringLiteral(" FROM BENCH_NOTA B JOIN NOTATRANSF N ON N.CDFILIAL = B.CDFILIAL AND N.NRLANCTONF = B.NRLANCTONF");
    const QString items = batch + QStringLiteral(" JOIN ITEMNOTATRANSF I ON I.CDFILIAL = N.CDFILIAL AND I.NRLANCTONF = N.NRLANCTONF");
    // Live entries: the index of an invoice's entry holds only those.
    const QString withEntry = items + QStringLiteral(" JOIN ENTRADA E ON E.CDFILIAL = N.CDFILIAL AND E.NRLANCTONF = N.NRLANCTONF"
                                                     " AND E.IDESTORNADA = 'N'");
    // One instant for the entries and their moves, as the same value is bound in both statements.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The same page cache as the receipt works its request with
    // (storage/sqlite/receiptsetsqlite.cpp), so the two are timed alike.
    if (!c.isPostgres())
        exec(QStringLiteral("PRAGMA cache_size = -65536"));
    QElapsedTimer clock;
    // The time runs from before the transaction is opened until after its commit, filling the key
    // table included; creating and emptying that table lie outside it.
    clock.start();
    if (!c.db().transaction())
        return -1;
    // Keys go in 300 at a time, three values each, so a statement binds at most 900 parameters,
    // under the limit of 999 that SQLite has long had by default. A batch of 1000 invoices takes
    // four statements, the last with 100 rows.
    for (qsizetype i = 0; i < entries.size(); i += 300) {
        QStringList rows;
        QVariantList values;
        for (qsizetype j = i; j < std::min(entries.size(), i + 300); ++j) {
            rows << QStringLiteral("(?, ?, ?)");
            // j counts through the whole list, not within a group, so NRORDEM stays unique as the
            // primary key demands and gives the order in which the entries are inserted.
            values << int(j) << QStringLiteral("0001") << entries.at(j);
        }
        exec(QStringLiteral("INSERT INTO BENCH_NOTA VALUES ") + rows.join(u','), values);
    }
    // The join drops a key that has no invoice in branch 0001, so the count of rows written can
    // fall below the number of keys; the final check compares the two.
    const qint64 written = exec(
        QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR, DTHRENTRADA,"
                       " NRNOTAFISC, CDSERIE, VRNOTAFISC) SELECT N.CDFILIAL, N.NRLANCTONF, N.CDFILIRECE, ?, ?, ")
            + at + QStringLiteral(", N.NRNOTAFISC, N.CDSERIE, N.VRNOTAFISC") + batch + QStringLiteral(" ORDER BY B.NRORDEM"),
        {QStringLiteral("0002"), QStringLiteral("bench"), now});
    // Takes the entry numbers from the rows just inserted, by joining ENTRADA back through the
    // invoice key.
    exec(QStringLiteral("INSERT INTO ITEMENTRADA (NRENTRADA, NRSEQITPROD, CDPRODUTO, QTITEMPROD, VRUNITITEM, VRTOTAITEM,"
                        " VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE) SELECT E.NRENTRADA, I.NRSEQITPROD,"
                        " I.CDPRODUTO, I.QTITEMPROD, I.VRUNITITEM, I.VRTOTAITEM, I.VRDESCITEM, I.CDALMOXARIFE,"
                        " I.CDLOCALESTOQ, I.NRLOTEESTQ, I.NRSUBLOTE")
         + withEntry + QStringLiteral(" ORDER BY E.NRENTRADA, I.NRSEQITPROD"));
    // The stock in transit lies at the sending branch, in TRANSF, with the receiving branch as
    // location. The quantities are summed per position first because an UPDATE with FROM changes a
    // target row once, whatever the number of matching source rows: two items of 3 and 4 must
    // arrive as one row of 7, or only one of them would be subtracted.
    exec(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = ESTOQUE.QTESTOQUE - T.Q FROM (SELECT I.CDFILIAL AS F,"
                        " N.CDFILIRECE AS L, I.CDPRODUTO AS P, I.NRLOTEESTQ AS LT, I.NRSUBLOTE AS SL,"
                        " SUM(I.QTITEMPROD) AS Q")
         + items
         + QStringLiteral(" GROUP BY I.CDFILIAL, N.CDFILIRECE, I.CDPRODUTO, I.NRLOTEESTQ, I.NRSUBLOTE) T"
                          " WHERE ESTOQUE.CDFILIAL = T.F AND ESTOQUE.CDALMOXARIFE = 'TRANSF' AND ESTOQUE.CDLOCALESTOQ = T.L"
                          " AND ESTOQUE.CDPRODUTO = T.P AND ESTOQUE.NRLOTEESTQ = T.LT AND ESTOQUE.NRSUBLOTE = T.SL"));
    // Adds to a position that exists and creates one that does not. The grouping is needed here as
    // well, since PostgreSQL refuses an upsert that meets the same row twice. WHERE 1 = 1 is there
    // for SQLite's parser, which could otherwise take the ON of ON CONFLICT for a join condition.
    exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTESTOQUE)"
                        " SELECT N.CDFILIRECE, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.CDPRODUTO, I.NRLOTEESTQ, I.NRSUBLOTE,"
                        " SUM(I.QTITEMPROD)")
         + items
         + QStringLiteral(" WHERE 1 = 1 GROUP BY N.CDFILIRECE, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.CDPRODUTO, I.NRLOTEESTQ,"
                          " I.NRSUBLOTE ON CONFLICT (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE)"
                          " DO UPDATE SET QTESTOQUE = ESTOQUE.QTESTOQUE + EXCLUDED.QTESTOQUE"));
    // Writes two moves per item: an item of 5 gives -5 at the transit position and +5 at the
    // receiving one. LADO is not stored; it only sorts the outgoing move before the incoming one.
    // The time appears once, in the outer SELECT, so a single value is bound.
    exec(QStringLiteral("INSERT INTO MOVESTOQUE (NRENTRADA, NRSEQITPROD, CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO,"
                        " NRLOTEESTQ, NRSUBLOTE, QTMOVESTQ, DTHRMOVESTQ) SELECT M.NRENTRADA, M.NRSEQITPROD, M.F, M.A, M.L,"
                        " M.P, M.LT, M.SL, M.Q, ")
             + at
             + QStringLiteral(" FROM (SELECT E.NRENTRADA, I.NRSEQITPROD, 0 AS LADO, N.CDFILIAL AS F, 'TRANSF' AS A,"
                              " N.CDFILIRECE AS L, I.CDPRODUTO AS P, I.NRLOTEESTQ AS LT, I.NRSUBLOTE AS SL, -I.QTITEMPROD AS Q")
             + withEntry
             + QStringLiteral(" UNION ALL SELECT E.NRENTRADA, I.NRSEQITPROD, 1, N.CDFILIRECE, I.CDALMOXARIFE, I.CDLOCALESTOQ,"
                              " I.CDPRODUTO, I.NRLOTEESTQ, I.NRSUBLOTE, I.QTITEMPROD")
             + withEntry + QStringLiteral(") M ORDER BY M.NRENTRADA, M.NRSEQITPROD, M.LADO"),
         {now});
    // The row count includes invoices that were marked before, so it tells how many of the keys
    // were found, not how many changed.
    const qint64 marked = exec(QStringLiteral("UPDATE NOTATRANSF SET IDRECEBIDA = 'S' WHERE (CDFILIAL, NRLANCTONF) IN"
                                              " (SELECT CDFILIAL, NRLANCTONF FROM BENCH_NOTA)"));
    if (!c.db().commit())
        return -1;
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    // Puts the cache back to SQLite's usual 2000 KiB, so the enlarged one (65536 KiB; negative
    // values count KiB) does not favour what is measured next on this connection.
    if (!c.isPostgres())
        exec(QStringLiteral("PRAGMA cache_size = -2000"));
    // The time counts only if the entries written and the invoices marked both equal the number of
    // keys given.
    return written == entries.size() && marked == entries.size() ? ms : -1;
}

// Keys of the invoices at [first, last) of the getNotas answer.
QSet<QString> entriesOf(const records::Packet &invoices, qsizetype first, qsizetype last)
{
    // The column is looked up in the layout of the getNotas answer, so the packet passed in must
    // be one decoded from it.
    const int entryColumn = records::layouts::cdsNotas().indexOf(QStringLiteral("NRLANCTONF"));
    QSet<QString> entries;
    // Positions past the last row are ignored, so a range that runs over the end gives a smaller
    // set instead of reading outside the rows. The set does not keep the order of the answer.
    for (qsizetype i = first; i < last && i < invoices.rows.size(); ++i)
        entries.insert(invoices.rows.at(i).value(entryColumn).toString());
    return entries;
}

// Declared ahead because benchSize() calls it and its definition comes later.
void printBesideAnchor(const QString &backend, int invoices, const QList<double> &call, const QList<double> &anchor,
                       double ratioTarget, double msTarget);

// A fresh database holding `invoices` generated invoices of 20 items and
// the bench's operator; null after printing why not.
std::unique_ptr<DbConnection> openDataSet(BenchDatabase &db, bool postgres, const QString &conninfo, int invoices,
                                          DemoSummary *summary, qint64 *loadMs)
{
    const QString backend = postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
    QString error;
    if (!db.create(postgres, conninfo, &error)) {
        print(QStringLiteral("%1: cannot create the database: %2").arg(backend, error));
        return nullptr;
    }
    DemoOptions options;
    // Only the uniform invoices are generated. The 20 items are also written as a plain factor in
    // the reports, which multiply the invoices by 20, so a change here must be made there too.
    options.outcomeInvoices = false;
    options.uniformInvoices = invoices;
    options.itemsPerInvoice = 20;
    QElapsedTimer clock;
    // Measures the loading alone; creating the database is already done.
    clock.start();
    auto c = db.loadDemo(options, QStringLiteral("bench"), QStringLiteral("bench"), &error, summary);
    if (!c) {
        print(error);
        return nullptr;
    }
    *loadMs = clock.elapsed();
    return c;
}

// getNotas of every invoice of the data set, as the receipt window asks.
QVariantList getNotasArguments()
{
    // The period covers all of 2025, and the date of 0 fills the two places of the period left
    // open.
    const QVariant from = QVariant::fromValue(protocol::OleDate{oleFromDate(QDate(2025, 1, 1))});
    const QVariant to = QVariant::fromValue(protocol::OleDate{oleFromDate(QDate(2025, 12, 31))});
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    // The order is that of the remote method's parameters. The same list goes through
    // parseGetNotasArguments() in-process and over the protocol, so both ways ask for the same
    // invoices.
    return {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), from, to, none, none, QStringLiteral("T")};
}

// Measures one size on one backend: getNotas in-process beside the plain read, getNotas over the
// protocol, then the receipts. The order matters, because the receipts change the data and use the
// rows the last protocol answer brought. Returns false after a failed step; missed targets are
// only printed.
bool benchSize(bool postgres, const QString &conninfo, int invoices, int runs)
{
    const QString backend = postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
    // Declared before the connection, so the connection is destroyed first.
    BenchDatabase db;
    QString error;
    DemoSummary summary;
    qint64 loadMs = 0;
    const auto c = openDataSet(db, postgres, conninfo, invoices, &summary, &loadMs);
    if (!c)
        return false;
    OperatorStore operators(*c);
    QElapsedTimer clock;
    print(QStringLiteral("%1  data set: %2 invoices, %3 items, loaded in %4 ms")
              .arg(backend).arg(summary.invoices).arg(summary.items).arg(loadMs));

    const QVariantList getNotasArgs = getNotasArguments();

    // In-process: the two queries and the two packets.
    InvoiceFilter filter;
    Refusal refusal;
    parseGetNotasArguments(getNotasArgs, &filter, &refusal);
    const protocol::CallContext context(QStringLiteral("bench"), QDeadlineTimer(3600000), nullptr);
    QList<double> inProcess, plain;
    qint64 invoiceBytes = 0, itemBytes = 0;
    for (int r = 0; r < runs; ++r) {
        // The plain read and getNotas alternate within each run, so a slow spell of the machine
        // weighs on both series and not on one alone.
        plain << plainReadMs(*c, filter);
        QByteArray a, b;
        clock.restart();
        if (!runGetNotas(*c, filter, context, &a, &b, &refusal)) {
            print(refusal.message);
            return false;
        }
        inProcess << double(clock.nsecsElapsed()) / 1e6;
        // The sizes of the last run are the ones reported; the requests are identical from run to
        // run.
        invoiceBytes = a.size();
        itemBytes = b.size();
    }
    const double inMs = median(inProcess);
    // The rate is item rows over the median: 200000 items in 400 ms print as 500000 item rows/s.
    print(QStringLiteral("%1  getNotas     %2 invoices + %3 items  in-process    median %4 ms  (%5 item rows/s; packets %6 + %7)")
              .arg(backend).arg(invoices).arg(summary.items).arg(inMs, 0, 'f', 0)
              .arg(double(summary.items) / (inMs / 1000.0), 0, 'f', 0).arg(mb(invoiceBytes), mb(itemBytes)));
    const double plainMs = median(plain);
    // The targets are judged from 10000 invoices upwards and read n/a below that. With 450 ms
    // beside a plain read of 300 ms the ratio is 1.50x and both are met.
    print(QStringLiteral("%1  getNotas     anchor: plain read of the same rows, own API  median %2 ms;  getNotas / plain read = %3x"
                         "  (targets: <= 500 ms %4, <= 1.5x %5)")
              .arg(backend).arg(plainMs, 0, 'f', 0).arg(inMs / plainMs, 0, 'f', 2)
              .arg(invoices >= 10000 ? (inMs <= 500 ? QStringLiteral("met") : QStringLiteral("NOT met")) : QStringLiteral("n/a"))
              .arg(invoices >= 10000 ? (inMs <= 1.5 * plainMs ? QStringLiteral("met") : QStringLiteral("NOT met"))
                                     : QStringLiteral("n/a")));

    protocol::BackgroundServer server;
    // The server works on the same database through the settings of db, with sessions of its own,
    // while the connection c stays open for the in-process calls.
    if (!server.start(db.settings().listen, receiptSessionFactory(db.settings()), &error)) {
        print(error);
        return false;
    }
    protocol::Client client;
    protocol::ClientOptions clientOptions;
    // Asked after start(), once the server is listening.
    clientOptions.port = server.port();
    clientOptions.operatorName = QStringLiteral("bench");
    clientOptions.secret = QStringLiteral("bench");
    // An hour, in milliseconds, so that a slow receipt on a large data set is measured and not cut
    // off.
    clientOptions.callTimeoutMs = 3600000;
    QString code;
    if (!client.connectToServer(clientOptions, &code, &error)) {
        print(error);
        return false;
    }
    QList<double> wire;
    // Kept outside the loop: the answer of the last run supplies the rows of the receipts below.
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
    // them: each run takes a new tenth through the protocol (new receipts),
    // then sends the same request again (all received already); beside it,
    // a further tenth in-process (the call without its transport) and one
    // more by the anchor's plain statements.
    records::Packet invoicePacket, itemPacket;
    // The answer is a list with the invoice packet first and the item packet second.
    records::decodePacket(notas.answer.toList().value(0).toByteArray(), &invoicePacket, &error);
    records::decodePacket(notas.answer.toList().value(1).toByteArray(), &itemPacket, &error);
    // With 10000 invoices a tenth is 1000; below 10 invoices the division gives 0 and the bound
    // makes it 1.
    const int chosen = std::max(1, invoices / 10);
    QList<double> fresh, repeated, inProcessReceipt, anchor;
    // Receives one set of invoices without the transport. The packets and the generator are made
    // before the clock starts, so the time is that of run() alone. It shares the outer clock,
    // which is why no other timing may be open when it is called.
    auto receiveInProcess = [&](const QSet<QString> &entries, double *ms) {
        const QByteArray invoiceRows = outbound(invoicePacket, records::layouts::cdsNotasAux(), entries);
        const QByteArray itemRows = outbound(itemPacket, records::layouts::cdsItensAux(), entries);
        ReceiptGenerator generator(*c, operators, QDate::currentDate());
        clock.restart();
        const ReceiptAnswer answer = generator.run(invoiceRows, itemRows, QStringLiteral("0002"), QStringLiteral("bench"),
                                                   context);
        *ms = double(clock.nsecsElapsed()) / 1e6;
        if (answer.text != QLatin1String("OK")) {
            print(QStringLiteral("GeraEntrada failed: %1").arg(answer.text));
            return false;
        }
        return true;
    };
    // A run uses three tenths, one each for the protocol, the in-process call and the anchor.
    // Three runs take nine tenths; a fourth would reach past the end of the data set.
    for (int r = 0; r < std::min(runs, 3); ++r) {
        // With 1000 per tenth, run 0 takes invoices 0 to 999 here, 1000 to 1999 in-process and
        // 2000 to 2999 for the anchor; run 1 starts at 3000. No tenth is used by two of them, so
        // each finds its invoices not yet received.
        const QSet<QString> entries = entriesOf(invoicePacket, 3 * r * chosen, (3 * r + 1) * chosen);
        const QVariantList geraArgs{outbound(invoicePacket, records::layouts::cdsNotasAux(), entries),
                                    outbound(itemPacket, records::layouts::cdsItensAux(), entries),
                                    QStringLiteral("0002"), QStringLiteral("bench")};
        // The order of the two lists carries the meaning: the first pass writes the receipts, the
        // second sends the same arguments once they exist.
        for (QList<double> *times : {&fresh, &repeated}) {
            clock.restart();
            const protocol::CallResult result = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"), geraArgs);
            times->append(double(clock.nsecsElapsed()) / 1e6);
            records::Packet ok;
            // An answer counts when its text is OK and its second element, a packet, has as many
            // rows as invoices were sent. That is asked of the repeat too, so a request already
            // received must still answer for its full set.
            if (!result.ok || !records::decodePacket(result.answer.toList().value(1).toByteArray(), &ok, &error)
                || result.answer.toList().value(0).toString() != QLatin1String("OK") || ok.rows.size() != entries.size()) {
                print(QStringLiteral("GeraEntrada failed: %1 %2").arg(result.message, result.answer.toList().value(0).toString()));
                return false;
            }
        }
        double ms = 0;
        if (!receiveInProcess(entriesOf(invoicePacket, (3 * r + 1) * chosen, (3 * r + 2) * chosen), &ms))
            return false;
        inProcessReceipt << ms;
        const QSet<QString> anchorEntries = entriesOf(invoicePacket, (3 * r + 2) * chosen, (3 * r + 3) * chosen);
        // The anchor gets its keys in the arbitrary order of the set.
        anchor << anchorReceiptMs(*c, QStringList(anchorEntries.cbegin(), anchorEntries.cend()));
        if (anchor.last() < 0)
            return false;
    }
    for (const auto &[times, what] : {std::pair{&fresh, "new receipts"}, std::pair{&repeated, "repeat (all received)"}}) {
        const double ms = median(*times);
        QStringList each;
        for (double t : *times)
            each << QString::number(t, 'f', 0);
        // The times stand in the order of the runs, so growth can be seen. The number of earlier
        // receipts printed for the new ones is 3 * chosen per finished run, as the protocol, the
        // in-process call and the anchor each wrote a tenth: 6000 before the third run at 1000 per
        // tenth.
        print(QStringLiteral("%1  GeraEntrada  %2  each run: %3 ms").arg(backend, QString::fromLatin1(what), each.join(u"; ")));
        // Each run finds the receipts of the runs before it in the database:
        // a statement that walks them would grow from run to run.
        if (times == &fresh && times->size() > 1)
            print(QStringLiteral("%1  GeraEntrada  %2  last run / first run = %3x  (%4 receipts already written before the last)")
                      .arg(backend, QString::fromLatin1(what)).arg(times->last() / times->first(), 0, 'f', 2)
                      .arg(3 * chosen * (times->size() - 1)));
        print(QStringLiteral("%1  GeraEntrada  %2 invoices + %3 items  via protocol  median %4 ms  (%5 invoices/s)  %6")
                  .arg(backend).arg(chosen).arg(chosen * 20).arg(ms, 0, 'f', 0)
                  .arg(double(chosen) / (ms / 1000.0), 0, 'f', 0).arg(QString::fromLatin1(what)));
    }
    // The ratio target of 1.2 applies only when a tenth is exactly 1000 invoices, as with the size
    // 10000; otherwise the 0 leaves the comparison unjudged. The second 0 means no target in
    // milliseconds.
    printBesideAnchor(backend, chosen, inProcessReceipt, anchor, chosen == 1000 ? 1.2 : 0, 0);
    // The client leaves before the server it is connected to is stopped.
    client.disconnectFromServer();
    server.stop();
    return true;
}

// A line of GeraEntrada in-process beside its anchor; the targets judged
// when given (a ratio, milliseconds).
void printBesideAnchor(const QString &backend, int invoices, const QList<double> &call, const QList<double> &anchor,
                       double ratioTarget, double msTarget)
{
    auto each = [](const QList<double> &times) {
        QStringList out;
        for (double t : times)
            out << QString::number(t, 'f', 0);
        return out.join(u"; ");
    };
    // A ratio of the medians, not a median of the ratios of single runs: 1100 ms beside 1000 ms
    // gives 1.10x and meets a target of 1.2.
    const double ratio = median(call) / median(anchor);
    QString targets;
    // A target of 0 or less is not judged and adds no text; without any target the closing bracket
    // of targets is left out of the line altogether.
    if (ratioTarget > 0)
        targets += QStringLiteral("  <= %1x %2").arg(ratioTarget).arg(ratio <= ratioTarget ? QStringLiteral("met") : QStringLiteral("NOT met"));
    if (msTarget > 0)
        targets += QStringLiteral("  <= %1 ms %2").arg(msTarget).arg(median(call) <= msTarget ? QStringLiteral("met") : QStringLiteral("NOT met"));
    print(QStringLiteral("%1  GeraEntrada  %2 invoices + %3 items  in-process %4 ms; anchor, plain set statements %5 ms;"
                         "  in-process / anchor = %6x%7")
              .arg(backend).arg(invoices).arg(invoices * 20).arg(each(call), each(anchor)).arg(ratio, 0, 'f', 2)
              .arg(targets.isEmpty() ? QString() : QStringLiteral("  (targets:%1)").arg(targets)));
}

// GeraEntrada of `whole` invoices in one call, in-process, beside the
// anchor's statements for as many others, on a data set of twice as many.
bool benchWhole(bool postgres, const QString &conninfo, int whole)
{
    const QString backend = postgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
    BenchDatabase db;
    QString error;
    DemoSummary summary;
    qint64 loadMs = 0;
    // Twice as many invoices, so that the call and the anchor each get a full set that has not
    // been received.
    const auto c = openDataSet(db, postgres, conninfo, 2 * whole, &summary, &loadMs);
    if (!c)
        return false;
    OperatorStore operators(*c);
    InvoiceFilter filter;
    Refusal refusal;
    parseGetNotasArguments(getNotasArguments(), &filter, &refusal);
    const protocol::CallContext context(QStringLiteral("bench"), QDeadlineTimer(3600000), nullptr);
    QByteArray invoiceBytes, itemBytes;
    records::Packet invoicePacket, itemPacket;
    // The listing is read in-process here and not timed; it only supplies the rows of the request.
    if (!runGetNotas(*c, filter, context, &invoiceBytes, &itemBytes, &refusal)
        || !records::decodePacket(invoiceBytes, &invoicePacket, &error) || !records::decodePacket(itemBytes, &itemPacket, &error)) {
        print(refusal.message + error);
        return false;
    }
    const QSet<QString> entries = entriesOf(invoicePacket, 0, whole);
    const QByteArray invoiceRows = outbound(invoicePacket, records::layouts::cdsNotasAux(), entries);
    const QByteArray itemRows = outbound(itemPacket, records::layouts::cdsItensAux(), entries);
    ReceiptGenerator generator(*c, operators, QDate::currentDate());
    QElapsedTimer clock;
    // Started after the packets and the generator are made, as in benchSize(), so the two
    // in-process figures measure the same span.
    clock.start();
    const ReceiptAnswer answer = generator.run(invoiceRows, itemRows, QStringLiteral("0002"), QStringLiteral("bench"), context);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (answer.text != QLatin1String("OK")) {
        print(QStringLiteral("GeraEntrada failed: %1").arg(answer.text));
        return false;
    }
    // The second half of the listing. The anchor therefore writes into tables that already hold
    // the receipts of the first half.
    const QSet<QString> others = entriesOf(invoicePacket, whole, 2 * whole);
    const double anchorMs = anchorReceiptMs(*c, QStringList(others.cbegin(), others.cend()));
    if (anchorMs < 0)
        return false;
    // One measurement on each side, passed as lists of one, whose median is the value itself. The
    // limit of 5000 ms is judged from 10000 invoices upwards, and no ratio is.
    printBesideAnchor(backend, whole, {ms}, {anchorMs}, 0, whole >= 10000 ? 5000 : 0);
    return true;
}


// A login's secret check at the default 200,000 rounds, beside the same
// derivation through Qt's QPasswordDigestor (what the server used before).
void benchSecretCheck(int runs)
{
    const int rounds = 200000;
    // Hashed once and outside the timing; the loop measures only the check against the stored
    // text.
    const QString stored = hashSecret(QStringLiteral("bench-secret"), rounds);
    QList<double> ours, qt;
    QElapsedTimer clock;
    for (int r = 0; r < runs; ++r) {
        clock.start();
        if (!verifySecret(QStringLiteral("bench-secret"), stored))
            print(QStringLiteral("secret check failed"));
        ours << double(clock.nsecsElapsed()) / 1e6;
        clock.start();
        // The same digest and number of rounds, with a fixed salt of 16 bytes and a key of 32
        // bytes, the length of one SHA-256 result, so PBKDF2 computes a single block. The key is
        // thrown away; only the time is wanted.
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
        {QStringLiteral("whole"), QStringLiteral("invoices of the one-call GeraEntrada (0: none)"), QStringLiteral("n"),
         QStringLiteral("10000")},
    });
    parser.process(app);

    QString conninfo = parser.value(QStringLiteral("pg-conninfo"));
    const QString startDir = parser.value(QStringLiteral("pg-start"));
    const QString pgCtl = QStringLiteral(QTR_SOURCE_DIR "/tests/pg/pg-ctl.sh");
    // The script must succeed before anything is measured. Its conninfo file then takes the place
    // of one given with --pg-conninfo.
    if (!startDir.isEmpty()) {
        if (QProcess::execute(pgCtl, {QStringLiteral("start"), startDir}) != 0) {
            print(QStringLiteral("cannot start PostgreSQL with %1").arg(pgCtl));
            return 1;
        }
        conninfo = startDir + QStringLiteral("/conninfo");
    }
    // A PostgreSQL option alone switches SQLite off; --sqlite beside it runs both.
    const bool sqlite = parser.isSet(QStringLiteral("sqlite")) || conninfo.isEmpty();
    QList<int> sizes;
    // Empty parts are skipped, so "1000,,10000" gives two sizes.
    for (const QString &s : parser.value(QStringLiteral("sizes")).split(u',', Qt::SkipEmptyParts))
        sizes << s.toInt();
    // At least one run, since the medians need a value.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());

    // Runs once, ahead of the backends, as it uses no database.
    benchSecretCheck(runs);
    bool ok = true;
    // SQLite first, then PostgreSQL, each skipped when it was not chosen or has no conninfo.
    for (bool postgres : {false, true}) {
        if ((postgres && conninfo.isEmpty()) || (!postgres && !sqlite))
            continue;
        // The call stands before && so that a failed size does not keep the remaining ones from
        // being measured.
        for (int n : std::as_const(sizes))
            ok = benchSize(postgres, conninfo, n, runs) && ok;
        // Follows the sizes, once per backend and on a data set of its own; 0, or text that is no
        // number, leaves it out.
        if (const int whole = parser.value(QStringLiteral("whole")).toInt(); whole > 0)
            ok = benchWhole(postgres, conninfo, whole) && ok;
    }
    // Stops only a cluster this run started, and does so after failures as well, before the exit
    // code reports them.
    if (!startDir.isEmpty())
        QProcess::execute(pgCtl, {QStringLiteral("stop"), startDir});
    return ok ? 0 : 1;
}
