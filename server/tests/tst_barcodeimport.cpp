// Bar codes from CSV (qtr-server import-barcodes): each file whole or not at
// all, every bad line refused with its line and why, a code one product's.

#include "fixture.h"
#include "testdb.h"

#include "server/barcodeimport.h"
#include "server/masterimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace server;

namespace {

// Every stored code as "CDBARRAS CDGTIN CDPRODUTO", by code.
QStringList storedCodes(DbConnection &c)
{
    // A failed query returns the single row "error", which matches none of the expected lists, so
    // the comparison in the calling test fails and shows it. The order is by text, not by number:
    // "10614141000415" comes before "4006381333931".
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("SELECT CDBARRAS, CDGTIN, CDPRODUTO FROM CODBARRAS ORDER BY CDBARRAS")))
        return {QStringLiteral("error")};
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return rows;
}

} // namespace

// Most tests hand bytes to importBarcodes in this process and then read the table back with
// storedCodes; theCommand starts the real program instead. Each test begins from the rows that
// init() writes, so none depends on what another imported.
class TestBarcodeImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void addsEveryLengthThenRepeatChangesNothing();
    void theFileFormReplacesTheStoredOne();
    void badLines_data();
    void badLines();
    void everyBadLineIsReported();
    void theSampleImports();
    void theCommand();

private:
    // Returns false when the import itself could not run. Bad lines are no such failure: the call
    // still returns true and they are listed in result->problems, so callers check both.
    bool import(const QByteArray &bytes, BarcodeImportResult *result);

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

void TestBarcodeImport::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
}

// Qt Test calls this before each test function and again before each data row, so every row of
// badLines meets the same two products and one stored code. CDGTIN holds the code filled with
// zeros on the left to 14 digits: 036000291452 becomes 00036000291452.
void TestBarcodeImport::init()
{
    QString error;
    QVERIFY2(m_db.clear(&error), qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.product(QStringLiteral("P1")));
    QVERIFY(f.product(QStringLiteral("P2")));
    // Stored before each test: P2's UPC-A.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO CODBARRAS (CDBARRAS, CDGTIN, CDPRODUTO) VALUES (?, ?, ?)"),
                   {QStringLiteral("036000291452"), QStringLiteral("00036000291452"), QStringLiteral("P2")}));
}

bool TestBarcodeImport::import(const QByteArray &bytes, BarcodeImportResult *result)
{
    QString error;
    if (!importBarcodes(*m_c, bytes, result, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    return true;
}

// The four lines cover the accepted lengths 13, 8, 14 and 12. The last one is the code init()
// already stored for P2, so the first run adds three and leaves one unchanged; the second finds
// all four in place.
void TestBarcodeImport::addsEveryLengthThenRepeatChangesNothing()
{
    // Columns in the other order, a BOM, spaces around fields, CRLF.
    const QByteArray file = "\xEF\xBB\xBF"
                            "cdproduto;CDBARRAS\r\n"
                            "P1; 4006381333931\r\n"
                            "P1;96385074\r\n"
                            "P2;10614141000415 \r\n"
                            "P2;036000291452\r\n";
    BarcodeImportResult r;
    QVERIFY(import(file, &r));
    // value(0) gives a default entry when the list is empty, so building the message is fine in
    // the good case too.
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.value(0).reason));
    QCOMPARE(r.inserted, 3);
    QCOMPARE(r.unchanged, 1);
    const QStringList expected{QStringLiteral("036000291452 00036000291452 P2"),
                               QStringLiteral("10614141000415 10614141000415 P2"),
                               QStringLiteral("4006381333931 04006381333931 P1"), QStringLiteral("96385074 00000096385074 P1")};
    QCOMPARE(storedCodes(*m_c), expected);
    // The same result object is passed again, and the counts below are those of the second run
    // alone, not added to the first.
    QVERIFY(import(file, &r));
    QCOMPARE(r.inserted, 0);
    QCOMPARE(r.updated, 0);
    QCOMPARE(r.unchanged, 4);
    QCOMPARE(storedCodes(*m_c), expected);
}

// 0036000291452 has 13 digits and the stored 036000291452 has 12, but both fill up to
// 00036000291452. The import must therefore match on CDGTIN and rewrite CDBARRAS in the existing
// row, counted as updated, instead of adding a second row.
void TestBarcodeImport::theFileFormReplacesTheStoredOne()
{
    // The EAN-13 of P2's UPC-A: the same code, now written as the file has it.
    BarcodeImportResult r;
    QVERIFY(import("CDBARRAS;CDPRODUTO\n0036000291452;P2\n", &r));
    QVERIFY(r.problems.isEmpty());
    QCOMPARE(r.updated, 1);
    QCOMPARE(storedCodes(*m_c), QStringList{QStringLiteral("0036000291452 00036000291452 P2")});
}

