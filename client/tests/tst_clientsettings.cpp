// The client's settings: defaults, the INI file, the command line over it,
// secrets from files and the environment, and the refusals.

#include "clientsettings.h"
#include "hostsetup.h"

#include "host/hostcontext.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Loads the client's settings from small INI files, command-line options and environment
// variables, and checks the resulting fields or the refusal message. init gives each test a fresh
// folder and clears the secret variables, write puts a file in that folder, and load calls
// loadClientSettings as the program would. The table-driven tests take their rows from the slot
// with the same name ending in _data. Test mode for the standard paths must be on before the first
// load, because a load without --config also looks in the user's settings folder.
class ClientSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void defaults();
    void fileThenCommandLine();
    void secretSources();
    void postgresFromTheFile();
    void installedExampleIsValid();
    void confirmationThresholds_data();
    void confirmationThresholds();
    void scannerSettings_data();
    void scannerSettings();
    void refusals_data();
    void refusals();
    void serverList_data();
    void serverList();
    void renamedKeysStillRead();
    void userSettingsFileWithoutConfig();
    void help();
    void databaseOnlyWhenSet_data();
    void databaseOnlyWhenSet();

private:
    QString write(const QString &name, const QByteArray &content);
    bool load(const QStringList &options, ClientSettings *s, QString *error = nullptr);

    // Replaced before each test, which deletes the previous folder with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ClientSettingsTest::initTestCase()
{
    // The user's folders of a test, not of whoever runs it.
    QStandardPaths::setTestModeEnabled(true);
}

void ClientSettingsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Clears what the runner's environment or an earlier test has set. secretSources leaves
    // QTR_SECRET behind, and defaults expects no secret.
    qunsetenv("QTR_SECRET");
    qunsetenv("QTR_DB_PASSWORD");
}

// Returns the full path, or an empty string when the file cannot be opened. The QFile closes as
// the function returns, so the content is on disk before a load reads it.
QString ClientSettingsTest::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return path;
}

// Puts the program name in front, as in a real argument list, so the tests pass options only. A
// caller that gives no error pointer gets a local string, and loadClientSettings receives a valid
// one either way.
bool ClientSettingsTest::load(const QStringList &options, ClientSettings *s, QString *error)
{
    QString ignored;
    return loadClientSettings(QStringList{QStringLiteral("qtr-client")} + options, s,
                              error ? error : &ignored);
}

