/*
 * Runs the built qtr-server and qtr-call as child processes and judges them by exit code, output,
 * log and the files they leave. The test methods form one story and depend on their declared
 * order: adminCommands fills the database, adds the operator carla, starts a server in the
 * background and reads its port from the log. Later methods call that server through call() while
 * server() runs administration commands on the same database. Methods that need the server check
 * m_port first, so they fail at once when run alone. The last method stops the server and reads
 * the log of everything before it.
 */
#include "testdb.h"

#include "../../protocol/tests/rawpeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

namespace {

// The programs are looked up in the folder of the test's own executable, so the tests do not
// depend on PATH or on the working folder.
QString program(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// Several lambdas below fill this by position. Since out and err have the same type, swapping them
// would compile and mix up the two streams.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// `path` run with `args`, `input` on its standard input; exit code -2 when
// it crashed, -1 when it did not finish.
Run runProgram(const QString &path, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(path, args);
    // QProcess buffers what is written before the program is up, and closes the channel only once
    // that is sent. The program then meets the end of its input instead of waiting for more.
    p.write(input);
    p.closeWriteChannel();
    Run r;
    // On a timeout the output stays empty and the QProcess destructor kills the program as the
    // function returns.
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void adminCommands();
    void initSaysWhereTheDatabaseIs();
    void listsInvoicesAsTables();
    void listsInvoicesAsJson();
    void listsBarCodes();
    void receivesFromTheCommandLine();
    void discrepanciesFromTheCommandLine();
    void rightsApplyToEveryOperator();
    void operatorsAreManaged();
    void unpresentableSecretsRefused_data();
    void unpresentableSecretsRefused();
    void longestPresentableSecretServes();
    void hostileClientsCannotStopIt();
    void badSettingsStopTheProgram_data();
    void badSettingsStopTheProgram();
    void databaseProblemsNameTheDatabase();
    void filesOfAnotherUserAreNamed();
    void callRefusesBadOptions_data();
    void callRefusesBadOptions();
    void settingsPrintsWhatARunTakes();
    void defaultsAreTheUsersFolders();
    void stopsOnSigterm();

private:
    // Runs a command with the shared options of m_common, and so on the database that the
    // background server uses.
    Run server(const QStringList &args, const QByteArray &input = {});
    // By default the caller is the demo operator, with the secret that initTestCase writes to the
    // demo secret file. The two texts must stay the same for its logins to work.
    Run call(const QStringList &args, const QString &operatorName = QStringLiteral("demo"),
             const QByteArray &secret = "demo-pw\n");

    TestDatabase m_db;
    QTemporaryDir m_secrets;
    QString m_demoSecretFile;
    // Filled by initTestCase and added to each run made through server() and to the background
    // server, so that they share database, iteration count and demo secret.
    QStringList m_common;
    QProcess m_serve;
    // Grows with each read of the server's standard error. What has been read from the process
    // cannot be read again, so text must be appended here and not replaced.
    QString m_serveLog;
    // Zero until adminCommands has found the port in the log.
    quint16 m_port = 0;
};

Run TestProgram::server(const QStringList &args, const QByteArray &input)
{
    // The command comes first in args, and the shared options follow it.
    return runProgram(program("qtr-server"), args + m_common, input);
}

Run TestProgram::call(const QStringList &args, const QString &operatorName, const QByteArray &secret)
{
    // The secret goes through standard input. As an argument it would be visible in the process
    // list.
    return runProgram(program("qtr-call"),
                      QStringList{QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--operator"), operatorName}
                          + args,
                      secret);
}

void TestProgram::initTestCase()
{
    qInfo() << "backend:" << TestDatabase::backendName();
    QString error;
    QVERIFY2(m_db.create(&error, false), qPrintable(error));
    QVERIFY(m_secrets.isValid());
    m_demoSecretFile = m_secrets.filePath(QStringLiteral("demo.secret"));
    QFile secret(m_demoSecretFile);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("demo-pw\n");
    secret.close();
    // Only the owner keeps access to the secret file, mode 0600.
    QVERIFY(secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Port 0 lets the system pick a free port, which is why the real one has to be read from the
    // log. With no delay after a failed login, the tests of refused logins do not wait. The grace
    // of 20 seconds is shorter than the 30 that stopsOnSigterm allows for the exit.
    m_common = m_db.commandLine()
               + QStringList{QStringLiteral("--security-pbkdf2-iterations"), QStringLiteral("10000"),
                             QStringLiteral("--limits-login-failure-delay-ms"), QStringLiteral("0"),
                             QStringLiteral("--server-port"), QStringLiteral("0"),
                             QStringLiteral("--demo-secret-file"), m_demoSecretFile,
                             QStringLiteral("--server-shutdown-grace-sec"), QStringLiteral("20")};
}

void TestProgram::cleanupTestCase()
{
    // After a full run stopsOnSigterm has already ended the server; this kills it when an earlier
    // failure or a partial run left it up.
    if (m_serve.state() != QProcess::NotRunning) {
        m_serve.kill();
        m_serve.waitForFinished(5000);
    }
}

// Runs after adminCommands, so init is repeated here on a filled database while the background
// server has it in use.
void TestProgram::initSaysWhereTheDatabaseIs()
{
    const Run r = server({QStringLiteral("init")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const server::DatabaseSettings &db = m_db.settings().database;
    const QString line = QStringLiteral("database: %1 %2")
                             .arg(TestDatabase::postgres() ? QStringLiteral("postgresql") : QStringLiteral("sqlite"),
                                  db.where());
    // The output is split into lines, so the text must be a whole line and not part of a longer
    // one.
    QVERIFY2(r.out.split(u'\n').contains(line), qPrintable(r.out));
}

// Prepares what the later methods rely on: the demo data, carla with rights on branch 0002, and
// the running server with its port.
void TestProgram::adminCommands()
{
    Run r = server({QStringLiteral("init")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(QStringLiteral("schema version")));
    // init may be repeated on a database that has its schema already.
    r = server({QStringLiteral("init")});
    QCOMPARE(r.exitCode, 0);

    r = server({QStringLiteral("demo"), QStringLiteral("--seed"), QStringLiteral("3"), QStringLiteral("--scale"), QStringLiteral("1")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(QStringLiteral("108 invoices")));
    // As a role that is not a superuser, nothing about system tables it may
    // not analyze (nor any other warning).
    QVERIFY2(!r.err.contains(QStringLiteral("WARNING")) && !r.err.contains(QStringLiteral("analyze")), qPrintable(r.err));
    // demo does not add to existing data: a second run is refused, and the invoices of the first
    // stay as the later methods expect them.
    r = server({QStringLiteral("demo")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QStringLiteral("already holds data")));

    r = server({QStringLiteral("add-operator"), QStringLiteral("carla"), QStringLiteral("--branches"), QStringLiteral("0002")},
               "carla-pw\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Branch 0002 is accepted for carla just above, so the refusal has to come from 9999, the one
    // that the message names.
    r = server({QStringLiteral("add-operator"), QStringLiteral("dora"), QStringLiteral("--branches"), QStringLiteral("0002,9999")},
               "dora-pw-1\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QStringLiteral("9999")));
    r = server({QStringLiteral("add-operator"), QStringLiteral("dora"), QStringLiteral("--branches"), QStringLiteral("0002")});
    QCOMPARE(r.exitCode, 1);   // no secret on standard input
    QVERIFY(!r.err.contains(QStringLiteral("carla-pw")));

    // Serve in the background; the log says where it listens.
    m_serve.start(program("qtr-server"), QStringList{QStringLiteral("serve")} + m_common);
    QVERIFY(m_serve.waitForStarted());
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // The line may arrive in pieces, so each read is appended and the whole log is searched again,
    // for up to 30 seconds.
    QDeadlineTimer deadline(30000);
    while (m_port == 0 && !deadline.hasExpired()) {
        m_serve.waitForReadyRead(500);
        m_serveLog += QString::fromUtf8(m_serve.readAllStandardError());
        const auto match = listening.match(m_serveLog);
        if (match.hasMatch())
            m_port = quint16(match.captured(1).toUInt());
        // A server that ends early fails the test at once, with its log as the message, instead of
        // using up the deadline.
        QVERIFY2(m_serve.state() == QProcess::Running, qPrintable(m_serveLog));
    }
    QVERIFY2(m_port != 0, qPrintable(m_serveLog));
    QVERIFY(m_serveLog.contains(QStringLiteral("plaintext")));
}

void TestProgram::listsInvoicesAsTables()
{
    QVERIFY(m_port);
    // One date is written in ISO form and the other as day/month/year, and both must be accepted.
    // Zeros stand where the JSON test gives its range of issue dates.
    const Run r = call({QStringLiteral("getNotas"), QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"),
                        QStringLiteral("2025-01-01"), QStringLiteral("31/12/2025"), QStringLiteral("0"), QStringLiteral("0"),
                        QStringLiteral("T")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(QStringLiteral("[0] cdsNotas (")));
    QVERIFY(r.out.contains(QStringLiteral("[1] cdsItemProduto (")));
    QVERIFY(r.out.contains(QStringLiteral("100001")));
    QVERIFY(r.out.contains(QStringLiteral("2025-01-06")));
    // This invoice was received already, so it is not listed; receivesFromTheCommandLine relies on
    // the same.
    QVERIFY(!r.out.contains(QStringLiteral("100007")));
}

void TestProgram::listsInvoicesAsJson()
{
    QVERIFY(m_port);
    // Here the second pair of dates is a real range, December 2024, and it has to narrow the list
    // together with the types.
    const Run r = call({QStringLiteral("--json"), QStringLiteral("getNotas"), QStringLiteral("0001"), QStringLiteral("0002"),
                        QStringLiteral("51,53"), QStringLiteral("2025-01-01"), QStringLiteral("2025-12-31"),
                        QStringLiteral("2024-12-01"), QStringLiteral("2024-12-31"), QString()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &parseError);
    QVERIFY2(!doc.isNull(), qPrintable(parseError.errorString()));
    // The answer holds the invoices at index 0, as in the tables, with the records under rows.
    const QJsonArray invoices = doc.object().value(QStringLiteral("answer")).toArray().at(0).toObject()
                                    .value(QStringLiteral("rows")).toArray();
    // Only 100005 was issued in December 2024 with type 53.
    QCOMPARE(invoices.size(), 1);
    // The list of types must travel as one string; the comma does not split it into two arguments.
    QCOMPARE(doc.object().value(QStringLiteral("arguments")).toArray().at(2).toString(), QStringLiteral("51,53"));
}

void TestProgram::listsBarCodes()
{
    QVERIFY(m_port);
    // The demo's first products, and one that does not exist.
    const Run r = call({QStringLiteral("barcodes"), QStringLiteral("PRD101"), QStringLiteral("PRD100"), QStringLiteral("NONE")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("CDBARRAS")) && r.out.contains(QStringLiteral("CDPRODUTO")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("7891234000019")), qPrintable(r.out));
    // The products were asked for as PRD101, PRD100 but appear in ascending order, so the output
    // does not follow the request.
    QVERIFY(r.out.indexOf(QStringLiteral("PRD100")) < r.out.lastIndexOf(QStringLiteral("PRD101")));
    // An unknown product is left out without an error: the exit code above is still 0.
    QVERIFY(!r.out.contains(QStringLiteral("NONE")));
}

void TestProgram::receivesFromTheCommandLine()
{
    QVERIFY(m_port);
    Run r = call({QStringLiteral("receive"), QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("2025-01-01"),
                  QStringLiteral("2025-12-31"), QStringLiteral("100001"), QStringLiteral("100004")});
    // The call itself succeeds and the outcome is printed with its reasons; exit code 4 lets a
    // script tell this from a refused or failed call.
    QCOMPARE(r.exitCode, 4);                       // not every invoice generated
    QVERIFY(r.out.contains(QStringLiteral("[0] outcome: ERRO")));
    QVERIFY(r.out.contains(QStringLiteral("IrreEsto")));
    r = call({QStringLiteral("receive"), QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("2025-01-01"),
              QStringLiteral("2025-12-31"), QStringLiteral("100005")});
    // Later methods need this success: discrepanciesFromTheCommandLine builds on the entry of
    // 100005, and operatorsAreManaged expects that demo can no longer be removed.
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    QVERIFY(r.out.contains(QStringLiteral("[0] outcome: OK")));
    // 100007 was received before the demo began: it is not listed, so
    // nothing is sent.
    r = call({QStringLiteral("receive"), QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("2025-01-01"),
              QStringLiteral("2025-12-31"), QStringLiteral("100006"), QStringLiteral("100007")});
    // One unlisted invoice stops the whole command, including 100006, which could have been sent.
    // The message names only the one at fault.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("100007")), qPrintable(r.err));
    QVERIFY(!r.err.contains(QStringLiteral("100006")));
}

// A register row of the entry 100005 made, listed as text and CSV, and
// settled by the administrator.
void TestProgram::discrepanciesFromTheCommandLine()
{
    QVERIFY(m_port);
    QString error;
    {
        // The block closes this connection before the programs run on the same database. The query
        // is declared after it and so is destroyed first.
        std::unique_ptr<server::DbConnection> c = m_db.connect(&error);
        QVERIFY2(c, qPrintable(error));
        QSqlQuery q(c->db());
        // The row is copied from the entry itself, and taking the lowest item number makes it
        // exactly one row however many items the entry has. Quantity and value are stored as whole
        // thousandths and cents: 1500 and 4550 must appear below as 1.500 and 45.50.
        QVERIFY2(q.prepare(QStringLiteral(
                     "INSERT INTO DIVERGENCIA (NRENTRADA, CDFILIAL, NRLANCTONF, CDFILIRECE, NRSEQITPROD, CDPRODUTO,"
                     " IDMOTIVO, QTDIVERG, VRDIVERG, DSOBSERV, CDOPERADOR, DTHRDIVERG, IDSITUACAO)"
                     " SELECT E.NRENTRADA, E.CDFILIAL, E.NRLANCTONF, E.CDFILIRECE, I.NRSEQITPROD, I.CDPRODUTO, 'A', 1500, 4550,"
                     " 'caixa, molhada', 'demo', ?, 'A' FROM ENTRADA E JOIN ITEMENTRADA I ON I.NRENTRADA = E.NRENTRADA"
                     " WHERE E.NRLANCTONF = '100005' AND I.NRSEQITPROD = (SELECT MIN(NRSEQITPROD) FROM ITEMENTRADA"
                     " WHERE NRENTRADA = E.NRENTRADA)")),
                 qPrintable(q.lastError().text()));
        // The time is stored in UTC while the listings below ask by local date, so their range
        // reaches one day to each side.
        q.addBindValue(QDateTime::currentDateTimeUtc());
        QVERIFY2(q.exec() && q.numRowsAffected() == 1, qPrintable(q.lastError().text()));
    }
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    Run r = call({QStringLiteral("discrepancies"), QStringLiteral("0001"), QStringLiteral("0002"),
                  QDate::currentDate().addDays(-1).toString(Qt::ISODate), QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("[0] cdsDivergencias (1 row")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("caixa, molhada")));
    // This time the receiving branch is left out, and the row must still be found.
    r = call({QStringLiteral("--csv"), QStringLiteral("discrepancies"), QStringLiteral("0001"),
              QDate::currentDate().addDays(-1).toString(Qt::ISODate), QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // One line of column names and one row.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("NRDIVERG,NRENTRADA,CDFILIAL,NRLANCTONF,CDFILIRECE,")));
    // These are the sending branch, the invoice and the receiving branch, in the order of the
    // column names checked above.
    QVERIFY2(lines.at(1).contains(QStringLiteral(",0001,100005,0002,")), qPrintable(lines.at(1)));
    // The note contains a comma, so it has to be quoted to remain one CSV field.
    QVERIFY2(lines.at(1).contains(QStringLiteral(",A,1.500,45.50,\"caixa, molhada\",demo,") + today), qPrintable(lines.at(1)));
    // The insert gave no NRDIVERG, so the number is taken from the listing. Splitting at commas is
    // enough here, as the field comes before the quoted note.
    const QString number = lines.at(1).section(u',', 0, 0);

    r = server({QStringLiteral("settle-discrepancy"), number, QStringLiteral("--note"), QStringLiteral("creditado")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY(r.out.contains(QStringLiteral("discrepancy %1 settled by").arg(number)));
    // Administrative changes leave an audit line on standard error, apart from the result on
    // standard output.
    QVERIFY(r.err.contains(QStringLiteral("qtr.server.audit")));
    // Settling is final: the second attempt fails, and the listing below must still show the first
    // note.
    r = server({QStringLiteral("settle-discrepancy"), number, QStringLiteral("--note"), QStringLiteral("de novo")});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("settled already")), qPrintable(r.err));
    // The note is mandatory, and its absence is reported even for a discrepancy that is settled
    // already.
    r = server({QStringLiteral("settle-discrepancy"), number});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.err.contains(QStringLiteral("--note")));
    r = call({QStringLiteral("--csv"), QStringLiteral("discrepancies"), QStringLiteral("0001"), QStringLiteral("0002"),
              QDate::currentDate().addDays(-1).toString(Qt::ISODate), QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    // The state has gone from A to L, and the note given when settling is listed with the row.
    QVERIFY2(r.out.contains(QStringLiteral(",L,")) && r.out.contains(QStringLiteral(",creditado")), qPrintable(r.out));
    // Another day: nothing.
    r = call({QStringLiteral("--csv"), QStringLiteral("discrepancies"), QStringLiteral("0001"), QStringLiteral("2020-01-01"),
              QStringLiteral("2020-01-31")});
    // An empty result still prints the line of column names.
    QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 1);
}

void TestProgram::rightsApplyToEveryOperator()
{
    QVERIFY(m_port);
    Run r = call({QStringLiteral("getNotas"), QStringLiteral("0001"), QStringLiteral("0003"), QStringLiteral("T"),
                  QStringLiteral("2025-01-01"), QStringLiteral("2025-12-31"), QStringLiteral("0"), QStringLiteral("0"),
                  QStringLiteral("T")},
                 QStringLiteral("carla"), "carla-pw\n");
    // Carla has branch 0002 only and asks for 0003. The exit codes of qtr-call tell the cases
    // apart: 1 for a request it does not send, 2 for a refused login, 3 for a refused call and 4
    // for invoices not all generated.
    QCOMPARE(r.exitCode, 3);
    QVERIFY(r.err.contains(QStringLiteral("denied")));
    QVERIFY2(r.err.startsWith(QStringLiteral("qtr-call: getNotas refused [denied]: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("carla")), qPrintable(r.err)); // what the server said, after it
    r = call({QStringLiteral("ping")}, QStringLiteral("carla"), "wrong\n");
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains(QStringLiteral("auth")));
    // A refused login is no failed connection, and the line is English from
    // end to end; the server's own Portuguese words follow on a line of their own.
    QVERIFY2(r.err.startsWith(QStringLiteral("qtr-call: login refused [auth]: ")), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("cannot connect")), qPrintable(r.err));
    const QString first = r.err.section(u'\n', 0, 0);
    QVERIFY2(!first.contains(QStringLiteral("Operador")) && !first.contains(QStringLiteral("senha")), qPrintable(first));
    // Any accented letter in the first line would show that the server's Portuguese text had
    // slipped into it.
    for (const QChar ch : first)
        QVERIFY2(ch.unicode() < 128, qPrintable(first));
}

// Follows one operator from creation to removal while the server keeps running. After each change
// a new login shows that the server reads operators from the database and needs no restart.
void TestProgram::operatorsAreManaged()
{
    QVERIFY(m_port);
    const QString eva = QStringLiteral("eva");
    // Every administration command goes through this lambda, so neither of eva's secrets can show
    // up in any output without being noticed.
    auto admin = [&](const QStringList &args, const QByteArray &input = {}) {
        const Run r = server(args, input);
        // QVERIFY2 leaves its function with a plain return, which a lambda returning a Run does
        // not allow; hence the inner lambda without a result. A failure is recorded, and the run
        // is still returned.
        for (const char *secret : {"eva-secret-1", "eva-secret-2"})
            [&] { QVERIFY2(!r.err.contains(QLatin1String(secret)) && !r.out.contains(QLatin1String(secret)), secret); }();
        return r;
    };
    // The result is qtr-call's exit code: 0 when the login is accepted, 2 when it is refused.
    auto ping = [&](const QByteArray &secret) { return call({QStringLiteral("ping")}, eva, secret).exitCode; };

    Run r = admin({QStringLiteral("add-operator"), eva, QStringLiteral("--branches"), QStringLiteral("0002")}, "short\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("too short")), qPrintable(r.err));
    // The secret is the good one used below, so only the blank in the name can cause the refusal.
    r = admin({QStringLiteral("add-operator"), QStringLiteral("eva maria"), QStringLiteral("--branches"), QStringLiteral("0002")},
              "eva-secret-1\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("operator name")), qPrintable(r.err));
    r = admin({QStringLiteral("add-operator"), eva, QStringLiteral("--branches"), QStringLiteral("0002")}, "eva-secret-1\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("qtr.server.audit: operator eva stored")), qPrintable(r.err));
    QCOMPARE(ping("eva-secret-1\n"), 0);

    r = admin({QStringLiteral("operators")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // With (?m) the anchors match at each line, so name, state and branches must make up one whole
    // line.
    QVERIFY2(QRegularExpression(QStringLiteral("(?m)^eva +enabled +0002$")).match(r.out).hasMatch(), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("carla")), qPrintable(r.out));

    r = admin({QStringLiteral("disable-operator"), eva});
    QVERIFY2(r.exitCode == 0 && r.err.contains(QStringLiteral("operator eva disabled")), qPrintable(r.err));
    // The secret is unchanged; the login fails because of the disabled state, and works again
    // after enable-operator.
    QCOMPARE(ping("eva-secret-1\n"), 2);
    r = admin({QStringLiteral("operators")});
    QVERIFY2(QRegularExpression(QStringLiteral("(?m)^eva +disabled +0002$")).match(r.out).hasMatch(), qPrintable(r.out));
    r = admin({QStringLiteral("enable-operator"), eva});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(ping("eva-secret-1\n"), 0);

    r = admin({QStringLiteral("change-secret"), eva}, "eva-secret-2\n");
    QVERIFY2(r.exitCode == 0 && r.err.contains(QStringLiteral("operator eva secret changed")), qPrintable(r.err));
    // The old secret must stop working as soon as the new one is stored.
    QCOMPARE(ping("eva-secret-1\n"), 2);
    QCOMPARE(ping("eva-secret-2\n"), 0);

    // The new list replaces the old one, so eva loses 0002. It is given as 0003,0001 and must be
    // listed in order, as 0001,0003.
    r = admin({QStringLiteral("set-branches"), eva, QStringLiteral("--branches"), QStringLiteral("0003,0001")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    r = call({QStringLiteral("getNotas"), QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"),
              QStringLiteral("2025-01-01"), QStringLiteral("2025-12-31"), QStringLiteral("0"), QStringLiteral("0"),
              QStringLiteral("T")},
             eva, "eva-secret-2\n");
    QCOMPARE(r.exitCode, 3);   // no longer on the receiving branch
    r = admin({QStringLiteral("operators")});
    QVERIFY2(QRegularExpression(QStringLiteral("(?m)^eva +enabled +0001,0003$")).match(r.out).hasMatch(), qPrintable(r.out));

    // Depends on receivesFromTheCommandLine, where demo received invoice 100005. An operator with
    // receipts can be disabled but not removed.
    r = admin({QStringLiteral("remove-operator"), QStringLiteral("demo")});
    QCOMPARE(r.exitCode, 1);   // it received invoices above
    QVERIFY2(r.err.contains(QStringLiteral("disable it instead")), qPrintable(r.err));
    // Eva has received nothing, so removal is allowed and her login fails from then on.
    r = admin({QStringLiteral("remove-operator"), eva});
    QVERIFY2(r.exitCode == 0 && r.err.contains(QStringLiteral("operator eva removed")), qPrintable(r.err));
    QCOMPARE(ping("eva-secret-2\n"), 2);
    r = admin({QStringLiteral("operators")});
    QVERIFY(!r.out.contains(QStringLiteral("eva")));
    r = admin({QStringLiteral("disable-operator"), eva});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("there is no operator \"eva\"")), qPrintable(r.err));
}

void TestProgram::unpresentableSecretsRefused_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("mentions");
    // One character more than the 1024 that longestPresentableSecretServes accepts.
    const QByteArray tooLong = QByteArray(1025, 'a') + '\n';
    const QByteArray notUtf8 = "secret-\xff\xfe\xfd-bytes\n";
    QTest::newRow("add-operator, over the login's length") << "add-operator" << tooLong << "too long";
    QTest::newRow("add-operator, not UTF-8") << "add-operator" << notUtf8 << "not UTF-8";
    // This line is far longer than the limit and must be reported as too long, not cut to a
    // shorter secret and stored.
    QTest::newRow("add-operator, a line beyond the reader's") << "add-operator" << QByteArray(5000, 'b') + '\n'
                                                               << "too long";
    QTest::newRow("change-secret, over the login's length") << "change-secret" << tooLong << "too long";
    QTest::newRow("change-secret, not UTF-8") << "change-secret" << notUtf8 << "not UTF-8";
}

// A secret no login can present is refused with its reason, and nothing is
// stored: the operator added is not there, the secret changed still works.
void TestProgram::unpresentableSecretsRefused()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(QString, mentions);
    QVERIFY(m_port);
    // Each command needs its own subject: frida must not exist beforehand, while carla must, with
    // a known secret that can be tried afterwards.
    const QString name = command == QLatin1String("add-operator") ? QStringLiteral("frida") : QStringLiteral("carla");
    Run r = server({command, name, QStringLiteral("--branches"), QStringLiteral("0002")}, input);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
    r = server({QStringLiteral("operators")});
    QVERIFY2(!r.out.contains(QStringLiteral("frida")), qPrintable(r.out));
    QCOMPARE(call({QStringLiteral("ping")}, QStringLiteral("carla"), "carla-pw\n").exitCode, 0);
}

void TestProgram::longestPresentableSecretServes()
{
    QVERIFY(m_port);
    // Together with the refusal of 1025 plain letters this shows that the limit counts characters
    // and not bytes.
    const QByteArray longest = QString(1024, QChar(0x00e7)).toUtf8();   // 1024 characters, 2048 bytes
    Run r = server({QStringLiteral("add-operator"), QStringLiteral("gil"), QStringLiteral("--branches"), QStringLiteral("0002")},
                   longest + '\n');
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(call({QStringLiteral("ping")}, QStringLiteral("gil"), longest + '\n').exitCode, 0);
    // The name is freed again, so the operator list is as it was before this method.
    r = server({QStringLiteral("remove-operator"), QStringLiteral("gil")});
    QCOMPARE(r.exitCode, 0);
}

void TestProgram::hostileClientsCannotStopIt()
{
    QVERIFY(m_port);
    // Four kinds of malformed input: bytes that are all ones, a request of another protocol, a
    // proper frame with a meaningless body, and a single zero byte after which the peer goes away.
    const QList<QByteArray> attacks{QByteArray::fromHex("ffffffff"), QByteArray("GET / HTTP/1.1\r\n\r\n"),
                                    protocol::encodeFrame(QByteArray(100, '\xff')), QByteArray(1, '\0')};
    for (const QByteArray &bytes : attacks) {
        RawPeer peer;
        QVERIFY(peer.connectTo(m_port));
        peer.sendBytes(bytes);
    }
    // This peer connects, says nothing and stays connected during the ping below, so a server that
    // waited on one connection at a time would fail to answer.
    RawPeer silent;
    QVERIFY(silent.connectTo(m_port));
    const Run r = call({QStringLiteral("ping")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(m_serve.state(), QProcess::Running);
}

void TestProgram::badSettingsStopTheProgram_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("unknown command") << QStringList{"explode"} << "unknown command";
    // The option is given by its command-line name, but the message must use the name of the
    // setting, which also serves for the settings file.
    QTest::newRow("frame limit too small") << QStringList{"init", "--limits-max-frame-bytes", "10"} << "limits/maxFrameBytes";
    QTest::newRow("plaintext off loopback") << QStringList{"serve", "--server-address", "0.0.0.0"} << "without TLS";
    // The rows named settings repeat refusals through the settings command, which has to apply the
    // same checks without starting a server.
    QTest::newRow("settings: plaintext off loopback") << QStringList{"settings", "--server-address", "0.0.0.0"}
                                                      << "without TLS";
    QTest::newRow("memory budget of one byte") << QStringList{"serve", "--limits-memory-budget-bytes", "1"}
                                               << "limits/memoryBudgetBytes";
    QTest::newRow("settings: memory budget of one byte") << QStringList{"settings", "--limits-memory-budget-bytes", "1"}
                                                         << "limits/memoryBudgetBytes";
    // The file exists and can be read, so the refusal comes from the missing key and not from the
    // certificate's path.
    QTest::newRow("settings: certificate without key") << QStringList{"settings", "--tls-certificate", "/etc/hostname"}
                                                       << "both";
    QTest::newRow("settings: missing certificate") << QStringList{"settings", "--tls-certificate", "/nonexistent/c.pem",
                                                                  "--tls-key", "/nonexistent/k.pem"}
                                                   << "tls/certificate";
    // Both files can be read here, so it is their content that must be found wrong.
    QTest::newRow("settings: garbage certificate") << QStringList{"settings", "--tls-certificate", "/etc/hostname",
                                                                  "--tls-key", "/etc/hostname"}
                                                   << "no PEM certificate";
    QTest::newRow("missing settings file") << QStringList{"init", "--config", "/nonexistent/qtr.ini"} << "settings file";
    // Arguments are visible to other users of the machine, so these options are refused even
    // though the command is otherwise valid.
    QTest::newRow("demo secret on the command line") << QStringList{"init", "--demo-secret", "x"}
                                                     << "never taken from the command line";
    QTest::newRow("database password on the command line") << QStringList{"init", "--database-password", "x"}
                                                           << "database/passwordFile";
}

void TestProgram::badSettingsStopTheProgram()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    // The shared options follow the bad one, so the complaint must name the setting at fault among
    // many valid ones.
    const Run r = server(args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(mentions), qPrintable(r.err));
}

void TestProgram::callRefusesBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("port not a number") << QStringList{"--port", "http", "ping"} << "--port";
    QTest::newRow("timeout zero") << QStringList{"--timeout", "0", "ping"} << "--timeout";
    QTest::newRow("frame limit too small") << QStringList{"--max-frame", "10", "ping"} << "--max-frame";
    QTest::newRow("unknown method") << QStringList{"explode"} << "unknown method";
    QTest::newRow("getNotas short of arguments") << QStringList{"getNotas", "0001"} << "8 arguments";
    // No products is an error with a usage message, unlike an unknown product, which is left out
    // of the list.
    QTest::newRow("barcodes of no product") << QStringList{"barcodes"} << "barcodes takes PRODUCT";
    QTest::newRow("unreadable secret file") << QStringList{"--secret-file", "/nonexistent/s", "ping"} << "/nonexistent/s";
}

void TestProgram::callRefusesBadOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    QProcess p;
    // Started directly and not through call(), which would add a port and an operator of its own.
    // The method needs no running server.
    p.start(program("qtr-call"), args);
    // Closing the input lets a program that reads its secret from there end instead of waiting.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(mentions), qPrintable(err));
}

void TestProgram::databaseProblemsNameTheDatabase()
{
    // SQLite files of this test's own, whatever the backend under test.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Writes a small settings file with the given database path and runs one command on it.
    // server() cannot be used, as m_common points at the shared database.
    auto run = [&](const QString &command, const QString &file) {
        const QString ini = dir.filePath(QStringLiteral("server.ini"));
        QFile settings(ini);
        // The check sits in a lambda without a result because QVERIFY returns nothing, while the
        // outer lambda returns a Run.
        [&] { QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate)); }();
        settings.write("[database]\npath=" + file.toUtf8() + "\n");
        settings.close();
        QProcess p;
        p.start(program("qtr-server"), {command, QStringLiteral("--config"), ini, QStringLiteral("--server-port"),
                                        QStringLiteral("0")});
        p.waitForFinished(30000);
        return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };

    const QString missing = dir.filePath(QStringLiteral("missing.db"));
    // serve must not create a missing database: the message gives the path and points to init, and
    // the file must still be absent afterwards.
    Run r = run(QStringLiteral("serve"), missing);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("no database at ") + missing) && r.err.contains(QStringLiteral("init")),
             qPrintable(r.err));
    QVERIFY2(!QFileInfo::exists(missing), "serve created a database file");

    const QString garbage = dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(garbage);
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // Plain text, large enough not to pass for an empty file, which SQLite would accept as a new
    // database.
    notes.write(QByteArray(4096, 'x'));
    notes.close();
    for (const QString &command : {QStringLiteral("init"), QStringLiteral("serve"), QStringLiteral("operators")}) {
        r = run(command, garbage);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(garbage), qPrintable(command + u' ' + r.err));
    }
    // None of the three commands may have written to a file that is not a database, not even init,
    // which creates one where none exists.
    QCOMPARE(QFileInfo(garbage).size(), 4096);
}

// A settings file or a database the server's user may not open (made by
// root, the natural slip: "qtr-server init" without runuser) is named with
// its owner and mode and what to run, not left to "cannot read" or SQLite's
// "unable to open database file". Needs root, to make the files and to run
// the program as another user (nobody).
void TestProgram::filesOfAnotherUserAreNamed()
{
    if (::geteuid() != 0)
        QSKIP("needs root: files of root, read by another user");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs setpriv (util-linux)");
    // The folder is made under /tmp so that its path can be reached by the other user.
    QTemporaryDir dir(QStringLiteral("/tmp/qtr-owners-XXXXXX"));
    QVERIFY(dir.isValid());
    // The service's state folder: its own user's, as the install makes it.
    QVERIFY(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), dir.path()}) == 0);
    // Mode 0751: the owner may do everything, the group may list, and others may only pass through
    // to files whose names they know.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    const QString ini = dir.filePath(QStringLiteral("server.ini"));
    const QString database = dir.filePath(QStringLiteral("qtr41000.db"));
    QFile settings(ini);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The iteration count goes into the file too, as these runs do not take the options of
    // m_common.
    settings.write("[database]\npath=" + database.toUtf8() + "\n[security]\npbkdf2Iterations=10000\n");
    settings.close();
    // Runs the program on these settings, as root or as nobody. In the second case setpriv changes
    // the user and then starts the program, so its own options must stand before the program's
    // path.
    auto run = [&](bool asNobody, const QStringList &args) {
        QProcess p;
        QStringList command = args + QStringList{QStringLiteral("--config"), ini};
        if (asNobody) {
            command.prepend(program("qtr-server"));
            // Without clearing them, the process would keep root's supplementary groups and might
            // open files through those.
            command = QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                  QStringLiteral("--clear-groups")} + command;
            p.start(QStringLiteral("setpriv"), command);
        } else {
            p.start(program("qtr-server"), command);
        }
        p.waitForFinished(60000);
        return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };

    // Settings of root, owner only.
    QVERIFY(settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    Run r = run(true, {QStringLiteral("settings")});
    QCOMPARE(r.exitCode, 1);
    // The message must give the path, the owner, the mode and the user the program runs as. The
    // marker %1 occurs twice, and one arg fills both.
    QVERIFY2(r.err.contains(QStringLiteral("cannot read the settings file %1: permission denied: %1 is root:root 0600 "
                                           "and this program runs as nobody").arg(ini)),
             qPrintable(r.err));
    // The mode becomes 0644, so the later runs as nobody get past the settings and reach the
    // database.
    QVERIFY(settings.setPermissions(settings.permissions() | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // A missing one is told apart.
    QFile::rename(ini, ini + QStringLiteral(".away"));
    r = run(true, {QStringLiteral("settings")});
    QVERIFY2(r.exitCode == 1 && r.err.contains(QStringLiteral("no such file")), qPrintable(r.err));
    // Put back, as every later run takes its settings from this file.
    QFile::rename(ini + QStringLiteral(".away"), ini);

    // init as root in the service's folder: warned, and the database is root's.
    r = run(false, {QStringLiteral("init")});
    // The slip is only warned about: init as root still works, which leaves the database in root's
    // hands for the steps that follow.
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("runs as root on %1, which belongs to nobody").arg(dir.path()))
                 && r.err.contains(QStringLiteral("runuser -u nobody -- qtr-server")),
             qPrintable(r.err));
    // The refusals below depend on this ownership.
    QCOMPARE(QFileInfo(database).owner(), QStringLiteral("root"));

    // The service's user then says whose it is and what to run.
    for (const QString &command : {QStringLiteral("serve"), QStringLiteral("operators")}) {
        r = run(true, {command, QStringLiteral("--server-port"), QStringLiteral("0")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("cannot open the database %1: permission denied: %1 is root:root 0600 "
                                               "and this program runs as nobody").arg(database))
                     && r.err.contains(QStringLiteral("chown nobody: ")),
                 qPrintable(command + u' ' + r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("unable to open database file")), qPrintable(r.err));
    }

    // Given to the service's user, it opens.
    QVERIFY(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("nobody:nogroup"), database}) == 0);
    // Changing the owner of the database file alone is enough, as its folder belongs to nobody
    // already.
    r = run(true, {QStringLiteral("operators")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
}

void TestProgram::settingsPrintsWhatARunTakes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Started without m_common, so what is printed comes from the given file, the given options
    // and the defaults.
    auto settingsOf = [&](const QStringList &args) {
        QProcess p;
        p.start(program("qtr-server"), QStringList{QStringLiteral("settings")} + args);
        p.waitForFinished(30000);
        return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };
    const QString ini = dir.filePath(QStringLiteral("given.ini"));
    QFile given(ini);
    QVERIFY(given.open(QIODevice::WriteOnly));
    // The options value contains a semicolon, which begins a comment in an unquoted INI value. It
    // is quoted here, and the program has to quote it again when it prints it.
    given.write("[server]\nport=9555\n[database]\npath=data/q.db\noptions=\"sslmode=require;target_session_attrs=any\"\n"
                "password=top-secret-pw\n");
    given.close();

    // One value comes from the command line, so the output must combine it with those of the file.
    const Run r = settingsOf({QStringLiteral("--config"), ini, QStringLiteral("--limits-call-timeout-sec"), QStringLiteral("42")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The password itself must not be printed, only the fact that one is set.
    QVERIFY(!r.out.contains(QStringLiteral("top-secret-pw")));
    QVERIFY2(r.out.contains(QStringLiteral("password: PostgreSQL password")) && r.out.contains(QStringLiteral("a secret: set")),
             qPrintable(r.out));

    // What it printed, read back, is the same settings.
    const QString printed = dir.filePath(QStringLiteral("printed.ini"));
    QFile out(printed);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(r.out.toUtf8());
    out.close();
    // The printed text is read by QSettings and not by comparing strings, so that quoting is
    // tested as a reader sees it.
    QSettings back(printed, QSettings::IniFormat);
    QCOMPARE(back.status(), QSettings::NoError);
    QCOMPARE(back.value(QStringLiteral("server/port")).toString(), QStringLiteral("9555"));
    QCOMPARE(back.value(QStringLiteral("limits/callTimeoutSec")).toString(), QStringLiteral("42"));
    QCOMPARE(back.value(QStringLiteral("database/options")).toString(),
             QStringLiteral("sslmode=require;target_session_attrs=any"));
    // The relative path is printed as it was given, not turned into an absolute one.
    QCOMPARE(back.value(QStringLiteral("database/path")).toString(), QStringLiteral("data/q.db"));
    QVERIFY(!back.contains(QStringLiteral("database/password")));
    // The printed file is fed back as input, and its output must match the first from the third
    // line on. The one difference allowed is the note on the password, which goes from set to
    // unset because it was not printed.
    const Run again = settingsOf({QStringLiteral("--config"), printed});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
    // Only the secret is not carried over.
    QCOMPARE(again.out.section(u'\n', 2),
             r.out.section(u'\n', 2).replace(QStringLiteral("(prefer database/passwordFile); a secret: set"),
                                             QStringLiteral("(prefer database/passwordFile); a secret: unset")));

    // The same refusals as a run.
    const Run missing = settingsOf({QStringLiteral("--config"), dir.filePath(QStringLiteral("none.ini"))});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("settings file")), qPrintable(missing.err));
}

void TestProgram::defaultsAreTheUsersFolders()
{
    // A user's own folders and a working folder that must stay empty.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    const QString data = home.filePath(QStringLiteral("data"));
    const QString work = home.filePath(QStringLiteral("work"));
    // The settings folder is made here for the file written later. The data folder is not, so init
    // has to create it.
    QVERIFY(QDir().mkpath(config + QStringLiteral("/qtr41000")) && QDir().mkpath(work));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These two variables lead the program to folders inside the temporary one, away from the real
    // user's own settings and data.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    // No settings file and no database path are passed, so the program has to find its default
    // places.
    auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work);
        p.start(program("qtr-server"), args);
        p.waitForFinished(30000);
        return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    };

    Run r = run({QStringLiteral("init"), QStringLiteral("--security-pbkdf2-iterations"), QStringLiteral("10000")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QString database = data + QStringLiteral("/qtr41000/qtr41000.db");
    QVERIFY2(QFileInfo::exists(database), qPrintable(r.out + r.err));
    // The data folder that init made must not be readable by the group or by others.
    QCOMPARE(QFileInfo(data + QStringLiteral("/qtr41000")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    // Nothing may be written to the folder that the program happens to be started from.
    QVERIFY(QDir(work).isEmpty());

    QFile ini(config + QStringLiteral("/qtr41000/server.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[server]\nport=9777\n");
    ini.close();
    r = run({QStringLiteral("settings")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The file in the default place is read without being named, and the output says which file
    // was used.
    QVERIFY2(r.out.contains(QStringLiteral("\nport=9777\n")) && r.out.contains(ini.fileName()), qPrintable(r.out));
}

void TestProgram::stopsOnSigterm()
{
    QVERIFY(m_port);
    // What every user of the machine can read of the running server.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(m_serve.processId()));
    // The arguments have to be read before the signal is sent, because the entry in /proc goes
    // away with the process.
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    const QByteArray arguments = cmdline.readAll();
    QVERIFY(arguments.contains("serve"));
    // The beginning eva-secret covers both of eva's secrets.
    for (const char *secret : {"demo-pw", "carla-pw", "eva-secret"})
        QVERIFY2(!arguments.contains(secret), secret);
    ::kill(pid_t(m_serve.processId()), SIGTERM);
    QVERIFY(m_serve.waitForFinished(30000));
    // A process ended by the signal itself would count as crashed, so this shows that the server
    // handles it and leaves in order.
    QCOMPARE(m_serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_serve.exitCode(), 0);
    // Only now is the log complete: it adds what the server has written since the port was found,
    // which covers the logins and calls of all the methods before.
    m_serveLog += QString::fromUtf8(m_serve.readAllStandardError());
    QVERIFY(m_serveLog.contains(QStringLiteral("stopped")));
    // The list includes wrong, the secret that carla's refused login presented: failed attempts
    // must not be logged with their secret either.
    for (const char *secret : {"demo-pw", "carla-pw", "wrong", "eva-secret-1", "eva-secret-2"})
        QVERIFY2(!m_serveLog.contains(QLatin1String(secret)), secret);
    QVERIFY(m_serveLog.contains(QStringLiteral("logged in as demo")));
    // Refusals are warnings that name the peer.
    const QRegularExpression refusedLogin(QStringLiteral("warning qtr\\.protocol: 127\\.0\\.0\\.1:\\d+ login refused for operator carla"));
    // This line and the one on the refused call come from rightsApplyToEveryOperator, so that
    // method has to run before this one.
    QVERIFY2(refusedLogin.match(m_serveLog).hasMatch(), qPrintable(m_serveLog));
    const QRegularExpression refusedCall(
        QStringLiteral("warning qtr\\.protocol: 127\\.0\\.0\\.1:\\d+ operator carla getNotas refused: denied"));
    QVERIFY2(refusedCall.match(m_serveLog).hasMatch(), qPrintable(m_serveLog));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
