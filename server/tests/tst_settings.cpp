#include "server/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using server::Settings;

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAreSafe();
    void fileThenCommandLine();
    void badValues_data();
    void badValues();
    void unknownKeyInFileRefused();
    void passwordFromFile();
    void optionNames();

private:
    QString writeIni(const QByteArray &text);
    QTemporaryDir m_dir;
};

QString TestSettings::writeIni(const QByteArray &text)
{
    const QString path = m_dir.filePath(QStringLiteral("server.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

void TestSettings::defaultsAreSafe()
{
    Settings s;
    QString error;
    QVERIFY2(server::loadSettings(QString(), {}, &s, &error), qPrintable(error));
    QVERIFY(s.listen.address.isLoopback());
    QVERIFY(!s.listen.allowPlaintextRemote);
    QVERIFY(s.listen.certificateFile.isEmpty());
    QCOMPARE(s.listen.port, quint16(9410));
    QCOMPARE(s.database.driver, QStringLiteral("sqlite"));
    QVERIFY(QFileInfo(s.database.path).isAbsolute());
    QVERIFY(s.pbkdf2Iterations >= 100000);
    QCOMPARE(s.demoOperator, QStringLiteral("demo"));
    QCOMPARE(s.demoSecret, QStringLiteral("demo"));
}

void TestSettings::fileThenCommandLine()
{
    const QString ini = writeIni("[server]\nport=7000\naddress=0.0.0.0\nallowPlaintextRemote=true\n"
                                 "[database]\npath=data/qtr.db\n[limits]\nidleTimeoutSec=60\n"
                                 "[tls]\ncertificate=cert.pem\nkey=/etc/qtr/key.pem\n");
    Settings s;
    QString error;
    QVERIFY2(server::loadSettings(ini, {{QStringLiteral("server/port"), QStringLiteral("7001")}}, &s, &error),
             qPrintable(error));
    QCOMPARE(s.listen.port, quint16(7001));           // the command line wins
    QCOMPARE(s.listen.address, QHostAddress(QHostAddress::AnyIPv4));
    QVERIFY(s.listen.allowPlaintextRemote);
    QCOMPARE(s.listen.idleTimeoutMs, 60000);
    QCOMPARE(s.database.path, m_dir.filePath(QStringLiteral("data/qtr.db")));   // beside the file
    QCOMPARE(s.listen.certificateFile, m_dir.filePath(QStringLiteral("cert.pem")));
    QCOMPARE(s.listen.privateKeyFile, QStringLiteral("/etc/qtr/key.pem"));
}

void TestSettings::badValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("port too high") << "server/port" << "70000" << "server/port";
    QTest::newRow("port not a number") << "server/port" << "http" << "server/port";
    QTest::newRow("address not an address") << "server/address" << "localhost; rm" << "server/address";
    QTest::newRow("boolean spelled yes") << "server/allowPlaintextRemote" << "yes" << "allowPlaintextRemote";
    QTest::newRow("unknown driver") << "database/driver" << "oracle" << "database/driver";
    QTest::newRow("frame limit too small") << "limits/maxFrameBytes" << "10" << "maxFrameBytes";
    QTest::newRow("too few iterations") << "security/pbkdf2Iterations" << "1000" << "pbkdf2Iterations";
    QTest::newRow("no demo operator") << "demo/operator" << "  " << "demo/operator";
    QTest::newRow("unknown key") << "server/prot" << "1" << "server/prot";
    QTest::newRow("missing password file") << "database/passwordFile" << "/nonexistent/pw" << "passwordFile";
    QTest::newRow("missing demo secret file") << "demo/secretFile" << "/nonexistent/pw" << "demo/secretFile";
}

void TestSettings::badValues()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, mentions);
    Settings s;
    s.listen.port = 1234;
    QString error;
    QVERIFY(!server::loadSettings(QString(), {{key, value}}, &s, &error));
    QVERIFY2(error.contains(mentions), qPrintable(error));
    QCOMPARE(s.listen.port, quint16(1234));   // untouched
}

void TestSettings::unknownKeyInFileRefused()
{
    const QString ini = writeIni("[server]\nprot=7000\n");
    Settings s;
    QString error;
    QVERIFY(!server::loadSettings(ini, {}, &s, &error));
    QVERIFY2(error.contains(QStringLiteral("server/prot")), qPrintable(error));
    QVERIFY(!server::loadSettings(m_dir.filePath(QStringLiteral("absent.ini")), {}, &s, &error));
}

void TestSettings::passwordFromFile()
{
    QFile pw(m_dir.filePath(QStringLiteral("pw")));
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("s3cr=t;x\nignored\n");
    pw.close();
    const QString ini = writeIni("[database]\ndriver=postgresql\npasswordFile=pw\n");
    Settings s;
    QString error;
    QVERIFY2(server::loadSettings(ini, {}, &s, &error), qPrintable(error));
    QVERIFY(s.database.usesPostgres());
    QCOMPARE(s.database.password, QStringLiteral("s3cr=t;x"));
}

void TestSettings::optionNames()
{
    QCOMPARE(server::commandLineOption(QStringLiteral("limits/maxFrameBytes")), QStringLiteral("limits-max-frame-bytes"));
    QCOMPARE(server::commandLineOption(QStringLiteral("server/port")), QStringLiteral("server-port"));
    QStringList seen;
    for (const server::SettingDef &def : server::settingDefs()) {
        const QString option = server::commandLineOption(def.key);
        QVERIFY2(!seen.contains(option), qPrintable(option));
        seen << option;
    }
}

QTEST_APPLESS_MAIN(TestSettings)
#include "tst_settings.moc"