// Expects the user's settings folder to hold no client.ini, or its values would show up here as
// defaults.
void ClientSettingsTest::defaults()
{
    ClientSettings s;
    QVERIFY(load({}, &s));
    QCOMPARE(s.serverHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(s.serverPort, 9410);
    QCOMPARE(s.dbKind, ClientSettings::Database::Sqlite);
    QCOMPARE(s.dbPath, defaultDatabasePath());
    QCOMPARE(s.modulePath, defaultModulePath());
    // The paths are also checked by their endings, since comparing with the default functions
    // alone would pass whatever those return.
    QVERIFY(s.modulePath.endsWith(QStringLiteral("/lib/Pkg_qtr41000.so")));
    QVERIFY(s.dbPath.endsWith(QStringLiteral("/demo/qtr41000.db")));
    QVERIFY(s.operatorSecret.isEmpty());
    QVERIFY(!s.openModule);
    QVERIFY(s.screenshotFile.isEmpty());
}

void ClientSettingsTest::fileThenCommandLine()
{
    // Several keys are in the older underscore spelling, which is still read; renamedKeysStillRead
    // covers the warnings that it brings.
    const QString ini = write(QStringLiteral("client.ini"),
                              "[server]\nhost=10.1.2.3\nport=7000\ntls=true\nca_file=ca.pem\n"
                              "connect_timeout_ms=2500\n"
                              "[login]\noperator=maria\n"
                              "[host]\nprocessing_branch=0003\nproduct_mask=99.999\n"
                              "[database]\npath=data/q.db\n"
                              "[module]\npath=../mod/Pkg.so\n");
    ClientSettings s;
    QString error;
    QVERIFY2(load({QStringLiteral("--config"), ini}, &s, &error), qPrintable(error));
    QCOMPARE(s.serverHost, QStringLiteral("10.1.2.3"));
    QCOMPARE(s.serverPort, 7000);
    QVERIFY(s.serverTls);
    QCOMPARE(s.connectTimeoutMs, 2500);
    QCOMPARE(s.operatorName, QStringLiteral("maria"));
    QCOMPARE(s.processingBranch, QStringLiteral("0003"));
    QCOMPARE(s.productCodeMask, QStringLiteral("99.999"));
    // Relative paths are the file's, not the working folder's.
    QCOMPARE(s.serverCaFile, m_dir->filePath(QStringLiteral("ca.pem")));
    QCOMPARE(s.dbPath, m_dir->filePath(QStringLiteral("data/q.db")));
    // The path climbs out of the file's folder and is stored cleaned: from /tmp/t, "../mod/Pkg.so"
    // becomes /tmp/mod/Pkg.so.
    QCOMPARE(s.modulePath, QDir::cleanPath(m_dir->filePath(QStringLiteral("../mod/Pkg.so"))));

    // A fresh object, so each value checked below comes from this load and not from the one
    // before.
    ClientSettings over;
    QVERIFY2(load({QStringLiteral("--config"), ini, QStringLiteral("--server-port"), QStringLiteral("7100"),
                   QStringLiteral("--server-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--branch"),
                   QStringLiteral("0001"), QStringLiteral("--operator"), QStringLiteral("demo"),
                   QStringLiteral("--open")},
                  &over, &error),
             qPrintable(error));
    QCOMPARE(over.serverPort, 7100);
    QCOMPARE(over.serverHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(over.processingBranch, QStringLiteral("0001"));
    QCOMPARE(over.operatorName, QStringLiteral("demo"));
    QVERIFY(over.openModule);
    QCOMPARE(over.connectTimeoutMs, 2500); // not overridden
}

// Works down from the weakest source: the environment first, then a file named by an option, then
// a file named in the INI file. QTR_SECRET stays set throughout, so both files have to win over
// it.
void ClientSettingsTest::secretSources()
{
    ClientSettings s;
    QString error;

    qputenv("QTR_SECRET", "from-env");
    QVERIFY(load({}, &s, &error));
    QCOMPARE(s.operatorSecret, QStringLiteral("from-env"));

    // A secret file wins over the environment; only its first line counts.
    const QString file = write(QStringLiteral("secret"), "s3cr3t\nnot this\n");
    QVERIFY(load({QStringLiteral("--secret-file"), file}, &s, &error));
    QCOMPARE(s.operatorSecret, QStringLiteral("s3cr3t"));

    // The relative name is looked up beside the INI file, where write put the secret above.
    const QString ini = write(QStringLiteral("c.ini"), "[login]\nsecret_file=secret\n");
    QVERIFY2(load({QStringLiteral("--config"), ini}, &s, &error), qPrintable(error));
    QCOMPARE(s.operatorSecret, QStringLiteral("s3cr3t"));

    // An unreadable secret file is an error even though QTR_SECRET could supply a secret; the
    // message names the option at fault.
    QVERIFY(!load({QStringLiteral("--secret-file"), m_dir->filePath(QStringLiteral("none"))}, &s, &error));
    QVERIFY2(error.contains(QStringLiteral("--secret-file")), qPrintable(error));
}

void ClientSettingsTest::postgresFromTheFile()
{
    // The line break after the password is not part of it: the file holds "pw\n" and the setting
    // becomes "pw". The file is named relative to pg.ini.
    write(QStringLiteral("dbpass"), "pw\n");
    const QString ini = write(QStringLiteral("pg.ini"),
                              "[database]\ndriver=postgresql\nhost=db.local\nport=5433\n"
                              "name=qtr\nuser=reader\npassword_file=dbpass\n");
    ClientSettings s;
    QString error;
    QVERIFY2(load({QStringLiteral("--config"), ini}, &s, &error), qPrintable(error));
    QCOMPARE(s.dbKind, ClientSettings::Database::Postgres);
    QCOMPARE(s.dbHost, QStringLiteral("db.local"));
    QCOMPARE(s.dbPort, 5433);
    QCOMPARE(s.dbName, QStringLiteral("qtr"));
    QCOMPARE(s.dbUser, QStringLiteral("reader"));
    QCOMPARE(s.dbPassword, QStringLiteral("pw"));
}

// Loads the example file whose path the build passes in, so a renamed or refused key in it fails
// here.
void ClientSettingsTest::installedExampleIsValid()
{
    ClientSettings s;
    QString error;
    QVERIFY2(load({QStringLiteral("--config"), QStringLiteral(QTR_EXAMPLE_CLIENT_INI)}, &s, &error), qPrintable(error));
    QCOMPARE(s.serverHost, QStringLiteral("127.0.0.1"));
    QCOMPARE(s.serverPort, 9410);
    // No secret in it: the client asks.
    QVERIFY(s.operatorSecret.isEmpty());
    QCOMPARE(s.confirmAskAboveInvoices, 50);
    // Held in cents: 10000000 is 100000.00.
    QCOMPARE(s.confirmAskAboveCents, qint64(10000000));
}

// Amounts are written in the file as whole units with at most two decimals after a point, and are
// held as whole cents.
void ClientSettingsTest::confirmationThresholds_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("invoices");
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<bool>("details");
    QTest::newRow("defaults") << QByteArray() << 50 << qint64(10000000) << true;
    // 2500 has no decimals and becomes 2500 * 100 = 250000 cents.
    QTest::newRow("whole reais") << QByteArray("[confirmation]\naskAboveInvoices=10\naskAboveValue=2500\n")
                                 << 10 << qint64(250000) << true;
    // A single decimal counts as tenths: 2500.5 becomes 250050 cents, not 250005.
    QTest::newRow("one decimal") << QByteArray("[confirmation]\naskAboveValue=2500.5\n") << 50 << qint64(250050) << true;
    // A count of 0 is accepted and kept as 0, while refusals_data shows -1 being refused. The
    // amount 0.99 becomes 99 cents.
    QTest::newRow("two decimals, never by count")
        << QByteArray("[confirmation]\naskAboveInvoices=0\naskAboveValue=0.99\nserverDetails=false\n") << 0
        << qint64(99) << false;
}

void ClientSettingsTest::confirmationThresholds()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, invoices);
    QFETCH(qint64, cents);
    QFETCH(bool, details);
    ClientSettings s;
    QString error;
    // An empty ini column means no --config at all, which is not the same as loading an empty
    // file.
    const QStringList options =
        ini.isEmpty() ? QStringList() : QStringList{QStringLiteral("--config"), write(QStringLiteral("c.ini"), ini)};
    QVERIFY2(load(options, &s, &error), qPrintable(error));
    QCOMPARE(s.confirmAskAboveInvoices, invoices);
    QCOMPARE(s.confirmAskAboveCents, cents);
    QCOMPARE(s.confirmServerDetails, details);
}

