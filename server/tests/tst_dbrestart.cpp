// PostgreSQL restarted under logged-in clients (pg_ctl -m fast restart, on a
// cluster of this test's own, since the shared one serves other tests at the
// same time): their next calls work on the same client connections, a read
// caught by the drop is run again, and a receipt caught by it is refused in
// words that say to try again, which is then safe.

#include "clerklogin.h"
#include "fixture.h"
#include "outbound.h"
#include "testdb.h"

#include "server/lookups.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"
#include "protocol/value.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <future>
#include <optional>

using namespace server;
namespace codes = protocol::codes;

namespace {

const QString secret = QStringLiteral("ana-secret-1");

bool pgCtl(const QString &command, const QString &dir, QString *output)
{
    QProcess p;
    p.start(QStringLiteral(QTR_PG_CTL), {command, dir});
    const bool done = p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QVariantList getNotasArguments()
{
    const QVariant day = QVariant::fromValue(protocol::OleDate{45663});   // 2025-01-06
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    return {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), day, day, none, none, QStringLiteral("T")};
}

} // namespace

class TestDbRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void callsAfterARestart();
    void readCaughtByTheDropRunsAgain();
    void receiptCaughtByTheDropSaysTryAgain();

private:
    protocol::ClientOptions options() const;
    // The cluster's superuser on the test's database.
    QSqlDatabase admin();
    bool restart();
    // Waits until a statement of another session waits for a lock.
    bool someoneWaits();

    QTemporaryDir m_cluster;
    std::optional<TestDatabase> m_db;
    std::unique_ptr<DbConnection> m_c;
    protocol::BackgroundServer m_server;
    QMap<QString, QString> m_superuser;
};

void TestDbRestart::initTestCase()
{
    QVERIFY(m_cluster.isValid());
    QString output;
    QVERIFY2(pgCtl(QStringLiteral("start"), m_cluster.path(), &output), qPrintable(output));
    const QString conninfo = QDir(m_cluster.path()).filePath(QStringLiteral("conninfo"));
    QFile info(conninfo);
    QVERIFY(info.open(QIODevice::ReadOnly));
    for (const QByteArray &line : info.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            m_superuser.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    qputenv("QTR_PG_CONNINFO_FILE", conninfo.toLocal8Bit());

    QString error;
    m_db.emplace();
    QVERIFY2(m_db->create(&error), qPrintable(error));
    m_c = m_db->connect(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.transferRoute(QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("P1")));
    for (int n = 1; n <= 3; ++n)
        QVERIFY(f.invoiceWithItems(QStringLiteral("0001"), QString::number(100000 + n), QStringLiteral("0002"),
                                   QDate(2025, 1, 6), 3, QStringLiteral("P1"), 1));
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), secret, {QStringLiteral("0002")}, 10000, &error),
             qPrintable(error));
    QVERIFY2(m_server.start(m_db->settings().listen, receiptSessionFactory(m_db->settings()), &error), qPrintable(error));
}

void TestDbRestart::cleanupTestCase()
{
    // A failed case may have left its lock: the sessions waiting for it end.
    if (QSqlDatabase::contains(QStringLiteral("restart-admin")))
        QSqlDatabase::database(QStringLiteral("restart-admin"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("restart-admin"));
    m_server.stop();
    m_c.reset();
    m_db.reset();
    QString output;
    pgCtl(QStringLiteral("stop"), m_cluster.path(), &output);
}

protocol::ClientOptions TestDbRestart::options() const
{
    return clerkLogin(m_server.port(), QStringLiteral("ana"), secret, {}, 60000);
}

QSqlDatabase TestDbRestart::admin()
{
    const QString name = QStringLiteral("restart-admin");
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.close();
    db.setHostName(m_superuser.value(QStringLiteral("host")));
    db.setPort(m_superuser.value(QStringLiteral("port")).toInt());
    db.setUserName(m_superuser.value(QStringLiteral("user")));
    db.setPassword(m_superuser.value(QStringLiteral("password")));
    db.setDatabaseName(m_db->settings().database.name);
    if (!db.open())
        qWarning() << db.lastError().text();
    return db;
}

bool TestDbRestart::restart()
{
    QString output;
    if (!pgCtl(QStringLiteral("restart"), m_cluster.path(), &output)) {
        qWarning().noquote() << output;
        return false;
    }
    // The test's own connection went too.
    QString error;
    m_c->restoreIfLost(&error, 10000);
    return true;
}

bool TestDbRestart::someoneWaits()
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("restart-admin"), false);
    for (int i = 0; i < 200; ++i) {
        QSqlQuery q(db);
        // pg_locks, not pg_stat_activity: the latter is a snapshot for the
        // whole transaction, and this runs inside the one holding the lock.
        if (q.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted")) && q.next()
            && q.value(0).toInt() > 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Before: every call of a connection opened before the restart answered
// "server", for good.
void TestDbRestart::callsAfterARestart()
{
    protocol::Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(options(), &code, &message), qPrintable(message));
    protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("getNotas"), getNotasArguments());
    QVERIFY2(r.ok, qPrintable(r.message));

    QVERIFY(restart());
    r = client.call(RemoteObjectName, QStringLiteral("getNotas"), getNotasArguments());
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    r = client.call(RemoteObjectName, BranchLookupMethod, {QStringLiteral("0002"), QVariant()});
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    r = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"),
                    {invoicesPacket({QStringLiteral("0001/100001")}), itemsPacket({}), QStringLiteral("0002"),
                     QStringLiteral("ana")});
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    QCOMPARE(r.answer.toList().value(0).toString(), QStringLiteral("OK"));
    QVERIFY(client.isConnected());

    // And again, with the client idle in between: the same.
    QVERIFY(restart());
    r = client.call(RemoteObjectName, OperationTypeLookupMethod, {});
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
}

