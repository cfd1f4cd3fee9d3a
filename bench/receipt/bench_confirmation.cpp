// The receipt confirmation (sbtConfirmaClick) on large shipments, driven
// through the loaded module as the clerk drives it: every invoice of the
// list marked, the click, the outcome message.
//
// Client side: a stand-in application server on loopback answers
// GeraEntrada at once with a prepared answer that mixes every verdict (a
// quarter of the invoices generated, a quarter refused for stock, a quarter
// for a series, a quarter with two items without an analysis profile), so
// the figure is the window's own work: the collection into the outbound
// sets, their packets, the call's transport, the three result loads and the
// three passes. Printed beside an anchor measured in the same run: the
// record-set engine taking the item list out as a packet and loading it
// into a set of the same layout.
//
// End to end (--end-to-end): the real application server on SQLite with
// 1,000 invoices of 20 items, from the click to the message.
//
// --server-details: end to end, the client also asks DetalheEntrada after
// the answer, as the host client does by default.
//
// Run headless: QT_QPA_PLATFORM=offscreen bench_confirmation [--quick] [--end-to-end] [--server-details]

#include "benchreport.h"
#include "benchdatabase.h"
#include "moduletesting.h"
#include "transferdata.h"

#include "host/commandbutton.h"
#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/testing/useractions.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/server.h"
#include "protocol/value.h"

#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include "server/demodata.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

namespace {


qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


QByteArray packetOf(const records::Layout &layout, const QList<QVariantList> &rows)
{
    records::Packet packet;
    packet.fields = layout.fields;
    packet.rows = rows;
    return records::encodePacket(packet);
}

// The invoice list with every marker "S".
QByteArray allMarked(const QByteArray &invoices)
{
    records::Packet packet;
    QString error;
    records::decodePacket(invoices, &packet, &error);
    for (QVariantList &row : packet.rows)
        row[0] = QStringLiteral("S");
    return records::encodePacket(packet);
}

// The answer of GeraEntrada for transferData(invoices, ...): every verdict
// by turns.
QVariantList mixedAnswer(int invoices)
{
    QList<QVariantList> generated, withoutProfile, refused;
    for (int i = 0; i < invoices; ++i) {
        const QString branch = moduletest::branchOf(i);
        const QString entry = moduletest::entryOf(i);
        switch (i % 4) {
        case 0:
            generated << QVariantList{branch, entry};
            break;
        case 1:
            refused << QVariantList{branch, entry, QStringLiteral("IrreEsto")};
            break;
        case 2:
            refused << QVariantList{branch, entry, QStringLiteral("S%1").arg(i % 7)};
            break;
        default:
            for (const char *sequence : {"0001", "0002"})
                withoutProfile << QVariantList{branch, entry, QString::fromLatin1(sequence),
                                               QStringLiteral("PF01")};
        }
    }
    return {QStringLiteral("ERRO"), packetOf(records::layouts::cdsNotasOk(), generated),
            packetOf(records::layouts::cdsSemVige(), withoutProfile),
            packetOf(records::layouts::cdsIrrEsto(), refused)};
}

// Answers GeraEntrada at once with the prepared answer and notes when the
// request arrived and when the answer left.
struct Stand
{
    QVariant answer;
    std::atomic<qint64> arrivedNs{0};
    std::atomic<qint64> answeredNs{0};
};

class AnsweringSession : public protocol::Session
{
public:
    explicit AnsweringSession(std::shared_ptr<Stand> stand) : m_stand(std::move(stand)) {}

