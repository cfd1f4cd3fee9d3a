#include "echosession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace protocol;

class TestTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void encryptedRoundTrip();
    void untrustedCertificateRefused_data();
    void untrustedCertificateRefused();
    void certificateForAnotherHostRefused();
    void plaintextPeerIsToldTheServerExpectsTls();
    void tlsMayListenOffLoopback();
    void badTlsConfiguration_data();
    void badTlsConfiguration();

private:
    bool makeCertificate(const QString &name, const QString &subjectAltName);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    ClientOptions clientOptions() const;

    QTemporaryDir m_dir;
    ServerOptions m_options;
    std::unique_ptr<BackgroundServer> m_server;
};

bool TestTls::makeCertificate(const QString &name, const QString &subjectAltName)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), path(name + QStringLiteral("-key.pem")),
                   QStringLiteral("-out"), path(name + QStringLiteral("-cert.pem")),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + subjectAltName});
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning() << "openssl failed:" << openssl.errorString() << openssl.readAllStandardError();
        return false;
    }
    return true;
}

void TestTls::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.protocol.info=false"));
    QVERIFY(m_dir.isValid());
    // The openssl command-line tool is installed by scripts/deps.sh.
    QVERIFY2(makeCertificate(QStringLiteral("server"), QStringLiteral("DNS:localhost,IP:127.0.0.1")),
             "cannot generate a test certificate with the openssl tool");
    QVERIFY(makeCertificate(QStringLiteral("other"), QStringLiteral("DNS:localhost,IP:127.0.0.1")));
    QVERIFY(makeCertificate(QStringLiteral("elsewhere"), QStringLiteral("DNS:example.org")));
    QFile garbage(path(QStringLiteral("garbage.pem")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");
}

void TestTls::init()
{
    m_options = ServerOptions();
    m_options.loginFailureDelayMs = 0;
    m_options.loginTimeoutMs = 2000;
    m_options.certificateFile = path(QStringLiteral("server-cert.pem"));
    m_options.privateKeyFile = path(QStringLiteral("server-key.pem"));
    m_server = std::make_unique<BackgroundServer>();
    QString error;
    QVERIFY2(m_server->start(m_options, echoFactory(), &error), qPrintable(error));
    QVERIFY(m_server->isTls());
}

void TestTls::cleanup()
{
    m_server.reset();
}

ClientOptions TestTls::clientOptions() const
{
    ClientOptions o;
    o.port = m_server->port();
    o.operatorName = QStringLiteral("clerk");
    o.secret = QStringLiteral("s3cret");
    o.tls = true;
    o.caCertificateFile = path(QStringLiteral("server-cert.pem"));
    o.connectTimeoutMs = 5000;
    return o;
}

void TestTls::encryptedRoundTrip()
{
    Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(clientOptions(), &code, &message), qPrintable(message));
    const CallResult r = client.call(QStringLiteral("test.echo"), QStringLiteral("echo"), {QByteArray(200000, 'p')});
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.answer.toList().value(0).toByteArray().size(), 200000);
}

void TestTls::untrustedCertificateRefused_data()
{
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("host");
    QTest::newRow("another CA") << "other-cert.pem" << "127.0.0.1";
    QTest::newRow("system CAs only") << "" << "127.0.0.1";
    QTest::newRow("CA file that holds no certificate") << "garbage.pem" << "127.0.0.1";
}

void TestTls::untrustedCertificateRefused()
{
    QFETCH(QString, caFile);
    QFETCH(QString, host);
    ClientOptions o = clientOptions();
    o.caCertificateFile = caFile.isEmpty() ? QString() : path(caFile);
    o.host = host;
    Client client;
    QString code, message;
    QVERIFY(!client.connectToServer(o, &code, &message));
    QCOMPARE(code, codes::Tls);
    QVERIFY(!message.isEmpty());

    Client good;
    QVERIFY(good.connectToServer(clientOptions(), nullptr, nullptr));
}

void TestTls::certificateForAnotherHostRefused()
{
    ServerOptions o = m_options;
    o.certificateFile = path(QStringLiteral("elsewhere-cert.pem"));
    o.privateKeyFile = path(QStringLiteral("elsewhere-key.pem"));
    BackgroundServer server;
    QString error;
    QVERIFY2(server.start(o, echoFactory(), &error), qPrintable(error));
    ClientOptions c = clientOptions();
    c.port = server.port();
    c.caCertificateFile = o.certificateFile;   // trusted, but not for 127.0.0.1
    Client client;
    QString code, message;
    QVERIFY(!client.connectToServer(c, &code, &message));
    QCOMPARE(code, codes::Tls);
}

// Not served, and told why in the frames it speaks, not left to find the
// connection closed.
void TestTls::plaintextPeerIsToldTheServerExpectsTls()
{
    ClientOptions o = clientOptions();
    o.tls = false;
    o.connectTimeoutMs = 3000;
    Client client;
    QString code, message;
    QVERIFY(!client.connectToServer(o, &code, &message));
    QCOMPARE(code, codes::TlsRequired);
    QVERIFY2(message.contains(QStringLiteral("TLS")), qPrintable(message));
    QVERIFY(!client.isConnected());

    Client good;
    QVERIFY(good.connectToServer(clientOptions(), nullptr, nullptr));
}

void TestTls::tlsMayListenOffLoopback()
{
    ServerOptions o = m_options;
    o.address = QHostAddress(QHostAddress::AnyIPv4);
    BackgroundServer server;
    QString error;
    QVERIFY2(server.start(o, echoFactory(), &error), qPrintable(error));
}

void TestTls::badTlsConfiguration_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("certificate without key") << "server-cert.pem" << "" << "both";
    QTest::newRow("key without certificate") << "" << "server-key.pem" << "both";
    QTest::newRow("missing certificate file") << "absent.pem" << "server-key.pem" << "certificate";
    QTest::newRow("key that is no key") << "server-cert.pem" << "garbage.pem" << "key";
    QTest::newRow("missing key file") << "server-cert.pem" << "absent.pem" << "key";
}

void TestTls::badTlsConfiguration()
{
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(QString, mentions);
    ServerOptions o = m_options;
    o.certificateFile = certificate.isEmpty() ? QString() : path(certificate);
    o.privateKeyFile = key.isEmpty() ? QString() : path(key);
    BackgroundServer server;
    QString error;
    QVERIFY(!server.start(o, echoFactory(), &error));
    QVERIFY2(error.contains(mentions), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