// A read whose connection is ended under it (the administrator's
// pg_terminate_backend) is run once more on a new one.
void TestDbRestart::readCaughtByTheDropRunsAgain()
{
    QSqlDatabase db = admin();
    QSqlQuery lock(db);
    QVERIFY(lock.exec(QStringLiteral("BEGIN")));
    QVERIFY(lock.exec(QStringLiteral("LOCK TABLE NOTATRANSF IN ACCESS EXCLUSIVE MODE")));

    std::future<protocol::CallResult> read = std::async(std::launch::async, [this] {
        protocol::Client reader;
        QString why, text;
        if (!reader.connectToServer(options(), &why, &text))
            return protocol::CallResult{};
        return reader.call(RemoteObjectName, QStringLiteral("getNotas"), getNotasArguments());
    });
    QVERIFY(someoneWaits());
    QSqlQuery end(db);
    QVERIFY(end.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_locks WHERE NOT granted")));
    QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    const protocol::CallResult r = read.get();
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
}

// Before: the receipt answered a database failure, and every later call
// "server".
void TestDbRestart::receiptCaughtByTheDropSaysTryAgain()
{
    QSqlDatabase db = admin();
    QSqlQuery lock(db);
    QVERIFY(lock.exec(QStringLiteral("BEGIN")));
    QVERIFY(lock.exec(QStringLiteral("LOCK TABLE NOTATRANSF IN ACCESS EXCLUSIVE MODE")));

    const QVariantList request{invoicesPacket({QStringLiteral("0001/100002"), QStringLiteral("0001/100003")}),
                               itemsPacket({}), QStringLiteral("0002"), QStringLiteral("ana")};
    // The client on a thread of its own (its socket lives there): the
    // receipt, then the same request twice on the same connection.
    std::future<QList<protocol::CallResult>> calls = std::async(std::launch::async, [&] {
        QList<protocol::CallResult> results;
        protocol::Client client;
        QString code, message;
        if (!client.connectToServer(options(), &code, &message))
            return results;
        for (int attempt = 0; attempt < 3; ++attempt)
            results.append(client.call(RemoteObjectName, QStringLiteral("GeraEntrada"), request));
        return results;
    });
    QVERIFY(someoneWaits());
    QVERIFY(restart());
    const QList<protocol::CallResult> results = calls.get();
    QCOMPARE(results.size(), 3);
    QVERIFY(!results.at(0).ok);
    QCOMPARE(results.at(0).code, codes::Server);
    QCOMPARE(results.at(0).message, QStringLiteral("A conexão do servidor com o banco de dados caiu; tente de novo."));
    // Repeated: generated, and only once.
    for (int attempt = 1; attempt < 3; ++attempt) {
        QVERIFY2(results.at(attempt).ok, qPrintable(results.at(attempt).code + u' ' + results.at(attempt).message));
        QCOMPARE(results.at(attempt).answer.toList().value(0).toString(), QStringLiteral("OK"));
    }
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("CDFILIAL = '0001' AND NRLANCTONF IN ('100002', '100003')")),
             qint64(2));
}

QTEST_GUILESS_MAIN(TestDbRestart)
#include "tst_dbrestart.moc"
