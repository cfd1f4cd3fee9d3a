/*
 * Imports small CSV files of each kind of master data into a real database and checks the counts,
 * the reported problems and the rows left in the tables. Before each test, and each row of its
 * data, init empties the database and writes one branch and one product for other rows to refer
 * to. Most checks go through the import helper, where a file with bad lines still counts as a
 * completed run: its problems are in the result and none of its rows are stored. The last test
 * runs the server program itself and reads its output and exit code.
 */
#include "fixture.h"
#include "testdb.h"

#include "server/masterimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace server;

// Makes the enum known to Qt's meta types, which QTest::addColumn and QFETCH need for a column of
// this type.
Q_DECLARE_METATYPE(server::MasterKind)

namespace {

const char *tableOf(MasterKind kind)
{
    // No default label, so a compiler can warn when a kind is added without its table. The return
    // below the switch is reached only by a value outside the enumerators.
    switch (kind) {
    case MasterKind::Branches: return "FILIAL";
    case MasterKind::OperationTypes: return "TIPOOPERAC";
    case MasterKind::Products: return "PRODUTO";
    case MasterKind::Series: return "SERIEENTRADA";
    case MasterKind::Profiles: return "PERFANALPROD";
    }
    return "";
}

// Every row of a table as text, in key order.
QStringList rowsOf(DbConnection &c, const QString &sql)
{
    QSqlQuery q(c.db());
    QStringList rows;
    // A failed statement gives one row saying so; an empty list would look like an empty table.
    if (!q.exec(sql))
        return {QStringLiteral("error")};
    while (q.next()) {
        QStringList fields;
        // NULL is spelled out because toString would give an empty text for it, and the tests need
        // to tell the two apart, as for a branch without a CNPJ.
        for (int i = 0; i < q.record().count(); ++i)
            fields << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
        rows << fields.join(u'|');
    }
    return rows;
}

} // namespace

// The tests share one connection but no rows, since init starts each of them from the same two;
// they can run alone or in any order.
class TestMasterImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QTest calls this before each test function and again before each row of its data.
    void init();
    void everyKindAddsThenRepeatChangesNothing_data();
    void everyKindAddsThenRepeatChangesNothing();
    void aNewNameIsAnUpdate();
    void badLines_data();
    void badLines();
    void everyBadLineIsReported();
    void cnpjHeldByAnotherBranch();
    void cnpjHandedOnInOneFile();
    void theSamplesImport();
    void theCommand();

private:
    // True means the import ran to its end, not that the file was accepted: bad lines are told by
    // result->problems.
    bool import(MasterKind kind, const QByteArray &bytes, MasterImportResult *result);

    // Declared before the connection so that it is destroyed after it.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

// Opens the connection once for the whole run; init empties the tables under it without opening a
// new one.
void TestMasterImport::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
}

void TestMasterImport::init()
{
    QString error;
    QVERIFY2(m_db.clear(&error), qPrintable(error));
    Fixture f(*m_c);
    // What the series and the profiles refer to.
    QVERIFY(f.branch(QStringLiteral("0009"), QStringLiteral("Depósito")));
    // These two rows also turn up in what the tests expect: 0009 among the branches, P9 among the
    // products, and one row more in the counts.
    QVERIFY(f.product(QStringLiteral("P9")));
}