void ClientSettingsTest::scannerSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("wedge");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("blind");
    QTest::newRow("defaults: scans in the scan field only") << QByteArray() << false << 30 << false;
    QTest::newRow("all set") << QByteArray("[scanner]\nwedge=true\ngapMs=45\nblindCount=true\n") << true << 45
                             << true;
    // 500 is the longest pause accepted. With the refused rows for 0 and 501 it marks the range as
    // 1 to 500.
    QTest::newRow("longest pause") << QByteArray("[scanner]\ngapMs=500\n") << false << 500 << false;
}

void ClientSettingsTest::scannerSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, wedge);
    QFETCH(int, gapMs);
    QFETCH(bool, blind);
    ClientSettings s;
    QString error;
    const QStringList options =
        ini.isEmpty() ? QStringList() : QStringList{QStringLiteral("--config"), write(QStringLiteral("s.ini"), ini)};
    QVERIFY2(load(options, &s, &error), qPrintable(error));
    QCOMPARE(s.scannerWedge, wedge);
    QCOMPARE(s.scannerGapMs, gapMs);
    QCOMPARE(s.scannerBlindCount, blind);
}

// Each row has one mistake, in the file or on the command line, and the text that the message must
// contain so the user can find it.
void ClientSettingsTest::refusals_data()
{
    QTest::addColumn<QByteArray>("ini");     // empty: no settings file
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("named");      // what the message must name

    // A misspelt key stops the load; if it were skipped, the client would run on the default host
    // without a word.
    QTest::newRow("unknown setting") << QByteArray("[server]\nhots=x\n") << QStringList() << "server/hots";
    QTest::newRow("setting outside a section") << QByteArray("port=1\n") << QStringList() << "port";
    QTest::newRow("port not a number") << QByteArray("[server]\nport=abc\n") << QStringList() << "server/port";
    QTest::newRow("port out of range") << QByteArray("[server]\nport=70000\n") << QStringList() << "server/port";
    QTest::newRow("timeout zero") << QByteArray("[server]\ncall_timeout_ms=0\n") << QStringList() << "server/call_timeout_ms";
    QTest::newRow("tls not a boolean") << QByteArray("[server]\ntls=maybe\n") << QStringList() << "server/tls";
    QTest::newRow("unknown driver") << QByteArray("[database]\ndriver=oracle\n") << QStringList() << "database/driver";
    // Choosing PostgreSQL makes the database name required. The message names the driver here, not
    // a single key.
    QTest::newRow("postgres without name") << QByteArray("[database]\ndriver=postgresql\nuser=u\n") << QStringList() << "PostgreSQL";
    QTest::newRow("missing secret file") << QByteArray("[login]\nsecret_file=nowhere\n") << QStringList() << "nowhere";
    QTest::newRow("negative count") << QByteArray("[confirmation]\naskAboveInvoices=-1\n") << QStringList() << "confirmation/askAboveInvoices";
    // A thousands point with a decimal comma is refused, so 2.500,00 can never be taken for two
    // and a half.
    QTest::newRow("comma amount") << QByteArray("[confirmation]\naskAboveValue=2.500,00\n") << QStringList() << "confirmation/askAboveValue";
    // 1.005 is 100.5 cents, which whole cents cannot hold; it is refused and not rounded.
    QTest::newRow("three decimals") << QByteArray("[confirmation]\naskAboveValue=1.005\n") << QStringList() << "confirmation/askAboveValue";
    QTest::newRow("negative amount") << QByteArray("[confirmation]\naskAboveValue=-5\n") << QStringList() << "confirmation/askAboveValue";
    // Switches take true or false; "sim", Portuguese for yes, is refused.
    QTest::newRow("details not a boolean") << QByteArray("[confirmation]\nserverDetails=sim\n") << QStringList() << "confirmation/serverDetails";
    QTest::newRow("wedge not a boolean") << QByteArray("[scanner]\nwedge=sim\n") << QStringList() << "scanner/wedge";
    QTest::newRow("pause zero") << QByteArray("[scanner]\ngapMs=0\n") << QStringList() << "scanner/gapMs";
    QTest::newRow("pause too long") << QByteArray("[scanner]\ngapMs=501\n") << QStringList() << "scanner/gapMs";
    QTest::newRow("blind count not a boolean") << QByteArray("[scanner]\nblindCount=2\n") << QStringList() << "scanner/blindCount";
    // The option follows the same range rule as the file's key, but its message names the option.
    QTest::newRow("command-line port") << QByteArray() << QStringList{"--server-port", "0"} << "--server-port";
    // There is no option that takes the secret itself, only --secret-file for a file that holds
    // it.
    QTest::newRow("unknown option") << QByteArray() << QStringList{"--secret", "x"} << "secret";
    QTest::newRow("stray argument") << QByteArray() << QStringList{"extra"} << "extra";
    QTest::newRow("missing settings file") << QByteArray() << QStringList{"--config", "/nonexistent/c.ini"} << "/nonexistent/c.ini";
    // The quotes belong to the expected text: the message must quote the one bad entry, "b", and
    // not the whole list.
    QTest::newRow("server without port") << QByteArray("[server]\nhosts=a:1, b\n") << QStringList() << "\"b\"";
    QTest::newRow("server port out of range") << QByteArray("[server]\nhosts=a:0\n") << QStringList() << "server/hosts";
    // The value is only separators. The INI quotes keep the spaces and the comma together as one
    // text.
    QTest::newRow("no server in the list") << QByteArray("[server]\nhosts=\" , \"\n") << QStringList() << "server/hosts";
    // Without brackets the last colon of an IPv6 address cannot be told from the one before the
    // port, so ::1:9410 is refused; serverList_data has the accepted form.
    QTest::newRow("bare IPv6 address") << QByteArray("[server]\nhosts=::1:9410\n") << QStringList() << "::1:9410";
    QTest::newRow("command-line list") << QByteArray() << QStringList{"--server-hosts", "a:x"} << "--server-hosts";
}