    protocol::Reply login(const QString &, const QString &) override
    {
        return protocol::Reply::success();
    }
    protocol::Reply call(const protocol::CallContext &, const QString &, const QString &method,
                         QVariantList &) override
    {
        m_stand->arrivedNs = nowNs();
        if (method != QLatin1String("GeraEntrada"))
            return protocol::Reply::failure(QStringLiteral("no-such-method"), method);
        protocol::Reply reply = protocol::Reply::success(m_stand->answer);
        m_stand->answeredNs = nowNs();
        return reply;
    }

private:
    std::shared_ptr<Stand> m_stand;
};

struct Window
{
    records::RecordSet *notas = nullptr;
    records::RecordSet *itens = nullptr;
    host::CommandButton *confirm = nullptr;
};

Window windowOf(moduletest::ModuleHost &module)
{
    return {module.component<records::RecordSet>("cdsNotas"),
            module.component<records::RecordSet>("cdsItemProduto"),
            module.component<host::CommandButton>("sbtConfirma")};
}

// One click as the clerk gives it, the outcome message noted. Returns the
// milliseconds from the click until it returned; *toMessage until the
// message was shown.
double clickConfirm(moduletest::ModuleHost &module, double *toMessage)
{
    qint64 shownNs = 0;
    module.presenter->onMessage = [&](const auto &) { shownNs = nowNs(); };
    const qint64 start = nowNs();
    // The handler itself, as the button's click runs it: an outcome shown
    // as an error ends it with the silent abort.
    try {
        windowOf(module).confirm->Click();
    } catch (const host::SilentAbort &) {
    }
    const qint64 end = nowNs();
    module.presenter->onMessage = nullptr;
    if (toMessage)
        *toMessage = double(shownNs - start) / 1e6;
    return double(end - start) / 1e6;
}

struct ClientFigures
{
    double total = 0;       // click to return
    double toServer = 0;    // click to the request's arrival
    double fromServer = 0;  // the answer's departure to the message
    double anchor = 0;      // packet take-out and load of the item list
    QString outcome;
};

bool clientSide(int invoices, int runs, ClientFigures *figures)
{
    const int itemsPerInvoice = 20;
    auto stand = std::make_shared<Stand>();
    stand->answer = mixedAnswer(invoices);
    protocol::BackgroundServer server;
    protocol::ServerOptions options;
    options.loginFailureDelayMs = 0;
    options.maxFrameBytes = qint64(1) << 30;
    QString error;
    if (!server.start(options, [stand](QString *) { return std::make_unique<AnsweringSession>(stand); },
                      &error)) {
        print(error);
        return false;
    }
    moduletest::ModuleHost module(server.port());
    host::hostValues().callTimeoutMs = 600000;
    if (!module.load(&error)) {
        print(error);
        return false;
    }
    module.iniProc();
    if (!host::testing::showAndActivate(module.window())) {
        print(QStringLiteral("the receipt window did not show"));
        return false;
    }
    const moduletest::TransferData data = moduletest::transferData(invoices, itemsPerInvoice);
    const QByteArray marked = allMarked(data.invoices);
    const Window window = windowOf(module);

    QList<double> totals, toServer, fromServer, anchors;
    for (int r = 0; r < runs; ++r) {
        window.notas->setData(marked);
        window.itens->setData(data.items);
        host::testing::settle();
        const qint64 start = nowNs();
        double toMessage = 0;
        totals << clickConfirm(module, &toMessage);
        toServer << double(stand->arrivedNs - start) / 1e6;
        fromServer << toMessage - double(stand->answeredNs - start) / 1e6;
        figures->outcome = module.presenter->texts().value(0);
        module.presenter->clear();
        host::testing::settle();

        // The anchor: the same item rows taken out as a packet and loaded.
        records::RecordSet scratch(records::layouts::cdsItemProduto());
        const qint64 anchorStart = nowNs();
        const QByteArray packet = window.itens->data();
        scratch.setData(packet);
        anchors << double(nowNs() - anchorStart) / 1e6;
    }
    figures->total = median(totals);
    figures->toServer = median(toServer);
    figures->fromServer = median(fromServer);
    figures->anchor = median(anchors);
    return true;
}

// End to end: the real application server on SQLite with `invoices`
// receivable invoices of 20 items from 0001 to 0002, every one marked, from
// the click to the message. One run: the next would find them received.
bool endToEnd(int invoices, bool serverDetails, double *ms, QString *outcome, int *entries)
{
    BenchDatabase db;
    QString error;
    if (!db.create(false, QString(), &error)) {
        print(error);
        return false;
    }
    server::DemoOptions options;
    options.outcomeInvoices = false;
    options.uniformInvoices = invoices;
    options.itemsPerInvoice = 20;
    if (!db.loadDemo(options, QStringLiteral("clerk"), QStringLiteral("secret"), &error)) {
        print(error);
        return false;
    }
    protocol::BackgroundServer server;
    if (!server.start(db.settings().listen, server::receiptSessionFactory(db.settings()), &error)) {
        print(error);
        return false;
    }

    // The lists as the filter dialog loads them: getNotas for the year.
    protocol::Client client;
    protocol::ClientOptions clientOptions;
    clientOptions.port = server.port();
    clientOptions.operatorName = QStringLiteral("clerk");
    clientOptions.secret = QStringLiteral("secret");
    clientOptions.callTimeoutMs = 600000;
    QString code;
    if (!client.connectToServer(clientOptions, &code, &error)) {
        print(error);
        return false;
    }
    const auto date = [](QDate d) { return QVariant::fromValue(protocol::OleDate{server::oleFromDate(d)}); };
    const protocol::CallResult notas = client.call(
        server::RemoteObjectName, QStringLiteral("getNotas"),
        {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), date({2000, 1, 1}),
         date({2100, 12, 31}), QVariant::fromValue(protocol::OleDate{0}),
         QVariant::fromValue(protocol::OleDate{0}), QStringLiteral("T")});
    client.disconnectFromServer();
    if (!notas.ok) {
        print(notas.message);
        return false;
    }