bool TestMasterImport::import(MasterKind kind, const QByteArray &bytes, MasterImportResult *result)
{
    QString error;
    // Only a failure of the import as a whole ends here; its text is printed because the caller
    // sees just the false.
    if (!importMaster(*m_c, kind, bytes, result, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    return true;
}

// Each file has exactly two data lines, as the test expects two rows added and then two unchanged.
// The expected rows also hold what init wrote when the statement reads the branches or the
// products.
void TestMasterImport::everyKindAddsThenRepeatChangesNothing_data()
{
    QTest::addColumn<MasterKind>("kind");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("select");
    QTest::addColumn<QStringList>("rows");

    // Takes a byte order mark, CRLF line ends, a semicolon inside quotes, a CNPJ with punctuation,
    // stored as 14 digits, and an empty one, stored as NULL. The literal is split after \xBF
    // because a hex escape runs on over hex digits and would swallow the C and D of CDFILIAL.
    QTest::newRow("branches") << MasterKind::Branches
                              << QByteArray("\xEF\xBB\xBF" "CDFILIAL;NMFILIAL;NRCNPJ\r\n0001;Matriz São Paulo;11.222.333/0001-81\r\n"
                                            "0002;\"Filial Campinas; centro\";\r\n")
                              << "SELECT CDFILIAL, NMFILIAL, NRCNPJ FROM FILIAL ORDER BY CDFILIAL"
                              << QStringList{QString::fromUtf8("0001|Matriz São Paulo|11222333000181"),
                                             "0002|Filial Campinas; centro|<null>", QString::fromUtf8("0009|Depósito|<null>")};
    // Commas instead of semicolons, and column names in lower case and in another order: fields
    // are placed by the header's names, not by position.
    QTest::newRow("operation types, columns in another order")
        << MasterKind::OperationTypes
        << QByteArray("nmtipooper,cdtipooper,identrsaidop,idorigdestop\nTransferência,51,S,L\nCompra,01,E,T\n")
        << "SELECT CDTIPOOPER, NMTIPOOPER, IDENTRSAIDOP, IDORIGDESTOP FROM TIPOOPERAC ORDER BY CDTIPOOPER"
        << QStringList{"01|Compra|E|T", QString::fromUtf8("51|Transferência|S|L")};
    // Inside a quoted field a doubled quote stands for one, so the name is stored as Caixa
    // "40x30".
    QTest::newRow("products") << MasterKind::Products
                              << QByteArray("CDPRODUTO;CDARVPROD;NMPRODUTO\nPRD100;01010010001;\"Caixa \"\"40x30\"\"\"\nPRD101;0102;Fita\n")
                              << "SELECT CDPRODUTO, CDARVPROD, NMPRODUTO FROM PRODUTO ORDER BY CDPRODUTO"
                              << QStringList{"P9|01010010001|Produto", "PRD100|01010010001|Caixa \"40x30\"", "PRD101|0102|Fita"};
    // Both series belong to branch 0009, which init wrote; without it the lines would be refused.
    QTest::newRow("series") << MasterKind::Series << QByteArray("CDFILIAL;CDSERIE\n0009;1\n0009;D1\n")
                            << "SELECT CDFILIAL, CDSERIE FROM SERIEENTRADA ORDER BY CDSERIE"
                            << QStringList{"0009|1", "0009|D1"};
    // Dates are read in both forms: 31/12/2020 is stored as 2020-12-31. An empty end date is
    // stored as NULL.
    QTest::newRow("profiles") << MasterKind::Profiles
                              << QByteArray("CDPRODUTO;CDPERFANAL;NRVERSAO;IDCONTVERS;DTINIVIGE;DTFIMVIGE\n"
                                            "P9;PA-LAB;1;S;2020-01-01;31/12/2020\nP9;PA-LAB;2;S;2021-01-01;\n")
                              << "SELECT CDPRODUTO, CDPERFANAL, NRVERSAO, IDCONTVERS, DTINIVIGE, DTFIMVIGE FROM PERFANALPROD "
                                 "ORDER BY NRVERSAO"
                              << QStringList{"P9|PA-LAB|1|S|2020-01-01|2020-12-31", "P9|PA-LAB|2|S|2021-01-01|<null>"};
}

void TestMasterImport::everyKindAddsThenRepeatChangesNothing()
{
    QFETCH(MasterKind, kind);
    QFETCH(QByteArray, file);
    QFETCH(QString, select);
    QFETCH(QStringList, rows);
    MasterImportResult result;
    QVERIFY(import(kind, file, &result));
    QCOMPARE(result.problems.size(), 0);
    QCOMPARE(result.inserted, 2);
    // No count may be hidden in another: the two rows are new, so the other two counts add up to
    // zero.
    QCOMPARE(result.updated + result.unchanged, 0);
    QCOMPARE(rowsOf(*m_c, select), rows);

    // The same bytes into the same result object. It still holds 2 inserted from the first run, so
    // the zero below also shows that the import starts its counts afresh.
    QVERIFY(import(kind, file, &result));
    QCOMPARE(result.problems.size(), 0);
    QCOMPARE(result.inserted + result.updated, 0);
    QCOMPARE(result.unchanged, 2);
    // Read again in full, because the counts alone would not show a row changed by mistake.
    QCOMPARE(rowsOf(*m_c, select), rows);
}

void TestMasterImport::aNewNameIsAnUpdate()
{
    MasterImportResult result;
    QVERIFY(import(MasterKind::Products, "CDPRODUTO;CDARVPROD;NMPRODUTO\nA1;01;Parafuso\nA2;01;Porca\n", &result));
    QCOMPARE(result.inserted, 2);
    // Only A1 has a new name. A2 is repeated as it was and has to count as unchanged, although it
    // is in the same file as an update.
    QVERIFY(import(MasterKind::Products, "CDPRODUTO;CDARVPROD;NMPRODUTO\nA1;01;Parafuso sextavado\nA2;01;Porca\n", &result));
    QCOMPARE(result.problems.size(), 0);
    QCOMPARE(result.inserted, 0);
    QCOMPARE(result.updated, 1);
    QCOMPARE(result.unchanged, 1);
    // The LIKE leaves out P9, which init wrote and no file here names.
    QCOMPARE(rowsOf(*m_c, QStringLiteral("SELECT CDPRODUTO, NMPRODUTO FROM PRODUTO WHERE CDPRODUTO LIKE 'A%' ORDER BY 1")),
             (QStringList{"A1|Parafuso sextavado", "A2|Porca"}));

    // A branch given a CNPJ, then losing it again.
    QVERIFY(import(MasterKind::Branches, "CDFILIAL;NMFILIAL;NRCNPJ\n0009;Depósito;11222333000262\n", &result));
    QCOMPARE(result.updated, 1);
    // An empty field is a value like any other: it takes the stored CNPJ away instead of leaving
    // it as it was.
    QVERIFY(import(MasterKind::Branches, "CDFILIAL;NMFILIAL;NRCNPJ\n0009;Depósito;\n", &result));
    QCOMPARE(result.updated, 1);
    // 0009 is the only branch in this test, so a count of 1 says that its CNPJ is NULL and not an
    // empty text.
    QCOMPARE(rowsOf(*m_c, QStringLiteral("SELECT COUNT(*) FROM FILIAL WHERE NRCNPJ IS NULL")), QStringList{"1"});
}

void TestMasterImport::badLines_data()
{
    QTest::addColumn<MasterKind>("kind");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QByteArray branches = "CDFILIAL;NMFILIAL;NRCNPJ\n0001;Boa;\n";
    // With no bytes at all there is still a line to report, the first, where the header should be.
    QTest::newRow("empty file") << MasterKind::Branches << QByteArray() << 1 << "no header line";
    QTest::newRow("column missing") << MasterKind::Branches << QByteArray("CDFILIAL;NMFILIAL\n0001;A\n") << 1
                                    << "lacks NRCNPJ";
    // A column the table does not have is refused, not skipped, and the header is judged even
    // though no data follows.
    QTest::newRow("unknown column") << MasterKind::Branches << QByteArray("CDFILIAL;NMFILIAL;NRCNPJ;CIDADE\n") << 1
                                    << "\"CIDADE\", not a column of branches";
    // Names are compared without regard to case, so cdproduto repeats CDPRODUTO.
    QTest::newRow("column twice") << MasterKind::Products << QByteArray("CDPRODUTO;CDARVPROD;NMPRODUTO;cdproduto\n") << 1
                                  << "names cdproduto twice";
    // An empty last field still needs its separator: "0002;Outra;" would have three fields.
    QTest::newRow("too few fields") << MasterKind::Branches << branches + "0002;Outra\n" << 3
                                    << "2 fields where the header has 3";
    QTest::newRow("too many fields") << MasterKind::Branches << branches + "0002;Outra;;x\n" << 3
                                     << "4 fields where the header has 3";
    QTest::newRow("branch code short") << MasterKind::Branches << branches + "002;Outra;\n" << 3
                                       << "CDFILIAL \"002\" is not of 4 characters";
    // "0 02" has the right length of 4, so it gets past the length rule and is stopped by the one
    // on spaces.
    QTest::newRow("code with a space") << MasterKind::Branches << branches + "0 02;Outra;\n" << 3 << "holds a space";
    // A name of one space counts as empty.
    QTest::newRow("name empty") << MasterKind::Branches << branches + "0002; ;\n" << 3 << "NMFILIAL is empty";
    // 31 characters, one more than the column takes.
    QTest::newRow("name too long") << MasterKind::Branches << branches + "0002;" + QByteArray(31, 'x') + ";\n" << 3
                                   << "NMFILIAL is longer than 30 characters";
    QTest::newRow("control character") << MasterKind::Branches << branches + "0002;Out\tra;\n" << 3
                                       << "control character";
    // The number ending in 81 is accepted elsewhere in these tests; with 82 the last check digit
    // no longer fits the digits before it.
    QTest::newRow("CNPJ check digit") << MasterKind::Branches << branches + "0002;Outra;11222333000182\n" << 3
                                      << "is not a CNPJ";
    QTest::newRow("same code twice") << MasterKind::Branches << branches + "0001;Outra;\n" << 3 << "0001 is already on line 2";
    // Written once plain and once with punctuation: the two are compared after the punctuation is
    // taken out.
    QTest::newRow("same CNPJ twice") << MasterKind::Branches
                                     << QByteArray("CDFILIAL;NMFILIAL;NRCNPJ\n0001;A;11222333000181\n0002;B;11.222.333/0001-81\n")
                                     << 3 << "CNPJ 11222333000181 is already on line 2";
    // The byte E3 opens a sequence of three bytes in UTF-8, and the o after it cannot continue
    // one.
    QTest::newRow("not UTF-8") << MasterKind::Branches << branches + "0002;S\xE3o Paulo;\n" << 3 << "not UTF-8";
    QTest::newRow("quote never closed") << MasterKind::Branches << branches + "0002;\"Outra;\n" << 3 << "never closed";
    QTest::newRow("direction") << MasterKind::OperationTypes
                               << QByteArray("CDTIPOOPER;NMTIPOOPER;IDENTRSAIDOP;IDORIGDESTOP\n51;T;X;L\n") << 2
                               << "IDENTRSAIDOP \"X\" is not one of E, S";
    QTest::newRow("operation code too long") << MasterKind::OperationTypes
                                             << QByteArray("CDTIPOOPER;NMTIPOOPER;IDENTRSAIDOP;IDORIGDESTOP\n511;T;S;L\n")
                                             << 2 << "longer than 2 characters";
    // The code has 11 characters.
    QTest::newRow("product code too long") << MasterKind::Products
                                           << QByteArray("CDPRODUTO;CDARVPROD;NMPRODUTO\nPRD12345678;01;X\n") << 2
                                           << "CDPRODUTO \"PRD12345678\" is longer than 10 characters";
    QTest::newRow("series of no branch") << MasterKind::Series << QByteArray("CDFILIAL;CDSERIE\n0009;1\n0001;1\n") << 3
                                         << "there is no branch 0001";
    const QByteArray profiles = "CDPRODUTO;CDPERFANAL;NRVERSAO;IDCONTVERS;DTINIVIGE;DTFIMVIGE\n";
    QTest::newRow("profile of no product") << MasterKind::Profiles << profiles + "PX;PA;1;S;2020-01-01;\n" << 2
                                           << "there is no product PX";
    // The form is right but there is no month 13.
    QTest::newRow("date") << MasterKind::Profiles << profiles + "P9;PA;1;S;2020-13-01;\n" << 2
                          << "DTINIVIGE \"2020-13-01\" is not a date";
    // The end is one day before the start. Both dates are valid alone, so this is a rule between
    // two fields of one line.
    QTest::newRow("end before start") << MasterKind::Profiles << profiles + "P9;PA;1;S;2020-02-01;2020-01-31\n" << 2
                                      << "DTFIMVIGE 2020-01-31 is before DTINIVIGE 2020-02-01";
    QTest::newRow("version zero") << MasterKind::Profiles << profiles + "P9;PA;0;S;2020-01-01;\n" << 2
                                  << "NRVERSAO \"0\" is not a whole number from 1";
    // The leading 1 is not taken for the number: the whole field has to be one.
    QTest::newRow("version not a number") << MasterKind::Profiles << profiles + "P9;PA;1a;S;2020-01-01;\n" << 2
                                          << "NRVERSAO \"1a\"";
}

void TestMasterImport::badLines()
{
    QFETCH(MasterKind, kind);
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, reason);
    Fixture f(*m_c);
    const QString table = QString::fromLatin1(tableOf(kind));
    // Counted first rather than taken as zero, since init has already written a branch and a
    // product.
    const qint64 before = f.count(table);
    MasterImportResult result;
    // The import itself succeeds; the file is refused by what the result says.
    QVERIFY(import(kind, file, &result));
    // Exactly one: a bad field must not bring further complaints about the same line. This check
    // also has to pass before first() is used below.
    QCOMPARE(result.problems.size(), 1);
    QCOMPARE(result.problems.first().line, line);
    QVERIFY2(result.problems.first().reason.contains(reason), qPrintable(result.problems.first().reason));
    QCOMPARE(result.inserted + result.updated + result.unchanged, 0);
    QCOMPARE(f.count(table), before);
}

void TestMasterImport::everyBadLineIsReported()
{
    const QByteArray file = "CDFILIAL;NMFILIAL;NRCNPJ\n"
                            "0001;Boa;\n"
                            "01;Curta;\n"
                            "0003;Boa também;\n"
                            "0004;;123\n"
                            "\n"
                            "0005;Outra\n";
    MasterImportResult result;
    QVERIFY(import(MasterKind::Branches, file, &result));
    QList<int> lines;
    for (const CsvProblem &p : result.problems)
        lines << p.line;
    // Line 5 is wrong twice: its name and its CNPJ.
    QCOMPARE(lines, (QList<int>{3, 5, 5, 7}));
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("FILIAL")), 1);
}

