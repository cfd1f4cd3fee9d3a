/*
 * Checks how server settings are put together from defaults, an ini file and command-line
 * overrides, and which of the results the server may start with. These are two separate steps:
 * loadSettings fills a Settings or refuses with an error text, and checkServable then judges a
 * loaded Settings by its address, TLS files and budgets. The table-driven tests give each row the
 * text its refusal must contain, so a refusal for some other reason fails too. Ini files, the
 * password file and certificates are written to one temporary directory that lives as long as the
 * test object.
 */
#include "server/servecheck.h"
#include "server/settings.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using server::Settings;

// Qt Test runs the private slots in the order declared here and calls a test once for each row of
// the slot with the same name plus _data. The helpers stay out of the slots section, since Qt Test
// would otherwise run a slot without arguments as a test.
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
    void settingsFiles_data();
    void settingsFiles();
    void servable_data();
    void servable();

private:
    QString writeIni(const QByteArray &text);
    bool makeCertificate(const QString &name);
    // Shared by all the tests and removed with the object. Names are reused within it, so a test
    // writes the files it needs before it reads them.
    QTemporaryDir m_dir;
};

// Replaces server.ini on each call, so only the latest text exists and a path returned earlier now
// leads to the new text. The file is closed when f goes out of scope, which puts the bytes on disk
// before the caller loads them.
QString TestSettings::writeIni(const QByteArray &text)
{
    const QString path = m_dir.filePath(QStringLiteral("server.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

// An empty path and no overrides leave the built-in defaults alone. They must load without error
// and keep the server on loopback, since there is no certificate and plaintext to other machines
// is not allowed.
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
    // The path is absolute even when nobody set it, so the database does not depend on the
    // directory the server is started from.
    QVERIFY(QFileInfo(s.database.path).isAbsolute());
    QVERIFY(s.pbkdf2Iterations >= 100000);
    QCOMPARE(s.demoOperator, QStringLiteral("demo"));
    QCOMPARE(s.demoSecret, QStringLiteral("demo"));
}

// Covers precedence, unit conversion and relative paths in one file: port is given twice, as 7000
// in the file and 7001 as an override, while the other keys come from the file alone.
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
    // The file counts in seconds and the setting in milliseconds: 60 becomes 60000.
    QCOMPARE(s.listen.idleTimeoutMs, 60000);
    QCOMPARE(s.database.path, m_dir.filePath(QStringLiteral("data/qtr.db")));   // beside the file
    QCOMPARE(s.listen.certificateFile, m_dir.filePath(QStringLiteral("cert.pem")));
    // An absolute path is kept as written; only relative ones are resolved against the directory
    // of the ini file.
    QCOMPARE(s.listen.privateKeyFile, QStringLiteral("/etc/qtr/key.pem"));
}

void TestSettings::badValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("mentions");
    // 70000 is above 65535, the highest port. Cut down to 16 bits it would become 4464, a valid
    // port, so the range has to be checked before the number is narrowed.
    QTest::newRow("port too high") << "server/port" << "70000" << "server/port";
    QTest::newRow("port not a number") << "server/port" << "http" << "server/port";
    QTest::newRow("address not an address") << "server/address" << "localhost; rm" << "server/address";
    // Booleans have a fixed spelling, and a word outside it is an error instead of quietly
    // counting as false.
    QTest::newRow("boolean spelled yes") << "server/allowPlaintextRemote" << "yes" << "allowPlaintextRemote";
    QTest::newRow("unknown driver") << "database/driver" << "oracle" << "database/driver";
    QTest::newRow("frame limit too small") << "limits/maxFrameBytes" << "10" << "maxFrameBytes";
    QTest::newRow("too few iterations") << "security/pbkdf2Iterations" << "1000" << "pbkdf2Iterations";
    // Two blanks count as no name at all, so a test for an empty string alone would let this value
    // through.
    QTest::newRow("no demo operator") << "demo/operator" << "  " << "demo/operator";
    QTest::newRow("unknown key") << "server/prot" << "1" << "server/prot";
    // Password and secret files are read while loading, so a missing one is refused here. A
    // missing certificate passes this step and is refused by checkServable, as the servable rows
    // show.
    QTest::newRow("missing password file") << "database/passwordFile" << "/nonexistent/pw" << "passwordFile";
    QTest::newRow("missing demo secret file") << "demo/secretFile" << "/nonexistent/pw" << "demo/secretFile";
}