void ClientSettingsTest::serverList_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("servers"); // host:port, in order

    QTest::newRow("commas") << QByteArray("[server]\nhosts=10.0.0.1:9410,10.0.0.2:9411\n") << QStringList()
                            << QStringList{"10.0.0.1:9410", "10.0.0.2:9411"};
    // Spaces separate entries as commas do. The second a.example:1 is dropped and the first keeps
    // its place, so the order of servers stays as written.
    QTest::newRow("spaces, repeats dropped")
        << QByteArray("[server]\nhosts=\"a.example:1 b.example:2  a.example:1\"\n") << QStringList()
        << QStringList{"a.example:1", "b.example:2"};
    // The brackets are not stored: [::1]:9410 gives host ::1 and port 9410, which serverList joins
    // to "::1:9410".
    QTest::newRow("IPv6 in brackets") << QByteArray("[server]\nhosts=[::1]:9410, 127.0.0.1:9410\n") << QStringList()
                                      << QStringList{"::1:9410", "127.0.0.1:9410"};
    // The option replaces the file's list as a whole; a:1 and b:2 are not kept behind c:3.
    QTest::newRow("command line over the file") << QByteArray("[server]\nhosts=a:1,b:2\n")
                                                << QStringList{"--server-hosts", "c:3"} << QStringList{"c:3"};
    // Naming one server on the command line empties the file's list, which would otherwise still
    // hold servers the user did not ask for.
    QTest::newRow("one server on the command line") << QByteArray("[server]\nhosts=a:1,b:2\n")
                                                    << QStringList{"--server-host", "c"} << QStringList();
    // The single-server key does not fill the list; it stays empty.
    QTest::newRow("none") << QByteArray("[server]\nhost=a\n") << QStringList() << QStringList();
}

