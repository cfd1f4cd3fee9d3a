// Entering the module: from IniProc to the receipt window's first paint,
// with the real application server on loopback (SQLite) and the operator's
// secret stored at the default strength (200,000 PBKDF2 rounds). The client
// has logged in once (openServerSession) and the module's connection
// presents the session ticket. Printed beside its anchors measured in the
// same run: the same entry logging in with the secret, a bare connect and
// login of a protocol client by secret and by ticket, and the secret check
// alone.
//
// Run headless: QT_QPA_PLATFORM=offscreen bench_entry [--runs N]

#include "benchreport.h"
#include "benchdatabase.h"
#include "moduletesting.h"
#include "sessionlogin.h"

#include "host/childwindowbase.h"
#include "host/hostcontext.h"
#include "host/testing/useractions.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"

#include "server/demodata.h"
#include "server/operatorstore.h"
#include "server/passwordhash.h"
#include "server/receiptsession.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>

namespace {



// Notes when the first widget inside the MDI area paints.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(QWidget *area) : m_area(area) {}
    qint64 ns = -1;
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (ns < 0 && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (w != m_area && m_area->isAncestorOf(w) && w->window() == m_area->window())
                ns = clock.nsecsElapsed();
        }
        return false;
    }

private:
    QWidget *m_area;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({{QStringLiteral("runs"), QStringLiteral("entries (median)"), QStringLiteral("n"), QStringLiteral("7")}});
    parser.process(app);
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int rounds = 200000;

    BenchDatabase db;
    QString error;
    if (!db.create(false, QString(), &error)) {
        print(error);
        return 1;
    }
    server::DemoOptions shipment;
    shipment.outcomeInvoices = false;
    shipment.uniformInvoices = 10;
    shipment.itemsPerInvoice = 20;
    if (!db.loadDemo(shipment, QStringLiteral("clerk"), QStringLiteral("secret"), &error, nullptr, rounds)) {
        print(error);
        return 1;
    }
    protocol::BackgroundServer server;
    if (!server.start(db.settings().listen, server::receiptSessionFactory(db.settings()), &error)) {
        print(error);
        return 1;
    }

    QList<double> entries, secretEntries, logins, ticketLogins, checks;
    const QString stored = server::hashSecret(QStringLiteral("secret"), rounds);
    // One entry into the module; with a session opened first, its link
    // presents the ticket, else the secret. False with the reason printed.
    auto enter = [&](bool withTicket, QList<double> *into) {
        moduletest::ModuleHost module(server.port());
        if (withTicket && !openServerSession(&error)) {
            print(error);
            return false;
        }
        if (!module.load(&error)) {
            print(error);
            return false;
        }
        host::testing::settle();
        FirstPaint paint(&module.area);
        app.installEventFilter(&paint);
        paint.clock.start();
        module.iniProc();
        if (!host::testing::showAndActivate(module.window())) {
            print(QStringLiteral("the receipt window did not show"));
            return false;
        }
        host::testing::settle();
        app.removeEventFilter(&paint);
        if (paint.ns < 0) {
            print(QStringLiteral("the receipt window did not paint"));
            return false;
        }
        *into << double(paint.ns) / 1e6;
        return true;
    };
    for (int r = 0; r < runs; ++r) {
        // Alternated, so that a busy moment of the machine is shared.
        const bool ticketFirst = r % 2 == 0;
        if (!enter(ticketFirst, ticketFirst ? &entries : &secretEntries)
            || !enter(!ticketFirst, ticketFirst ? &secretEntries : &entries))
            return 1;

        protocol::Client client;
        protocol::ClientOptions options;
        options.port = server.port();
        options.operatorName = QStringLiteral("clerk");
        options.secret = QStringLiteral("secret");
        QString code;
        QElapsedTimer clock;
        clock.start();
        if (!client.connectToServer(options, &code, &error)) {
            print(error);
            return 1;
        }
        logins << double(clock.nsecsElapsed()) / 1e6;
        options.ticket = client.sessionTicket();
        options.secret.clear();
        client.disconnectFromServer();
        clock.start();
        if (!client.connectToServer(options, &code, &error)) {
            print(error);
            return 1;
        }
        ticketLogins << double(clock.nsecsElapsed()) / 1e6;
        client.disconnectFromServer();
        clock.start();
        server::verifySecret(QStringLiteral("secret"), stored);
        checks << double(clock.nsecsElapsed()) / 1e6;
    }
    auto spread = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return QStringLiteral("%1..%2").arg(v.first(), 0, 'f', 0).arg(v.last(), 0, 'f', 0);
    };
    const double entry = median(entries);
    print(QStringLiteral("module entry to first paint, server on loopback, session ticket: median %1 ms (%2 ms over %3 runs)"
                         " (target <= 150 ms: %4)")
              .arg(entry, 0, 'f', 0).arg(spread(entries)).arg(runs)
              .arg(entry <= 150 ? QStringLiteral("met") : QStringLiteral("NOT met")));
    print(QStringLiteral("  anchors: the same entry logging in with the secret %1 ms (%2); a protocol client's connect and"
                         " login by secret %3 ms, by ticket %4 ms; the secret check alone (%5 rounds) %6 ms")
              .arg(median(secretEntries), 0, 'f', 0).arg(spread(secretEntries))
              .arg(median(logins), 0, 'f', 0).arg(median(ticketLogins), 0, 'f', 1).arg(rounds)
              .arg(median(checks), 0, 'f', 0));
    server.stop();
    return 0;
}