    moduletest::ModuleHost module(server.port());
    host::hostValues().callTimeoutMs = 600000;
    host::hostValues().confirmServerDetails = serverDetails;
    if (!module.load(&error)) {
        print(error);
        return false;
    }
    module.iniProc();
    if (!host::testing::showAndActivate(module.window()))
        return false;
    const Window window = windowOf(module);
    window.notas->setData(allMarked(notas.answer.toList().value(0).toByteArray()));
    window.itens->setData(notas.answer.toList().value(1).toByteArray());
    host::testing::settle();
    double toMessage = 0;
    clickConfirm(module, &toMessage);
    *ms = toMessage;
    *outcome = module.presenter->texts().value(0);
    auto c = server::DbConnection::open(db.settings().database, QStringLiteral("count"), 0, &error);
    if (!c) {
        print(error);
        return false;
    }
    QSqlQuery count(c->db());
    *entries = count.exec(QStringLiteral("SELECT COUNT(*) FROM ENTRADA")) && count.next() ? count.value(0).toInt() : -1;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("quick"), QStringLiteral("small sizes, one run (the test suite's run); no targets")},
        {QStringLiteral("end-to-end"), QStringLiteral("also the real server on SQLite, 1,000 invoices of 20 items")},
        {QStringLiteral("server-details"), QStringLiteral("end to end: the details asked of the server too")},
        {QStringLiteral("runs"), QStringLiteral("runs per size (median)"), QStringLiteral("n"), QStringLiteral("5")},
        {QStringLiteral("sizes"), QStringLiteral("invoice counts, 20 items each"), QStringLiteral("list")},
    });
    parser.process(app);
    const bool quick = parser.isSet(QStringLiteral("quick"));
    const int runs = quick ? 1 : std::max(1, parser.value(QStringLiteral("runs")).toInt());
    QList<int> sizes = quick ? QList<int>{500, 5000} : QList<int>{10000, 100000};
    if (parser.isSet(QStringLiteral("sizes"))) {
        sizes.clear();
        for (const QString &n : parser.value(QStringLiteral("sizes")).split(u',', Qt::SkipEmptyParts))
            sizes << n.toInt();
    }

    QList<ClientFigures> figures;
    for (const int invoices : std::as_const(sizes)) {
        ClientFigures f;
        if (!clientSide(invoices, invoices > 20000 ? 1 : runs, &f))
            return 1;
        figures << f;
        print(QStringLiteral("client side  %1 invoices + %2 items: %3 ms (click to request %4 ms, "
                             "answer to message %5 ms); anchor (item list out and in) %6 ms, "
                             "%7x; \"%8\"")
                  .arg(invoices).arg(invoices * 20).arg(f.total, 0, 'f', 0)
                  .arg(f.toServer, 0, 'f', 0).arg(f.fromServer, 0, 'f', 0).arg(f.anchor, 0, 'f', 0)
                  .arg(f.total / f.anchor, 0, 'f', 1).arg(f.outcome));
    }
    if (figures.size() > 1) {
        const double growth = figures[1].total / figures[0].total;
        print(QStringLiteral("growth: %1x the data, %2x the time (anchor %3x)")
                  .arg(double(sizes[1]) / sizes[0], 0, 'f', 0).arg(growth, 0, 'f', 1)
                  .arg(figures[1].anchor / figures[0].anchor, 0, 'f', 1));
        if (!quick) {
            print(QStringLiteral("target: 10,000 invoices in at most 300 ms: %1; 10x the data in at most "
                                 "12x the time: %2")
                      .arg(figures[0].total <= 300 ? QStringLiteral("met") : QStringLiteral("missed"),
                           growth <= 12 ? QStringLiteral("met") : QStringLiteral("missed")));
        }
    }
    if (parser.isSet(QStringLiteral("end-to-end"))) {
        double ms = 0;
        QString outcome;
        int entries = 0;
        if (!endToEnd(1000, parser.isSet(QStringLiteral("server-details")), &ms, &outcome, &entries))
            return 1;
        print(QStringLiteral("end to end (real server, SQLite)  1000 invoices + 20000 items: click to "
                             "message %1 ms; \"%2\"; %3 receiving entries")
                  .arg(ms, 0, 'f', 0).arg(outcome).arg(entries));
    }
    return 0;
}