void TestMasterImport::cnpjHeldByAnotherBranch()
{
    MasterImportResult result;
    QVERIFY(import(MasterKind::Branches, "CDFILIAL;NMFILIAL;NRCNPJ\n0001;A;11222333000181\n", &result));
    QCOMPARE(result.inserted, 1);
    // The number is unique within this second file, so the clash can only be found against the
    // table. Branch 0001 is not in the file and therefore does not give its number up.
    QVERIFY(import(MasterKind::Branches, "CDFILIAL;NMFILIAL;NRCNPJ\n0002;B;\n0003;C;11222333000181\n", &result));
    QCOMPARE(result.problems.size(), 1);
    QCOMPARE(result.problems.first().line, 3);
    QVERIFY2(result.problems.first().reason.contains(QStringLiteral("is branch 0001's")),
             qPrintable(result.problems.first().reason));
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("FILIAL")), 2);
}

void TestMasterImport::cnpjHandedOnInOneFile()
{
    MasterImportResult result;
    QVERIFY(import(MasterKind::Branches, "CDFILIAL;NMFILIAL;NRCNPJ\n0001;A;11222333000181\n0002;B;11222333000262\n", &result));
    // The two swap their CNPJ: each is free by the time it is taken.
    QVERIFY(import(MasterKind::Branches, "CDFILIAL;NMFILIAL;NRCNPJ\n0001;A;11222333000262\n0002;B;11222333000181\n", &result));
    QCOMPARE(result.problems.size(), 0);
    // A check of each line against the table as it stood would refuse both. What counts is the
    // state after the whole file, in which no number is held twice.
    QCOMPARE(result.updated, 2);
    QCOMPARE(rowsOf(*m_c, QStringLiteral("SELECT CDFILIAL, NRCNPJ FROM FILIAL WHERE NRCNPJ IS NOT NULL ORDER BY 1")),
             (QStringList{"0001|11222333000262", "0002|11222333000181"}));
}