void TestBarcodeImport::badLines_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");
    const QByteArray head = "CDBARRAS;CDPRODUTO\n4006381333931;P1\n";
    // The check digit comes from weights 1 and 3 in turn over the first twelve digits:
    // 7+24+9+3+0+0+0+9+1+15+5+0 = 73, and 7 more makes the next ten. The code ends in 8 instead.
    QTest::newRow("check digit") << head + "7891000315508;P1\n"
                                 << 3 << "CDBARRAS \"7891000315508\" ends in 8, not in its check digit 7";
    // Two neighbouring digits of 7891000315507, the 1 and the 5, change places. The weighted sum
    // drops from 73 to 65, so the check digit would be 5 and the final 7 gives the swap away.
    QTest::newRow("two digits swapped") << head + "7891000351507;P1\n"
                                        << 3 << "CDBARRAS \"7891000351507\" ends in 7, not in its check digit 5";
    QTest::newRow("11 digits") << head + "12345678905;P1\n"
                               << 3 << "CDBARRAS \"12345678905\" has 11 digits; a GTIN has 8, 12, 13 or 14";
    // The character before the final 7 is a capital O, not a zero.
    QTest::newRow("letters") << head + "78910003155O7;P1\n"
                             << 3 << "CDBARRAS \"78910003155O7\" holds a character that is not a digit";
    // Spaces around a field are dropped, as the first test shows, but one within the code is an
    // error.
    QTest::newRow("a space inside") << head + "7891 000315507;P1\n"
                                    << 3 << "CDBARRAS \"7891 000315507\" holds a character that is not a digit";
    QTest::newRow("all zeros") << head + "0000000000000;P1\n" << 3 << "CDBARRAS \"0000000000000\" is all zeros";
    QTest::newRow("no code") << head + ";P1\n" << 3 << "CDBARRAS is empty";
    QTest::newRow("no product") << head + "7891000315507;\n" << 3 << "CDPRODUTO is empty";
    QTest::newRow("unknown product") << head + "7891000315507;P7\n" << 3 << "there is no product P7 (import the products first)";
    QTest::newRow("a product that is SQL") << head + "7891000315507;P1' OR 'a'='a\n"
                                           << 3
                                           << "CDPRODUTO \"P1' OR 'a'='a\" is not a product code (up to 10 characters, no space)";
    // This code belongs to P2 since init(), so giving it to P1 is refused instead of moving it.
    QTest::newRow("another product's code") << head + "036000291452;P1\n" << 3 << "bar code 036000291452 is product P2's";
    // Ownership is compared by the 14-digit form, so the extra leading zero doesn't make it a new
    // code. The message adds the stored form because it differs from the one in the file.
    QTest::newRow("another product's, as EAN-13") << head + "0036000291452;P1\n"
                                                  << 3 << "bar code 0036000291452 is product P2's (as 036000291452)";
    QTest::newRow("twice in the file") << head + "4006381333931;P1\n" << 3 << "bar code 4006381333931 is already on line 2";
    QTest::newRow("twice, in two forms") << head + "04006381333931;P2\n"
                                         << 3 << "bar code 04006381333931 is 4006381333931 of line 2 (the same GTIN)";
    QTest::newRow("a field too many") << head + "7891000315507;P1;x\n" << 3 << "3 fields where the header has 2";
    QTest::newRow("a control character") << head + "7891000315507;P\x01\n" << 3 << "a field holds a control character";
    QTest::newRow("header lacks a column") << QByteArray("CDBARRAS\n4006381333931\n") << 1
                                           << "the header lacks CDPRODUTO (CDBARRAS;CDPRODUTO)";
    QTest::newRow("a column too many") << QByteArray("CDBARRAS;CDPRODUTO;NMPRODUTO\n4006381333931;P1;x\n") << 1
                                       << "the header names \"NMPRODUTO\", not a column of bar codes (CDBARRAS;CDPRODUTO)";
    QTest::newRow("empty file") << QByteArray() << 1 << "no header line (CDBARRAS;CDPRODUTO)";
    // A lone 0xE9 byte followed by a line feed is not valid UTF-8. The empty reason tells
    // badLines() to skip the text and check just the line and the number of problems.
    QTest::newRow("not UTF-8") << head + "7891000315507;P\xe9\n" << 3 << "";
}

// A refused file must report exactly one problem, count nothing as imported and leave the table as
// it was, including for files whose second line is good.
void TestBarcodeImport::badLines()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, reason);
    const QStringList before = storedCodes(*m_c);
    BarcodeImportResult r;
    QVERIFY(import(file, &r));
    QCOMPARE(r.problems.size(), 1);
    QCOMPARE(r.problems.first().line, line);
    if (!reason.isEmpty())
        QCOMPARE(r.problems.first().reason, reason);
    QCOMPARE(r.inserted + r.updated + r.unchanged, 0);
    // The good line before it is not written either.
    QCOMPARE(storedCodes(*m_c), before);
}

