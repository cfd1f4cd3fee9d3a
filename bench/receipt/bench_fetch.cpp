// The fetch as the clerk makes it: from the click on the filter dialog's
// confirm to the invoice grid showing the invoices, through the real
// application server on SQLite, with the loaded module.
//
// Beside the whole it prints its parts, each measured on its own in the
// same run: the server's part (getNotas in-process: the queries and the two
// packets), the transfer (the same call through the protocol on loopback,
// less the server's part), and the client's load (the two packets into the
// window's lists and the grid's first paint). The anchor is a plain read of
// the same rows through SQLite's own API.
//
// --process: the whole again with qtr-server as a process of its own on the
// same database, as a site runs it.
//
// Run headless: QT_QPA_PLATFORM=offscreen bench_fetch [--quick] [--runs n] [--invoices n] [--verbose] [--process]

#include "benchreport.h"
#include "benchdatabase.h"
#include "moduletesting.h"
#include "plainread.h"

#include "host/commandbutton.h"
#include "host/datagrid.h"
#include "host/hostcontext.h"
#include "host/testing/gridactions.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/value.h"

#include "records/recordset.h"

#include "server/demodata.h"
#include "server/getnotas.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlError>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>

namespace {


qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double msSince(qint64 startNs)
{
    return double(nowNs() - startNs) / 1e6;
}


const QDate firstDay(2000, 1, 1);
const QDate lastDay(2099, 12, 31);

QVariantList getNotasArguments()
{
    const auto date = [](QDate d) { return QVariant::fromValue(protocol::OleDate{server::oleFromDate(d)}); };
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    return {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), date(firstDay),
            date(lastDay), none, none, QStringLiteral("T")};
}

// The grid painted as the clerk first sees it, now.
void paintNow(host::DataGrid *grid)
{
    QCoreApplication::processEvents();
    grid->viewport()->repaint();
}

struct Figures
{
    double whole = 0;   // click to the grid painted
    double wholeProcess = 0; // the same, the server a process of its own
    double server = 0;  // getNotas in-process
    double call = 0;    // the call through the protocol, answer decoded
    double load = 0;    // the packets into the lists and the grid's paint
    double anchor = 0;  // plain read
    int invoices = 0;
    int items = 0;
};

bool verbose = false;
bool processToo = false;

// The window on a server at `port`: the client's load of the given packets
// (when `loadMs`) and the whole from the click, `runs` times each.
bool measureWindow(quint16 port, int runs, int invoices, const QByteArray &invoicePacket,
                   const QByteArray &itemPacket, QList<double> *loadMs, QList<double> *wholeMs)
{
    QString error;
    moduletest::ModuleHost module(port);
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
    auto *notas = module.component<records::RecordSet>("cdsNotas");
    auto *itens = module.component<records::RecordSet>("cdsItemProduto");
    auto *grid = module.component<host::DataGrid>("dbgNotas");
    module.component<QLineEdit>("medFilialSaida")->setText(QStringLiteral("0001"));
    module.component<QLineEdit>("medFilialDestino")->setText(QStringLiteral("0002"));

    // The client's load: the packets the server gave, into the lists as the
    // dialog loads them (the invoices first), and the grid's paint.
    for (int r = 0; loadMs && r < runs; ++r) {
        notas->close();
        itens->close();
        paintNow(grid);
        const qint64 start = nowNs();
        notas->setData(invoicePacket);
        itens->setData(itemPacket);
        paintNow(grid);
        *loadMs << msSince(start);
    }
    notas->close();
    itens->close();

    // The whole: the dialog opened, the dates typed, the click on its
    // confirm starts the clock, which stops when the dialog has gone and the
    // grid has painted the invoices.
    host::testing::setStuckModalTimeout(600000);
    for (int r = 0; r < runs; ++r) {
        qint64 start = 0;
        bool closed = false;
        host::testing::onNextModal([&](QDialog *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("depDtEntrIni"))->setText(firstDay.toString(QStringLiteral("dd/MM/yyyy")));
            dialog->findChild<QLineEdit *>(QStringLiteral("depDtEntrFin"))->setText(lastDay.toString(QStringLiteral("dd/MM/yyyy")));
            auto *confirm = dialog->findChild<host::CommandButton *>(QStringLiteral("sbtConfirma"));
            start = nowNs();
            host::testing::click(confirm);
            closed = !dialog->isVisible();
            if (!closed)
                dialog->reject();
        });
        // The first time from the branch panel (leaving it opens the
        // dialog), then by Ctrl+L in the grid.
        if (QApplication::focusWidget() == grid)
            host::testing::pressGridKey(grid, Qt::Key_L, Qt::ControlModifier);
        else
            host::testing::focusByUser(grid);
        paintNow(grid);
        *wholeMs << msSince(start);
        if (verbose)
            print(QStringLiteral("  run %1: click to grid shown %2 ms").arg(r + 1).arg(wholeMs->last(), 0, 'f', 0));
        if (!closed || notas->recordCount() != invoices) {
            print(QStringLiteral("the fetch did not list the invoices: %1")
                      .arg(module.presenter->texts().join(QLatin1String(" | "))));
            return false;
        }
    }
    module.unload();
    return true;
}