// The sample files have to import into an empty database without a problem, each with the number
// of rows given here.
void TestMasterImport::theSamplesImport()
{
    QString error;
    // Takes away 0009 and P9 again, so that the samples can rely on nothing but one another and no
    // row of theirs is there beforehand.
    QVERIFY2(m_db.clear(&error), qPrintable(error));
    // The order matters: series refer to branches and profiles to products, so those have to be
    // imported first.
    const struct { const char *file; MasterKind kind; int rows; } samples[] = {
        {"branches.csv", MasterKind::Branches, 4},  {"operation-types.csv", MasterKind::OperationTypes, 3},
        {"products.csv", MasterKind::Products, 3}, {"series.csv", MasterKind::Series, 3},
        {"profiles.csv", MasterKind::Profiles, 2},
    };
    for (const auto &sample : samples) {
        // The directory is a string literal defined by the build and joined to the slash at
        // compile time.
        QFile file(QStringLiteral(QTR_SAMPLES_DIR "/") + QLatin1String(sample.file));
        QVERIFY2(file.open(QIODevice::ReadOnly), sample.file);
        MasterImportResult result;
        QVERIFY(import(sample.kind, file.readAll(), &result));
        // The message may be worked out even when the check holds, and first() must not be called
        // on an empty list.
        QVERIFY2(result.problems.isEmpty(), qPrintable(result.problems.isEmpty() ? QString() : result.problems.first().reason));
        QCOMPARE(result.inserted, sample.rows);
    }
}