void ClientSettingsTest::serverList()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, options);
    QFETCH(QStringList, servers);
    // Every row has file content, so --config is added each time, after the row's own options;
    // their order makes no difference to which one wins.
    options << QStringLiteral("--config") << write(QStringLiteral("list.ini"), ini);
    ClientSettings s;
    QString error;
    QVERIFY2(load(options, &s, &error), qPrintable(error));
    QStringList got;
    // Joined in list order, so the comparison checks order as well as content.
    for (const host::ServerAddress &a : s.servers)
        got << QStringLiteral("%1:%2").arg(a.host).arg(a.port);
    QCOMPARE(got, servers);
}

void ClientSettingsTest::refusals()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, options);
    QFETCH(QString, named);
    if (!ini.isEmpty())
        options << QStringLiteral("--config") << write(QStringLiteral("bad.ini"), ini);
    ClientSettings s;
    s.serverPort = 1234; // left alone on failure
    QString error;
    QVERIFY(!load(options, &s, &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    // A refused load must not write part of its result: the caller's 1234 is still there, not a
    // default or a value read before the mistake.
    QCOMPARE(s.serverPort, 1234);
}

// The underscore spelling of a key still works but brings one warning that names the current
// spelling. When both are present the current one wins, whatever the order in the file.
void ClientSettingsTest::renamedKeysStillRead()
{
    ClientSettings s;
    QVERIFY(load({QStringLiteral("--config"), write(QStringLiteral("old.ini"), "[host]\nprocessing_branch=0003\n")}, &s));
    QCOMPARE(s.processingBranch, QStringLiteral("0003"));
    QCOMPARE(s.warnings.size(), 1);
    QVERIFY2(s.warnings.first().contains(QStringLiteral("host/processingBranch")), qPrintable(s.warnings.first()));

    ClientSettings both;
    QVERIFY(load({QStringLiteral("--config"),
                  write(QStringLiteral("both.ini"), "[host]\nprocessing_branch=0003\nprocessingBranch=0004\n")},
                 &both));
    // The old key comes first with 0003 and the current one second with 0004; the old one is
    // ignored but still warned about.
    QCOMPARE(both.processingBranch, QStringLiteral("0004"));
    QCOMPARE(both.warnings.size(), 1);

    ClientSettings current;
    QVERIFY(load({QStringLiteral("--config"), write(QStringLiteral("new.ini"), "[server]\ncallTimeoutMs=5000\n")}, &current));
    QCOMPARE(current.callTimeoutMs, 5000);
    QVERIFY(current.warnings.isEmpty());
}

// Without --config the client reads client.ini from its folder under the user's configuration
// location. Test mode moves that location, so the real file of whoever runs the test is not
// touched.
void ClientSettingsTest::userSettingsFileWithoutConfig()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/qtr41000");
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/client.ini");
    QFile ini(file);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[server]\nport=7777\n");
    // Closed before the load so that the written text has left QFile's buffer.
    ini.close();
    ClientSettings s;
    const bool loaded = load({}, &s);
    // Removed before any check, because a failing QVERIFY returns at once and a file left behind
    // would change the tests that load without --config.
    QFile::remove(file);
    QVERIFY(loaded);
    QCOMPARE(s.configFile, file);
    QCOMPARE(s.serverPort, 7777);
    ClientSettings given;
    QVERIFY(load({QStringLiteral("--config"), write(QStringLiteral("given.ini"), "[server]\nport=7000\n")}, &given));
    QCOMPARE(given.serverPort, 7000);
}

