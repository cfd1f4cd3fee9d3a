// The server link against a protocol server on loopback: connecting through
// the before-connect event, late-bound calls with by-reference arguments,
// failures as the clerk reads them, reconnection and the call timeout.

#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/serverchoice.h"
#include "host/serverlink.h"

#include "protocol/backgroundserver.h"
#include "protocol/errors.h"
#include "protocol/server.h"
#include "protocol/value.h"

#include <QDate>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

const QString kObject = QStringLiteral("qtr41000.rdmRecebRemes");

// The remote object of these tests. "mark" appends "*" to every text
// argument (as by-reference arguments come back) and answers with the
// server's tag and the arguments it received.
class TestSession : public protocol::Session
{
public:
    explicit TestSession(QString tag) : m_tag(std::move(tag)) {}

    protocol::Reply login(const QString &operatorName, const QString &secret) override
    {
        // A server without its database cannot open sessions.
        if (m_tag == QLatin1String("no database"))
            return protocol::Reply::failure(protocol::codes::Server, QStringLiteral("Serviço indisponível no servidor."));
        if (operatorName == QLatin1String("clerk") && secret == QLatin1String("s3cret"))
            return protocol::Reply::success();
        return protocol::Reply::failure(protocol::codes::Auth,
                                        QStringLiteral("Operador ou senha inválidos."));
    }

    protocol::Reply call(const protocol::CallContext &context, const QString &object,
                         const QString &method, QVariantList &arguments) override
    {
        using protocol::Reply;
        if (object != kObject)
            return Reply::failure(protocol::codes::NoSuchObject, QStringLiteral("sem objeto"));
        if (method == QLatin1String("mark")) {
            const QVariantList received = arguments;
            for (QVariant &argument : arguments) {
                if (argument.metaType().id() == QMetaType::QString)
                    argument = argument.toString() + QLatin1Char('*');
            }
            return Reply::success(QVariantList{m_tag, QVariant(received)});
        }
        if (method == QLatin1String("whoami"))
            return Reply::success(QVariantList{m_tag, context.operatorName()});
        if (method == QLatin1String("refuse"))
            return Reply::failure(protocol::codes::BadRequest,
                                  QStringLiteral("Filial inexistente no servidor."));
        if (method == QLatin1String("numberBack")) {
            // The first argument comes back as a number, the second as text.
            arguments[0] = qint64(7);
            arguments[1] = QStringLiteral("trocado");
            return Reply::success();
        }
        if (method == QLatin1String("sleep")) {
            QDeadlineTimer until(arguments.value(0).toInt());
            while (!until.hasExpired() && !context.stopRequested())
                QThread::msleep(5);
            return Reply::success(QStringLiteral("slept"));
        }
        return Reply::failure(protocol::codes::NoSuchMethod, QStringLiteral("sem método ") + method);
    }

private:
    QString m_tag;
};

std::unique_ptr<protocol::BackgroundServer> startServer(const QString &tag)
{
    auto server = std::make_unique<protocol::BackgroundServer>();
    protocol::ServerOptions options;
    options.loginFailureDelayMs = 0;
    QString error;
    const bool started = server->start(
        options, [tag](QString *) { return std::make_unique<TestSession>(tag); }, &error);
    if (!started)
        qFatal("server did not start: %s", qPrintable(error));
    return server;
}

// A port nothing listens on: a server started and stopped.
quint16 closedPort()
{
    auto server = startServer(QStringLiteral("gone"));
    const quint16 port = server->port();
    server->stop();
    return port;
}

// What the clerk reads of the failure of `action` (empty when none).
QString clerkTextOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const host::Failure &failure) {
        return failure.clerkText();
    }
    return QString();
}

QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const host::Failure &failure) {
        return failure.message();
    }
    return QString();
}

} // namespace

class TestServerLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_first = startServer(QStringLiteral("first"));
        m_second = startServer(QStringLiteral("second"));
    }

    void init()
    {
        host::HostValues &values = host::hostValues();
        values.serverHost = QStringLiteral("127.0.0.1");
        values.serverPort = m_first->port();
        values.currentOperator = QStringLiteral("clerk");
        values.operatorSecret = QStringLiteral("s3cret");
        values.connectTimeoutMs = 5000;
        values.callTimeoutMs = 10000;

        m_link = std::make_unique<host::ServerLink>();
        m_link->setServerName(kObject);
        m_beforeConnect = 0;
        // Counted only when raised by the link, so the tests' counts check the
        // sender too.
        m_link->onBeforeConnect = [this](QObject *sender) {
            if (sender == m_link.get())
                ++m_beforeConnect;
            m_link->setHost(host::ServerHost());
            m_link->setPort(host::ServerPort());
        };
    }

    void cleanup()
    {
        m_link.reset();
        host::ServerChoice::setServers({}, -1);
    }

    void movesOnFromAServerThatCannotBeReached()
    {
        const host::ServerAddress gone{QStringLiteral("127.0.0.1"), closedPort()};
        const host::ServerAddress first{QStringLiteral("127.0.0.1"), m_first->port()};
        host::ServerChoice::setServers({gone, first}, 0);
        const QVariant answer = m_link->AppServer().call(QStringLiteral("whoami"), {});
        QCOMPARE(answer.toList().value(0).toString(), QStringLiteral("first"));
        QCOMPARE(host::ServerChoice::inUse(), QStringLiteral("127.0.0.1:%1").arg(m_first->port()));
        QCOMPARE(m_beforeConnect, 2);
        m_link->Close();

        // One that cannot serve now: the next one.
        auto noDatabase = startServer(QStringLiteral("no database"));
        host::ServerChoice::setServers({{QStringLiteral("127.0.0.1"), noDatabase->port()}, first}, 0);
        m_link->Close();
        QCOMPARE(m_link->AppServer().call(QStringLiteral("whoami"), {}).toList().value(0).toString(),
                 QStringLiteral("first"));

        // Every server gone: the clerk reads the last failure, once.
        host::ServerChoice::setServers({gone, {QStringLiteral("127.0.0.1"), closedPort()}}, 0);
        m_link->Close();
        QVERIFY(clerkTextOf([&] { m_link->Open(); }).contains(QStringLiteral("servidor inacessível")));
    }

    void repeatsOnlyWhatOnlyReads_data()
    {
        QTest::addColumn<bool>("repeatable");
        QTest::newRow("list") << true;
        QTest::newRow("receipt") << false;
    }

    void repeatsOnlyWhatOnlyReads()
    {
        QFETCH(bool, repeatable);
        auto dying = startServer(QStringLiteral("dying"));
        const host::ServerAddress first{QStringLiteral("127.0.0.1"), m_first->port()};
        host::ServerChoice::setServers({{QStringLiteral("127.0.0.1"), dying->port()}, first}, 0);
        if (repeatable)
            m_link->setRepeatableMethods({QStringLiteral("whoami")});
        QCOMPARE(m_link->AppServer().call(QStringLiteral("whoami"), {}).toList().value(0).toString(),
                 QStringLiteral("dying"));
        dying->stop();

        QString tag;
        const QString clerkText = clerkTextOf(
            [&] { tag = m_link->AppServer().call(QStringLiteral("whoami"), {}).toList().value(0).toString(); });
        QCOMPARE(host::ServerChoice::inUse(), QStringLiteral("127.0.0.1:%1").arg(m_first->port()));
        if (repeatable) {
            QCOMPARE(clerkText, QString());
            QCOMPARE(tag, QStringLiteral("first"));
        } else {
            QVERIFY2(clerkText.contains(QStringLiteral("Tente de novo")), qPrintable(clerkText));
            QCOMPARE(tag, QString());
            // The clerk asks again: the next server answers.
            QCOMPARE(m_link->AppServer().call(QStringLiteral("whoami"), {}).toList().value(0).toString(),
                     QStringLiteral("first"));
        }
    }

    void callWritesByReferenceArgumentsBack()
    {
        QString list = QStringLiteral("01,05");
        QString issueSwitch = QStringLiteral("T");
        const QVariant answer = m_link->AppServer().call(
            QStringLiteral("mark"),
            {QStringLiteral("0001"), host::byRef(list), 2.5, records::OleDate{45000},
             QByteArray("packet"), host::byRef(issueSwitch), 7});
        QCOMPARE(m_beforeConnect, 1);
        QVERIFY(m_link->Connected());

        const QVariantList parts = answer.toList();
        QCOMPARE(parts.value(0).toString(), QStringLiteral("first"));
        const QVariantList received = parts.value(1).toList();
        QCOMPARE(received.size(), 7);
        QCOMPARE(received[0].toString(), QStringLiteral("0001"));
        QCOMPARE(received[1].toString(), QStringLiteral("01,05"));
        QCOMPARE(received[2].toDouble(), 2.5);
        QCOMPARE(received[3].value<protocol::OleDate>().days, 45000.0);
        QCOMPARE(received[4].toByteArray(), QByteArray("packet"));
        QCOMPARE(received[6].toLongLong(), 7);

        // Only the by-reference variables take what the server left.
        QCOMPARE(list, QStringLiteral("01,05*"));
        QCOMPARE(issueSwitch, QStringLiteral("T*"));
    }

    void operatorComesFromTheHostValues()
    {
        const QVariantList answer = m_link->AppServer().call(QStringLiteral("whoami"), {}).toList();
        QCOMPARE(answer.value(1).toString(), QStringLiteral("clerk"));
    }

    void beforeConnectRunsAtEveryConnection()
    {
        m_link->Open();
        m_link->Open(); // already connected: no new connection
        QCOMPARE(m_beforeConnect, 1);

        // The host moves the server; the next connection goes there.
        m_link->Close();
        QVERIFY(!m_link->Connected());
        host::hostValues().serverPort = m_second->port();
        const QVariantList answer = m_link->AppServer().call(QStringLiteral("whoami"), {}).toList();
        QCOMPARE(m_beforeConnect, 2);
        QCOMPARE(m_link->Port(), int(m_second->port()));
        QCOMPARE(answer.value(0).toString(), QStringLiteral("second"));
    }

    void connectedSwitch()
    {
        m_link->setConnected(true);
        QVERIFY(m_link->Connected());
        m_link->setConnected(false);
        QVERIFY(!m_link->Connected());
        m_link->Close(); // closing a closed link does nothing
        m_link->AppServer();
        QVERIFY(m_link->Connected());
        QCOMPARE(m_beforeConnect, 2);
    }

    void errorReplyNamesMethodEndpointAndServersReason()
    {
        QString list = QStringLiteral("01");
        const QString message = failureOf([&] {
            m_link->AppServer().call(QStringLiteral("refuse"), {host::byRef(list)});
        });
        const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(m_first->port());
        QVERIFY2(message.contains(QLatin1String("refuse")), qPrintable(message));
        QVERIFY2(message.contains(endpoint), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("Filial inexistente no servidor.")),
                 qPrintable(message));
        QCOMPARE(list, QStringLiteral("01"));
        // An error reply leaves the connection in use.
        QVERIFY(m_link->Connected());
        m_link->AppServer().call(QStringLiteral("whoami"), {});
        QCOMPARE(m_beforeConnect, 1);
    }

    void unreachableServer()
    {
        const quint16 port = closedPort();
        host::hostValues().serverPort = port;
        const QString message = failureOf([&] { m_link->AppServer(); });
        QVERIFY2(message.contains(QStringLiteral("127.0.0.1:%1").arg(port)), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("inacessível")), qPrintable(message));
        QVERIFY2(message.contains(kObject), qPrintable(message));
        QVERIFY(!m_link->Connected());

        // The host fixes the port: the next request connects.
        host::hostValues().serverPort = m_first->port();
        m_link->AppServer();
        QVERIFY(m_link->Connected());
        QCOMPARE(m_beforeConnect, 2);
    }

    void missingEndpointIsRefusedClearly_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no host") << QString() << 4100 << QStringLiteral("não foi informado");
        QTest::newRow("port zero") << QStringLiteral("127.0.0.1") << 0
                                   << QStringLiteral("porta 0 não é válida");
        QTest::newRow("port too high") << QStringLiteral("127.0.0.1") << 70000
                                       << QStringLiteral("porta 70000 não é válida");
    }

    void missingEndpointIsRefusedClearly()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, reason);
        host::hostValues().serverHost = host;
        host::hostValues().serverPort = port;
        const QString message = failureOf([&] { m_link->Open(); });
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY(!m_link->Connected());
    }

    void failingBeforeConnectConnectsNothing()
    {
        m_link->onBeforeConnect = [](QObject *) {
            throw host::Failure(QStringLiteral("sem configuração"));
        };
        m_link->setHost(QStringLiteral("127.0.0.1"));
        m_link->setPort(m_first->port());
        QCOMPARE(failureOf([&] { m_link->Open(); }), QStringLiteral("sem configuração"));
        QVERIFY(!m_link->Connected());
    }

    void refusedLogin()
    {
        host::hostValues().operatorSecret = QStringLiteral("wrong");
        const QString message = failureOf([&] { m_link->Open(); });
        QVERIFY2(message.contains(QStringLiteral("Operador ou senha inválidos.")),
                 qPrintable(message));
        QVERIFY(!m_link->Connected());
    }

    // The settings name no operator: the clerk is told so, not that the
    // server answered strangely.
    void noOperatorConfigured()
    {
        host::hostValues().currentOperator = QString();
        const QString message = failureOf([&] { m_link->Open(); });
        const QString text = clerkTextOf([&] { m_link->Open(); });
        QVERIFY2(text.startsWith(QStringLiteral("Nenhum operador está configurado")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("inesperada")), qPrintable(text));
        QVERIFY2(message.contains(QStringLiteral("nenhum operador")), qPrintable(message));
        QVERIFY(!m_link->Connected());
    }

    // A link without TLS at a port that takes TLS only: the clerk is told
    // that, and support finds the server and the address behind "Detalhes".
    void plaintextAtATlsPort()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                       QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem")),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=localhost")});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        protocol::BackgroundServer server;
        protocol::ServerOptions options;
        options.loginFailureDelayMs = 0;
        options.certificateFile = dir.filePath(QStringLiteral("cert.pem"));
        options.privateKeyFile = dir.filePath(QStringLiteral("key.pem"));
        QString error;
        QVERIFY2(server.start(options, [](QString *) { return std::make_unique<TestSession>(QStringLiteral("tls")); },
                              &error),
                 qPrintable(error));
        host::hostValues().serverPort = server.port();
        host::hostValues().serverTls = false;

        QString clerk;
        QString detail;
        try {
            m_link->Open();
        } catch (const host::Failure &failure) {
            clerk = failure.clerkText();
            detail = failure.message();
        }
        QCOMPARE(clerk, QStringLiteral("O servidor de aplicação só aceita conexões seguras (TLS), e este "
                                       "computador não está configurado para elas. Avise o suporte."));
        QVERIFY2(detail.contains(kObject) && detail.contains(QStringLiteral("127.0.0.1:%1").arg(server.port()))
                     && detail.contains(QStringLiteral("TLS")),
                 qPrintable(detail));
        QVERIFY(!m_link->Connected());
    }

    void byReferenceValueOfAnotherKindChangesNothing()
    {
        QString first = QStringLiteral("a");
        QString second = QStringLiteral("b");
        const QString message = failureOf([&] {
            m_link->AppServer().call(QStringLiteral("numberBack"),
                                     {host::byRef(first), host::byRef(second)});
        });
        QVERIFY2(message.contains(QLatin1String("argumento 1")), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("texto")), qPrintable(message));
        QCOMPARE(first, QStringLiteral("a"));
        QCOMPARE(second, QStringLiteral("b"));

        // A QVariant variable takes any kind.
        QVariant any;
        QString text;
        m_link->AppServer().call(QStringLiteral("numberBack"), {host::byRef(any), host::byRef(text)});
        QCOMPARE(any.toLongLong(), 7);
        QCOMPARE(text, QStringLiteral("trocado"));
    }

    void argumentTheWireCannotCarry()
    {
        const QString message = failureOf([&] {
            m_link->AppServer().call(QStringLiteral("mark"), {QVariant(QDate(2025, 1, 2))});
        });
        QVERIFY2(message.contains(QLatin1String("argumento 1")), qPrintable(message));
        QVERIFY(m_link->Connected());
    }

    void callTimeoutThenReconnect()
    {
        // Already connected: the host's new timeout counts at the next call.
        m_link->AppServer().call(QStringLiteral("whoami"), {});
        QVERIFY(m_link->Connected());
        host::hostValues().callTimeoutMs = 300;
        const QString message = failureOf([&] {
            m_link->AppServer().call(QStringLiteral("sleep"), {3000});
        });
        QVERIFY2(message.contains(QLatin1String("sleep")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("não respondeu a tempo")), qPrintable(message));

        // The next request gets a fresh connection that works.
        host::hostValues().callTimeoutMs = 10000;
        const QVariantList answer = m_link->AppServer().call(QStringLiteral("whoami"), {}).toList();
        QCOMPARE(answer.value(0).toString(), QStringLiteral("first"));
        QCOMPARE(m_beforeConnect, 2);
    }

private:
    std::unique_ptr<protocol::BackgroundServer> m_first;
    std::unique_ptr<protocol::BackgroundServer> m_second;
    std::unique_ptr<host::ServerLink> m_link;
    int m_beforeConnect = 0;
};

QTEST_GUILESS_MAIN(TestServerLink)
#include "tst_serverlink.moc"
