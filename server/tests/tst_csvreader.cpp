/*
 * Runs readCsv() and normalizedCnpj() over tables of inputs. The CSV rows feed raw bytes to
 * readCsv() and look at the two lists of the CsvFile it returns: the records, with their fields
 * and line numbers, and the problems. Well-formed input must leave the problems empty; damaged
 * input must give exactly one, with its line, and still a known number of records. The header line
 * is a record like the others and counts as the first. The CNPJ rows expect the bare fourteen
 * digits, or an empty string for a text that is refused.
 */
#include "server/csvreader.h"
#include "server/fiscalcodes.h"

#include <QTest>

using namespace server;

class TestCsvReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a case with its table by the _data suffix and calls the case once per row, so
    // the two are renamed together.
    void records_data();
    void records();
    void problems_data();
    void problems();
    void cnpj_data();
    void cnpj();
};

using Records = QList<QStringList>;

void TestCsvReader::records_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Records>("expected");
    QTest::addColumn<QList<int>>("lines");

    QTest::newRow("semicolons") << QByteArray("A;B\n1;x\n") << Records{{"A", "B"}, {"1", "x"}} << QList<int>{1, 2};
    QTest::newRow("commas") << QByteArray("A,B\n1,x") << Records{{"A", "B"}, {"1", "x"}} << QList<int>{1, 2};
    QTest::newRow("semicolon wins when both") << QByteArray("A;B,C\n1;2,3\n") << Records{{"A", "B,C"}, {"1", "2,3"}}
                                              << QList<int>{1, 2};
    // The literal is split after the BOM because a hex escape swallows every hex digit behind it:
    // in one piece, \xBF would run on into the A.
    QTest::newRow("CRLF and BOM") << QByteArray("\xEF\xBB\xBF" "A;B\r\n1;x\r\n") << Records{{"A", "B"}, {"1", "x"}}
                                  << QList<int>{1, 2};
    QTest::newRow("quoted separator, doubled quote") << QByteArray("A;B\n\"1;2\";\"say \"\"hi\"\"\"\n")
                                                     << Records{{"A", "B"}, {"1;2", "say \"hi\""}} << QList<int>{1, 2};
    QTest::newRow("line break inside quotes counts lines") << QByteArray("A;B\n\"x\ny\";1\n2;3\n")
                                                           << Records{{"A", "B"}, {"x\ny", "1"}, {"2", "3"}}
                                                           << QList<int>{1, 2, 4};
    QTest::newRow("blank lines skipped") << QByteArray("A\n\n1\n\r\n2\n") << Records{{"A"}, {"1"}, {"2"}}
                                         << QList<int>{1, 3, 5};
    QTest::newRow("empty fields kept") << QByteArray("A;B;C\n;;\n") << Records{{"A", "B", "C"}, {"", "", ""}}
                                       << QList<int>{1, 2};
    QTest::newRow("UTF-8 text") << QByteArray("A\nSão Paulo\n") << Records{{"A"}, {QString::fromUtf8("São Paulo")}}
                                << QList<int>{1, 2};
}

void TestCsvReader::records()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Records, expected);
    QFETCH(QList<int>, lines);
    const CsvFile file = readCsv(bytes);
    QVERIFY(file.problems.isEmpty());
    Records got;
    QList<int> gotLines;
    for (const CsvRecord &r : file.records) {
        got << r.fields;
        gotLines << r.line;
    }
    QCOMPARE(got, expected);
    QCOMPARE(gotLines, lines);
}

void TestCsvReader::problems_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("records");

    QTest::newRow("Latin-1") << QByteArray("A\nok\nS\xE3o\n") << 3 << "not UTF-8" << 0;
    // The line reported is where the quote opens. Everything after it belongs to the open field,
    // so just the header and 1;2 remain.
    QTest::newRow("unclosed quote") << QByteArray("A;B\n1;2\n\"x;3\n4;5\n") << 3 << "never closed" << 2;
    QTest::newRow("quote inside a field") << QByteArray("A;B\n1;x\"y\n2;3\n") << 2 << "quote in the middle" << 2;
    QTest::newRow("text after a closing quote") << QByteArray("A;B\n\"1\"x;2\n2;3\n") << 2 << "quote in the middle" << 2;
}

void TestCsvReader::problems()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(QString, reason);
    QFETCH(int, records);
    const CsvFile file = readCsv(bytes);
    // Must come first: a failed QCOMPARE leaves the function, so first() is never called on an
    // empty list.
    QCOMPARE(file.problems.size(), 1);
    QCOMPARE(file.problems.first().line, line);
    QVERIFY2(file.problems.first().reason.contains(reason), qPrintable(file.problems.first().reason));
    QCOMPARE(file.records.size(), records);
}

void TestCsvReader::cnpj_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    // The check digits of 112223330001 are 8 and 1: the weighted sum 102 leaves 3 modulo 11, and
    // 11 - 3 = 8; with the 8 appended the sum is 120, which leaves 10, and 11 - 10 = 1.
    QTest::newRow("digits") << "11222333000181" << "11222333000181";
    QTest::newRow("punctuated") << "11.222.333/0001-81" << "11222333000181";
    QTest::newRow("check digit 0") << "61234567000117" << "61234567000117";
    QTest::newRow("first check digit wrong") << "11222333000191" << "";
    QTest::newRow("second check digit wrong") << "11222333000182" << "";
    QTest::newRow("13 digits") << "1122233300018" << "";
    QTest::newRow("letters") << "1122233300018X" << "";
    QTest::newRow("empty") << "" << "";
}

void TestCsvReader::cnpj()
{
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(normalizedCnpj(text), digits);
}

QTEST_GUILESS_MAIN(TestCsvReader)
#include "tst_csvreader.moc"
