// A clerk's machine set up with two application servers on the same data:
// when the one in use is stopped the client moves to the other, logs in
// there with its session ticket (the secret is gone by then), repeats the
// invoice list by itself and never a receipt, which the clerk confirms
// again; the status line names the server in use.

#include "world.h"

#include "clientsettings.h"
#include "hostsetup.h"
#include "sessionlogin.h"

#include "host/commandbutton.h"
#include "host/hostcontext.h"
#include "host/serverchoice.h"
#include "host/serverlink.h"
#include "host/testing/useractions.h"

#include "records/fieldnames.h"
#include "records/recordset.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <future>
#include <thread>

using e2e::World;

namespace {

// A TCP relay in front of a server, on a thread of its own (the client
// waits without an event loop): cut() drops every connection at once and
// takes no more, as a server machine that went away would, while the server
// behind it finishes whatever it was doing.
class Relay : public QThread
{
public:
    explicit Relay(quint16 target) : m_target(target) {}
    ~Relay() override
    {
        quit();
        wait();
    }

    quint16 open()
    {
        start();
        return m_port.get_future().get();
    }

    void cut()
    {
        QMetaObject::invokeMethod(m_holder, [this] {
            m_listener->close();
            for (QTcpSocket *socket : m_holder->findChildren<QTcpSocket *>())
                socket->abort();
        }, Qt::BlockingQueuedConnection);
    }

protected:
    void run() override
    {
        QObject holder;
        QTcpServer listener;
        m_holder = &holder;
        m_listener = &listener;
        listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&listener, &QTcpServer::newConnection, &holder, [&] {
            while (QTcpSocket *in = listener.nextPendingConnection()) {
                in->setParent(&holder);
                auto *out = new QTcpSocket(&holder);
                out->connectToHost(QHostAddress::LocalHost, m_target);
                if (!out->waitForConnected(2000)) {
                    in->abort();
                    continue;
                }
                QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
                QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                QObject::connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
                QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
                if (in->bytesAvailable() > 0)
                    out->write(in->readAll());
            }
        });
        m_port.set_value(listener.serverPort());
        exec();
    }

private:
    quint16 m_target;
    std::promise<quint16> m_port;
    QObject *m_holder = nullptr;
    QTcpServer *m_listener = nullptr;
};

} // namespace

class ServerFailoverTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fetchMovesToTheOtherServer();
    void receiptNotRepeatedBehindTheClerk();

private:
    int calledTimes(const QString &method) const;
    QString endpoint(quint16 port) const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    bool mark(const QString &invoice);
    qint64 entries() const
    {
        return m_world->count(QStringLiteral(
            "SELECT COUNT(*) FROM ENTRADA WHERE CDFILIAL = '0001' AND NRLANCTONF = '1004'"));
    }

    std::unique_ptr<World> m_world;
    quint16 m_first = 0;
    quint16 m_second = 0;
};

void ServerFailoverTest::initTestCase()
{
    e2e::startWorld(m_world);
    QVERIFY(m_world);
    QVERIFY(m_world->exec(QStringLiteral("INSERT INTO SERIEENTRADA (CDFILIAL, CDSERIE) VALUES ('0002', '1')")));
    QVERIFY(m_world->exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO,"
                                         " NRLOTEESTQ, NRSUBLOTE, QTESTOQUE)"
                                         " VALUES ('0001', 'TRANSF', '0002', 'P1', 'LT1', '0001', 100000)")));
    m_world->closeSharedDatabase();
    // The world's own server stays out: both of the clerk's are spares,
    // stopped at will.
    m_world->stopServer();
    QString error;
    m_first = m_world->startSpareServer(&error);
    QVERIFY2(m_first, qPrintable(error));
    m_second = m_world->startSpareServer(&error);
    QVERIFY2(m_second, qPrintable(error));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("client.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[server]\nhosts=%1, %2\n[login]\noperator=clerk\n[host]\nprocessingBranch=0002\n")
                   .arg(endpoint(m_first), endpoint(m_second))
                   .toUtf8());
    file.close();
    qputenv("QTR_SECRET", "secret");
    ClientSettings settings;
    QVERIFY2(loadClientSettings({QStringLiteral("qtr-client"), QStringLiteral("--config"), ini}, &settings, &error),
             qPrintable(error));
    qunsetenv("QTR_SECRET");
    QCOMPARE(settings.servers.size(), 2);
    applyHostValues(settings);
    // It starts at either; this test starts at the first.
    QVERIFY2(QStringList({endpoint(m_first), endpoint(m_second)}).contains(host::ServerChoice::inUse()),
             qPrintable(host::ServerChoice::inUse()));
    host::ServerChoice::setServers(settings.servers, 0);
    QVERIFY2(openServerSession(&error), qPrintable(error));
    QVERIFY(host::hostValues().operatorSecret.isEmpty());
    QVERIFY(!host::hostValues().sessionTicket.isEmpty());
}