void ClientSettingsTest::help()
{
    ClientSettings s;
    // Asking for help counts as a successful load: the text is handed back in the settings for the
    // caller to show, and nothing exits here.
    QVERIFY(load({QStringLiteral("--help")}, &s));
    QVERIFY(s.helpRequested);
    QVERIFY(s.helpText.contains(QStringLiteral("--screenshot")));
    QVERIFY(s.helpText.contains(QStringLiteral("--secret-file")));
}

// dbConfigured tells a database that was chosen from the default path, which dbPath holds even
// when nobody set one. Setting it in the file or by option counts alike.
void ClientSettingsTest::databaseOnlyWhenSet_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("configured");
    // A clerk's machine: the server and the operator, nothing else.
    QTest::newRow("server and operator") << QByteArray("[server]\nhost=10.0.0.5\n[login]\noperator=ana\n")
                                         << QStringList() << false;
    QTest::newRow("a database path") << QByteArray("[database]\npath=x.db\n") << QStringList() << true;
    QTest::newRow("PostgreSQL") << QByteArray("[database]\ndriver=postgresql\nname=q\nuser=qtr_client\n")
                                << QStringList() << true;
    QTest::newRow("--database") << QByteArray("[server]\nport=7000\n")
                                << QStringList{QStringLiteral("--database"), QStringLiteral("x.db")} << true;
}

// Follows the flag one step further: applyHostValues turns a missing database into lookups through
// the server.
void ClientSettingsTest::databaseOnlyWhenSet()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, options);
    QFETCH(bool, configured);
    ClientSettings s;
    QString error;
    QVERIFY2(load(QStringList{QStringLiteral("--config"), write(QStringLiteral("clerk.ini"), ini)} + options, &s, &error),
             qPrintable(error));
    QCOMPARE(s.dbConfigured, configured);
    applyHostValues(s);
    QCOMPARE(host::hostValues().lookupsThroughServer, !configured);
    // The host values are global, so the switch is put back for the next row.
    host::hostValues().lookupsThroughServer = false;
}

// Settings need no widgets, so the tests run on a plain QCoreApplication and without a display.
QTEST_GUILESS_MAIN(ClientSettingsTest)
#include "tst_clientsettings.moc"