// qtr-server serving `database` as a process of its own on a free loopback
// port; stopped with SIGTERM when the object goes.
class ServerProcess
{
public:
    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(20000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool start(const QString &database, quint16 *port, QString *error)
    {
        // The log goes to a file: a pipe nobody reads would stop the server.
        const QString log = m_dir.filePath(QStringLiteral("server.log"));
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(log);
        m_process.start(QStringLiteral(QTR_SERVER_PROGRAM),
                        {QStringLiteral("serve"), QStringLiteral("--server-port"), QStringLiteral("0"),
                         QStringLiteral("--database-path"), database, QStringLiteral("--limits-call-timeout-sec"),
                         QStringLiteral("600")});
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        QDeadlineTimer deadline(15000);
        QByteArray text;
        while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
            QThread::msleep(20);
            QFile file(log);
            if (file.open(QIODevice::ReadOnly))
                text = file.readAll();
            const QRegularExpressionMatch match = listening.match(QString::fromLocal8Bit(text));
            if (match.hasMatch()) {
                *port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        *error = QStringLiteral("qtr-server did not start listening: %1").arg(QString::fromLocal8Bit(text));
        return false;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

bool run(int invoices, int runs, Figures *f)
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
    server::DemoSummary summary;
    auto c = db.loadDemo(options, QStringLiteral("clerk"), QStringLiteral("secret"), &error, &summary);
    if (!c) {
        print(error);
        return false;
    }

    // The server's part and the anchor, in turns.
    server::InvoiceFilter filter;
    server::Refusal refusal;
    if (!server::parseGetNotasArguments(getNotasArguments(), &filter, &refusal)) {
        print(refusal.message);
        return false;
    }
    const protocol::CallContext context(QStringLiteral("bench"), QDeadlineTimer(3600000), nullptr);
    QList<double> serverMs, anchorMs;
    QByteArray invoicePacket, itemPacket;
    for (int r = 0; r < runs; ++r) {
        anchorMs << plainReadSqliteMs(*c, filter);
        const qint64 start = nowNs();
        if (!server::runGetNotas(*c, filter, context, &invoicePacket, &itemPacket, &refusal)) {
            print(refusal.message);
            return false;
        }
        serverMs << msSince(start);
    }

    protocol::BackgroundServer server;
    if (!server.start(db.settings().listen, server::receiptSessionFactory(db.settings()), &error)) {
        print(error);
        return false;
    }

    // The call alone, through the protocol.
    QList<double> callMs;
    {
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
        for (int r = 0; r < runs; ++r) {
            const qint64 start = nowNs();
            const protocol::CallResult notas =
                client.call(server::RemoteObjectName, QStringLiteral("getNotas"), getNotasArguments());
            callMs << msSince(start);
            if (!notas.ok) {
                print(notas.message);
                return false;
            }
        }
        client.disconnectFromServer();
    }

    // The host's shared connection, as the client opens it on SQLite: the
    // branch panel looks the two branches up through it.
    {
        QSqlDatabase shared = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), host::hostValues().databaseConnection);
        shared.setDatabaseName(db.settings().database.path);
        shared.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!shared.open()) {
            print(shared.lastError().text());
            return false;
        }
    }
    QList<double> loadMs, wholeMs;
    if (!measureWindow(server.port(), runs, summary.invoices, invoicePacket, itemPacket, &loadMs, &wholeMs))
        return false;
    if (processToo) {
        // The same, the server a process of its own, as a site runs it.
        server.stop();
        ServerProcess process;
        quint16 port = 0;
        QList<double> processMs;
        if (!process.start(db.settings().database.path, &port, &error)
            || !measureWindow(port, runs, summary.invoices, invoicePacket, itemPacket, nullptr, &processMs)) {
            print(error);
            return false;
        }
        f->wholeProcess = median(processMs);
    }
    f->whole = median(wholeMs);
    f->server = median(serverMs);
    f->call = median(callMs);
    f->load = median(loadMs);
    f->anchor = median(anchorMs);
    f->invoices = summary.invoices;
    f->items = summary.items;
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
        {QStringLiteral("quick"), QStringLiteral("1,000 invoices, one run (the test suite's run); no target")},
        {QStringLiteral("runs"), QStringLiteral("runs (median)"), QStringLiteral("n"), QStringLiteral("5")},
        {QStringLiteral("verbose"), QStringLiteral("each run's whole")},
        {QStringLiteral("process"), QStringLiteral("the whole again with qtr-server as a process of its own")},
        {QStringLiteral("invoices"), QStringLiteral("invoices, 20 items each"), QStringLiteral("n"),
         QStringLiteral("10000")},
    });
    parser.process(app);
    const bool quick = parser.isSet(QStringLiteral("quick"));
    verbose = parser.isSet(QStringLiteral("verbose"));
    processToo = parser.isSet(QStringLiteral("process"));
    const int runs = quick ? 1 : std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int invoices = quick ? 1000 : std::max(1, parser.value(QStringLiteral("invoices")).toInt());

    Figures f;
    if (!run(invoices, runs, &f))
        return 1;
    print(QStringLiteral("fetch  %1 invoices + %2 items, SQLite, median of %3:").arg(f.invoices).arg(f.items).arg(runs));
    print(QStringLiteral("  click to grid shown       %1 ms").arg(f.whole, 0, 'f', 0));
    if (processToo)
        print(QStringLiteral("  the same, qtr-server a process of its own  %1 ms").arg(f.wholeProcess, 0, 'f', 0));
    print(QStringLiteral("  server's part (in-process getNotas)  %1 ms").arg(f.server, 0, 'f', 0));
    print(QStringLiteral("  transfer (call less server's part)   %1 ms").arg(f.call - f.server, 0, 'f', 0));
    print(QStringLiteral("  client's load (lists and paint)      %1 ms").arg(f.load, 0, 'f', 0));
    print(QStringLiteral("  anchor: plain read of the same rows  %1 ms; whole / anchor = %2x")
              .arg(f.anchor, 0, 'f', 0).arg(f.whole / f.anchor, 0, 'f', 2));
    if (!quick && f.invoices >= 10000)
        print(QStringLiteral("target: at most 600 ms: %1")
                  .arg(f.whole <= 600 ? QStringLiteral("met") : QStringLiteral("NOT met")));
    return 0;
}