void ServerFailoverTest::cleanupTestCase()
{
    host::hostValues().lookupsThroughServer = false;
    host::ServerChoice::setServers({}, -1);
    m_world.reset();
}

int ServerFailoverTest::calledTimes(const QString &method) const
{
    int times = 0;
    for (const e2e::Call &call : m_world->calls())
        times += call.method == method ? 1 : 0;
    return times;
}

bool ServerFailoverTest::mark(const QString &invoice)
{
    records::RecordSet *notas = m_world->find<records::RecordSet>("cdsNotas");
    if (!notas || notas->recordCount() != 1
        || notas->fieldByName(records::fields::NRLANCTONF).asString() != invoice)
        return false;
    notas->edit();
    notas->fieldByName(records::fields::IDMARCADO).setAsString(QStringLiteral("S"));
    notas->post();
    host::testing::settle();
    return true;
}

void ServerFailoverTest::fetchMovesToTheOtherServer()
{
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 2, 1), QDate(2025, 2, 28),
                            &error),
             qPrintable(error));
    QCOMPARE(host::ServerChoice::inUse(), endpoint(m_first));
    QVERIFY(sessionStatusText().endsWith(QStringLiteral("Servidor %1").arg(endpoint(m_first))));

    // The server in use stops while the module's link is connected to it.
    QSignalSpy moved(&host::ServerChoice::instance(), &host::ServerChoice::serverChanged);
    m_world->stopSpareServer(m_first);
    m_world->clearCalls();
    m_world->presenter().clear();
    QVERIFY2(m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 2, 1), QDate(2025, 2, 28),
                            &error),
             qPrintable(error));
    QVERIFY(m_world->presenter().messages.isEmpty());
    QCOMPARE(host::ServerChoice::inUse(), endpoint(m_second));
    QVERIFY(!moved.isEmpty());
    QCOMPARE(moved.last().at(0).toString(), endpoint(m_second));
    QVERIFY(sessionStatusText().endsWith(QStringLiteral("Servidor %1").arg(endpoint(m_second))));
    QCOMPARE(calledTimes(QStringLiteral("getNotas")), 1);
    e2e::checkNoModalLeft();
}

void ServerFailoverTest::receiptNotRepeatedBehindTheClerk()
{
    // The second server now sits behind a relay, a third takes the first
    // one's place in the list.
    QString error;
    Relay relay(m_second);
    const quint16 relayed = relay.open();
    QVERIFY(relayed);
    const quint16 third = m_world->startSpareServer(&error);
    QVERIFY2(third, qPrintable(error));
    host::ServerChoice::setServers({{QStringLiteral("127.0.0.1"), relayed}, {QStringLiteral("127.0.0.1"), third}},
                                   0);
    // The module's link, still at the second server itself, starts over.
    auto *link = m_world->find<host::ServerLink>("netRecebRemes");
    QVERIFY(link);
    link->Close();
    QVERIFY2(m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 2, 1), QDate(2025, 2, 28),
                            &error),
             qPrintable(error));
    QVERIFY(mark(QStringLiteral("1004")));

    // The receipt reaches the server, whose machine goes away while the
    // call is in flight: the clerk is told, and nothing asks it again.
    m_world->clearCalls();
    m_world->presenter().clear();
    m_world->setCallDelay(QStringLiteral("GeraEntrada"), 600);
    std::thread cutter([&relay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        relay.cut();
    });
    host::testing::click(m_world->find<host::CommandButton>("sbtConfirma"));
    host::testing::settle();
    cutter.join();
    m_world->setCallDelay(QStringLiteral("GeraEntrada"), 0);
    QCOMPARE(calledTimes(QStringLiteral("GeraEntrada")), 1);
    const QList<host::testing::RecordingPresenter::Message> &messages = m_world->presenter().messages;
    QVERIFY(!messages.isEmpty());
    QVERIFY2(messages.last().text.contains(QStringLiteral("Tente de novo")), qPrintable(messages.last().text));
    QCOMPARE(host::ServerChoice::inUse(), endpoint(third));

    // The server behind may have finished it or (seeing its client gone)
    // given it up. The clerk fetches again, at the other server, and
    // confirms what is still pending: received once either way.
    QTest::qWait(1000);
    const qint64 before = entries();
    QVERIFY(before == 0 || before == 1);
    m_world->presenter().clear();
    QVERIFY2(m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 2, 1), QDate(2025, 2, 28),
                            &error),
             qPrintable(error));
    if (before == 0) {
        QVERIFY(mark(QStringLiteral("1004")));
        host::testing::click(m_world->find<host::CommandButton>("sbtConfirma"));
        host::testing::settle();
        QCOMPARE(calledTimes(QStringLiteral("GeraEntrada")), 2);
    }
    QCOMPARE(entries(), qint64(1));
    m_world->stopSpareServer(third);
    e2e::checkNoModalLeft();
}

QTEST_MAIN(ServerFailoverTest)
#include "tst_serverfailover.moc"