// Runs the program as a user would, as a separate process on the same database, and checks its
// exit code and both of its output streams.
void TestMasterImport::theCommand()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.csv")), bad = dir.filePath(QStringLiteral("bad.csv"));
    // Each QFile is closed by its destructor at the end of the loop body, so both files are
    // written out before the program reads them.
    for (const auto &[path, text] : {std::pair{good, QByteArray("CDFILIAL;NMFILIAL;NRCNPJ\n0001;A;\n0002;B;\n")},
                                     std::pair{bad, QByteArray("CDFILIAL;NMFILIAL;NRCNPJ\n0003;C;\n04;D;\n")}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Gives the exit code, or -1 if the program could not be started or took more than a minute.
    // The tests expect 0 or 1, so -1 fails them. The two texts are left as they were in that case.
    auto run = [&](const QStringList &arguments, QString *out, QString *err) {
        QProcess p;
        // The program is looked for in the directory of the test's own executable.
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtr-server")),
                QStringList{QStringLiteral("import")} + arguments + m_db.commandLine());
        if (!p.waitForFinished(60000))
            return -1;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString out, err;
    // The bad file is refused whole; the good one after it still goes in.
    QCOMPARE(run({QStringLiteral("branches"), bad, good}, &out, &err), 1);
    QVERIFY2(err.contains(bad + QStringLiteral(":3: CDFILIAL \"04\" is not of 4 characters")), qPrintable(err));
    QVERIFY2(err.contains(bad + QStringLiteral(": nothing imported (1 problem)")), qPrintable(err));
    QVERIFY2(out.contains(good + QStringLiteral(": branches 2 added, 0 updated, 0 unchanged")), qPrintable(out));
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("FILIAL"), QStringLiteral("CDFILIAL = '0003'")), 0);
    // The good file alone ends with 0. Its two rows being unchanged shows that the first run had
    // stored them, although it ended with 1.
    QCOMPARE(run({QStringLiteral("branches"), good}, &out, &err), 0);
    QVERIFY2(out.contains(QStringLiteral("0 added, 0 updated, 2 unchanged")), qPrintable(out));
    // The file is one that was just accepted, so only the word for the kind can be the reason.
    QCOMPARE(run({QStringLiteral("stores"), good}, &out, &err), 1);
    QVERIFY2(err.contains(QStringLiteral("\"stores\" is not a kind of master data")), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestMasterImport)
#include "tst_masterimport.moc"