void TestSettings::badValues()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, mentions);
    Settings s;
    // A marker that differs from the default 9410. If loading wrote defaults or part of the new
    // values into the caller's Settings before it failed, the last check would see another port.
    s.listen.port = 1234;
    QString error;
    QVERIFY(!server::loadSettings(QString(), {{key, value}}, &s, &error));
    QVERIFY2(error.contains(mentions), qPrintable(error));
    QCOMPARE(s.listen.port, quint16(1234));   // untouched
}

// A misspelt key has to stop the load, because otherwise the port would silently stay at its
// default. The error names section and key together, as server/prot.
void TestSettings::unknownKeyInFileRefused()
{
    const QString ini = writeIni("[server]\nprot=7000\n");
    Settings s;
    QString error;
    QVERIFY(!server::loadSettings(ini, {}, &s, &error));
    QVERIFY2(error.contains(QStringLiteral("server/prot")), qPrintable(error));
    // A path that was given but does not exist is an error; only an empty path means that there is
    // no file.
    QVERIFY(!server::loadSettings(m_dir.filePath(QStringLiteral("absent.ini")), {}, &s, &error));
}

// Only the first line of the file is the password, without its line break. The = and ; in it must
// survive, although both have a meaning in an ini file, and the relative name pw is found beside
// server.ini.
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

// The option name comes from the key: the slash becomes a hyphen, and each capital becomes a
// hyphen and its small letter, so maxFrameBytes turns into max-frame-bytes.
void TestSettings::optionNames()
{
    QCOMPARE(server::commandLineOption(QStringLiteral("limits/maxFrameBytes")), QStringLiteral("limits-max-frame-bytes"));
    QCOMPARE(server::commandLineOption(QStringLiteral("server/port")), QStringLiteral("server-port"));
    QStringList seen;
    // Two keys could fold into the same option name, and one of them could then not be set from
    // the command line. A new setting is covered as soon as it is in settingDefs.
    for (const server::SettingDef &def : server::settingDefs()) {
        const QString option = server::commandLineOption(def.key);
        QVERIFY2(!seen.contains(option), qPrintable(option));
        seen << option;
    }
}

void TestSettings::settingsFiles_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("refusal");   // empty: taken
    // The semicolon inside the quotes belongs to the path, while one at the start of a line opens
    // a comment.
    QTest::newRow("sections, comments, blanks") << QByteArray("; a comment\n# another\n\n[server]\nport = 9411\n"
                                                              "[database]\npath=\"data/q;x.db\"\n")
                                                << QString();
    QTest::newRow("UTF-8 value") << QByteArray("[demo]\noperator=jo\xc3\xa3o\n") << QString();
    // The three mark bytes stand before the bracket, so they must be skipped for the first line to
    // be read as a section.
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[server]\nport=9411\n") << QString();
    QTest::newRow("garbage line") << QByteArray("[server]\nport=9411\nthis is not a setting\n") << ":3: ";
    QTest::newRow("unknown key, its line") << QByteArray("[server]\n\nprot=9411\n") << ":3: unknown setting server/prot";
    QTest::newRow("unknown key without a section") << QByteArray("port=9411\n") << ":1: unknown setting port";
    QTest::newRow("value not UTF-8") << QByteArray("[demo]\noperator=jo\xe3o\n") << ":2: not UTF-8";
    QTest::newRow("key not UTF-8") << QByteArray("[server]\nport=1\n[demo]\nop\xff=x\n") << ":4: not UTF-8";
    QTest::newRow("unclosed section") << QByteArray("[server\nport=9411\n") << ":1: ";
    QTest::newRow("value without a name") << QByteArray("[server]\n=9411\n") << ":2: ";
}

// A settings file is taken only when every line of it is understood.
void TestSettings::settingsFiles()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, refusal);
    const QString ini = writeIni(text);
    Settings s;
    QString error;
    const bool taken = server::loadSettings(ini, {}, &s, &error);
    if (refusal.isEmpty()) {
        QVERIFY2(taken, qPrintable(error));
        return;
    }
    QVERIFY(!taken);
    // The error starts with the path of the file, and the line number follows between colons, so
    // ":3: " checks the position as well as the reason.
    QVERIFY2(error.startsWith(ini) && error.contains(refusal), qPrintable(error));
}