// Reading goes on after a bad line, and each bad line yields one problem, in file order. Line
// numbers count the header as 1, so the good line is 3 and its repeat is 4. That good line isn't
// stored either.
void TestBarcodeImport::everyBadLineIsReported()
{
    BarcodeImportResult r;
    QVERIFY(import("CDBARRAS;CDPRODUTO\n"
                   "7891000315508;P1\n" // check digit
                   "4006381333931;P1\n" // good
                   "4006381333931;P7\n" // twice (its product unknown too, but the repeat is what counts)
                   "96385074;P7\n"      // no such product
                   "036000291452;P1\n", // P2's
                   &r));
    QStringList got;
    for (const CsvProblem &p : std::as_const(r.problems))
        got << QStringLiteral("%1 %2").arg(p.line).arg(p.reason);
    // The parentheses around the list are needed: the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    QCOMPARE(got, (QStringList{QStringLiteral("2 CDBARRAS \"7891000315508\" ends in 8, not in its check digit 7"),
                               QStringLiteral("4 bar code 4006381333931 is already on line 3"),
                               QStringLiteral("5 there is no product P7 (import the products first)"),
                               QStringLiteral("6 bar code 036000291452 is product P2's")}));
    QCOMPARE(storedCodes(*m_c), QStringList{QStringLiteral("036000291452 00036000291452 P2")});
}

// Clears what init() stored, so that the sample's codes are checked against the sample's products
// alone. Products go in first, because a bar code line naming an unknown product is refused. With
// the table empty, all four codes count as inserted.
void TestBarcodeImport::theSampleImports()
{
    QString error;
    QVERIFY2(m_db.clear(&error), qPrintable(error));
    QFile products(QStringLiteral(QTR_SAMPLES_DIR "/products.csv"));
    QFile codes(QStringLiteral(QTR_SAMPLES_DIR "/barcodes.csv"));
    QVERIFY(products.open(QIODevice::ReadOnly) && codes.open(QIODevice::ReadOnly));
    MasterImportResult master;
    QVERIFY2(importMaster(*m_c, MasterKind::Products, products.readAll(), &master, &error), qPrintable(error));
    QVERIFY(master.problems.isEmpty());
    BarcodeImportResult r;
    QVERIFY(import(codes.readAll(), &r));
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.value(0).reason));
    QCOMPARE(r.inserted, 4);
}

// Runs the qtr-server program found beside the test binary, pointed at the same database through
// m_db.commandLine(), and checks exit codes, both output streams and the stored rows.
void TestBarcodeImport::theCommand()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.csv")), bad = dir.filePath(QStringLiteral("bad.csv"));
    for (const auto &[path, text] : {std::pair{good, QByteArray("CDBARRAS;CDPRODUTO\n7891000315507;P1\n96385074;P1\n")},
                                     std::pair{bad, QByteArray("CDBARRAS;CDPRODUTO\n4006381333931;P1\n4006381333932;P1\n")}}) {
        // The file object ends with each pass of the loop, which closes it and writes its text out
        // before the program reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Returns the exit code, or -1 if the program doesn't start or isn't done within 60 seconds.
    // In that case out and err keep their earlier contents, and since no test expects -1 the check
    // on the code fails first.
    auto run = [&](const QStringList &arguments, QString *out, QString *err) {
        QProcess p;
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtr-server")),
                QStringList{QStringLiteral("import-barcodes")} + arguments + m_db.commandLine());
        if (!p.waitForFinished(60000))
            return -1;
        *out = QString::fromUtf8(p.readAllStandardOutput());
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString out, err;
    // The bad file is refused whole; the good one after it still goes in.
    QCOMPARE(run({bad, good}, &out, &err), 1);
    // Problems go to the error stream as path:line: reason, while the summary of an imported file
    // goes to standard output.
    QVERIFY2(err.contains(bad + QStringLiteral(":3: CDBARRAS \"4006381333932\" ends in 2, not in its check digit 1")),
             qPrintable(err));
    QVERIFY2(err.contains(bad + QStringLiteral(": nothing imported (1 problem)")), qPrintable(err));
    QVERIFY2(out.contains(good + QStringLiteral(": bar codes 2 added, 0 updated, 0 unchanged")), qPrintable(out));
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("CODBARRAS"), QStringLiteral("CDBARRAS = '4006381333931'")), 0);
    // Imported alone a second time, the good file changes nothing and the exit code is 0.
    QCOMPARE(run({good}, &out, &err), 0);
    QVERIFY2(out.contains(QStringLiteral("0 added, 0 updated, 2 unchanged")), qPrintable(out));
    QCOMPARE(run({}, &out, &err), 1);
    QVERIFY2(err.contains(QStringLiteral("import-barcodes takes CSV files")), qPrintable(err));
    QCOMPARE(run({dir.filePath(QStringLiteral("none.csv"))}, &out, &err), 1);
    QVERIFY2(err.contains(QStringLiteral("none.csv: no such file")), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestBarcodeImport)
#include "tst_barcodeimport.moc"