// Writes a self-signed certificate and its key as name-cert.pem and name-key.pem. The -nodes
// option leaves the key unencrypted, the form checkServable asks for. A tool that cannot be
// started, crashes, takes over a minute or exits with an error gives false.
bool TestSettings::makeCertificate(const QString &name)
{
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-keyout"), m_dir.filePath(name + QStringLiteral("-key.pem")),
                   QStringLiteral("-out"), m_dir.filePath(name + QStringLiteral("-cert.pem"))});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

void TestSettings::servable_data()
{
    QTest::addColumn<QStringList>("settings");   // key, value, key, value...
    QTest::addColumn<QString>("refusal");        // empty: servable
    QTest::newRow("defaults") << QStringList{} << QString();
    // Only the address changes from the defaults, so the missing TLS is what makes it refused; the
    // next row lifts that with the explicit permission.
    QTest::newRow("plaintext off loopback") << QStringList{"server/address", "0.0.0.0"} << "without TLS";
    QTest::newRow("plaintext off loopback, allowed")
        << QStringList{"server/address", "0.0.0.0", "server/allowPlaintextRemote", "true"} << QString();
    QTest::newRow("TLS") << QStringList{"server/address", "0.0.0.0", "tls/certificate", "a-cert.pem", "tls/key", "a-key.pem"}
                         << QString();
    QTest::newRow("certificate without key") << QStringList{"tls/certificate", "a-cert.pem"} << "both";
    QTest::newRow("key without certificate") << QStringList{"tls/key", "a-key.pem"} << "both";
    QTest::newRow("missing certificate") << QStringList{"tls/certificate", "absent.pem", "tls/key", "a-key.pem"}
                                         << "tls/certificate";
    QTest::newRow("garbage certificate") << QStringList{"tls/certificate", "garbage.pem", "tls/key", "a-key.pem"}
                                         << "no PEM certificate";
    QTest::newRow("garbage key") << QStringList{"tls/certificate", "a-cert.pem", "tls/key", "garbage.pem"}
                                 << "not an unencrypted PEM private key";
    QTest::newRow("another certificate's key") << QStringList{"tls/certificate", "a-cert.pem", "tls/key", "b-key.pem"}
                                               << "is not the key of the certificate";
    QTest::newRow("memory budget of one byte") << QStringList{"limits/memoryBudgetBytes", "1"} << "limits/memoryBudgetBytes";
    // 1048576 bytes of budget could not hold one frame of 2097152 bytes. Each value loads by
    // itself; it is their combination that is refused.
    QTest::newRow("memory budget below a frame")
        << QStringList{"limits/memoryBudgetBytes", "1048576", "limits/maxFrameBytes", "2097152"} << "limits/memoryBudgetBytes";
    // Zero means no limit here, so the comparison with the frame size must not apply to it.
    QTest::newRow("memory budget unlimited") << QStringList{"limits/memoryBudgetBytes", "0"} << QString();
    QTest::newRow("answer budget of one byte") << QStringList{"limits/answerBudgetBytes", "1"} << "limits/answerBudgetBytes";
}

// What serve refuses to start with, as `serve` and `settings` both judge.
void TestSettings::servable()
{
    QFETCH(QStringList, settings);
    QFETCH(QString, refusal);
    // Static, so both pairs are generated once for the first row and reused by the others. Two
    // pairs are needed for the row that joins certificate a with key b.
    static const bool made = makeCertificate(QStringLiteral("a")) && makeCertificate(QStringLiteral("b"));
    QVERIFY2(made, "cannot generate test certificates with the openssl tool");
    QFile garbage(m_dir.filePath(QStringLiteral("garbage.pem")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // The PEM header and footer are well formed and only the body is not, so a check that looked
    // for the header alone would accept it.
    garbage.write("-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
    garbage.close();
    QMap<QString, QString> overrides;
    for (qsizetype i = 0; i + 1 < settings.size(); i += 2) {
        const bool file = settings.at(i).startsWith(QLatin1String("tls/"));
        overrides.insert(settings.at(i), file ? m_dir.filePath(settings.at(i + 1)) : settings.at(i + 1));
    }
    Settings s;
    QString error;
    // Loading must succeed in every row, or a refusal by loadSettings could pass for one by
    // checkServable.
    QVERIFY2(server::loadSettings(QString(), overrides, &s, &error), qPrintable(error));
    const bool servable = server::checkServable(s, &error);
    if (refusal.isEmpty()) {
        QVERIFY2(servable, qPrintable(error));
        return;
    }
    QVERIFY(!servable);
    QVERIFY2(error.contains(refusal), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
