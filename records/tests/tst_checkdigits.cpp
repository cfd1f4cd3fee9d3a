/*
 * Tests the check digits of product codes and of 44-digit access keys, and the reading and making
 * of those keys. Most cases are tables: a slot ending in _data fills rows, and Qt Test runs the
 * slot of the same name without that ending once per row. Valid codes stand beside near misses in
 * digit, length or kind of character, so a check that is too lenient fails as surely as one that
 * is too strict. Keys are also made from fields and parsed back, which ties both directions
 * together. The cases share no state, so their order does not matter.
 */
#include "records/checkdigits.h"

#include <QtTest>

using namespace records;

class TestCheckDigits : public QObject
{
    Q_OBJECT

private slots:
    void gtin_data();
    void gtin();
    void gtinCheckDigitOfPrefix_data();
    void gtinCheckDigitOfPrefix();
    void sameNumberInEveryLength();
    void accessKey_data();
    void accessKey();
    void accessKeyFields();
    void madeKeysCarryTheirFields_data();
    void madeKeysCarryTheirFields();
    void madeKeyRefusesBadFields_data();
    void madeKeyRefusesBadFields();
    void modulo11_data();
    void modulo11();
};

// The digits before the last weigh 3, 1, 3, 1 and so on from the right: 400638133393 sums to 89,
// and the check digit 1 brings it to 90. A valid row expects the code filled with zeros to 14
// digits.
void TestCheckDigits::gtin_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("normalized"); // empty: not a valid GTIN

    QTest::newRow("EAN-13") << "4006381333931"
                            << "04006381333931";
    QTest::newRow("EAN-13 Brazil") << "7891000315507"
                                   << "07891000315507";
    QTest::newRow("EAN-13 check 0") << "7896004000060"
                                    << "07896004000060";
    QTest::newRow("UPC-A") << "036000291452"
                           << "00036000291452";
    QTest::newRow("EAN-8") << "96385074"
                           << "00000096385074";
    QTest::newRow("GTIN-14") << "10614141000415"
                             << "10614141000415";

    QTest::newRow("EAN-13 check off by one") << "4006381333932"
                                             << "";
    // Swapping neighbours moves the sum by twice their difference, here 2 * (3 - 1) = 4. Digits
    // that differ by 5 would move it by 10 and go unnoticed, so keep such a pair out of this row.
    QTest::newRow("EAN-13 two digits swapped") << "4006383133931"
                                               << "";
    QTest::newRow("UPC-A check wrong") << "036000291453"
                                       << "";
    QTest::newRow("EAN-8 check wrong") << "96385075"
                                       << "";
    QTest::newRow("GTIN-14 check wrong") << "10614141000416"
                                         << "";
    // Lengths no GTIN has, even with a digit that would fit their sum.
    QTest::newRow("7 digits") << "1234565"
                              << "";
    QTest::newRow("9 digits") << "123456787"
                              << "";
    QTest::newRow("11 digits") << "12345678903"
                               << "";
    QTest::newRow("15 digits") << "040063813339313"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    // The sum 0 with check digit 0 fits the arithmetic, so this needs a refusal of its own.
    QTest::newRow("all zeros") << "0000000000000"
                               << "";
    QTest::newRow("a letter") << "400638133393A"
                              << "";
    QTest::newRow("a space") << "400638133393 "
                             << "";
    // With the space this is 14 characters, a length a GTIN can have, so the length alone does not
    // refuse it. The dash row below has 14 as well.
    QTest::newRow("leading space") << " 4006381333931"
                                   << "";
    QTest::newRow("a dash") << "4006381-333931"
                            << "";
    // These are 13 characters that Unicode counts as digits, so a test such as QChar::isDigit
    // would let them in. Only ASCII 0 to 9 may pass.
    QTest::newRow("full-width digits") << QString::fromUtf8("４００６３８１３３３９３１") << "";
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٤٠٠٦٣٨١٣٣٣٩٣١") << "";
}

void TestCheckDigits::gtin()
{
    // QFETCH finds a column by the variable's name and checks its type, so both must match the
    // addColumn calls in gtin_data.
    QFETCH(QString, code);
    QFETCH(QString, normalized);
    QCOMPARE(isValidGtin(code), !normalized.isEmpty());
    QCOMPARE(normalizedGtin(code), normalized);
    if (!normalized.isEmpty())
        QVERIFY(isValidGtin(normalized));
}

// The prefix is the code without its check digit, and -1 stands for a prefix that has none. The
// sum of 789600400006 is 80, where a plain 10 - 80 % 10 would give 10 instead of the digit 0.
void TestCheckDigits::gtinCheckDigitOfPrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("digit");
    QTest::newRow("EAN-13") << "400638133393" << 1;
    QTest::newRow("sum already a multiple of 10") << "789600400006" << 0;
    QTest::newRow("EAN-8") << "9638507" << 4;
    QTest::newRow("one digit weighs 3") << "3" << 1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("a letter") << "40063813339X" << -1;
}

void TestCheckDigits::gtinCheckDigitOfPrefix()
{
    QFETCH(QString, prefix);
    QFETCH(int, digit);
    QCOMPARE(gtinCheckDigit(prefix), digit);
}

void TestCheckDigits::sameNumberInEveryLength()
{
    // A UPC-A, the EAN-13 it is sold as and its GTIN-14 are one product.
    const QString upc = QStringLiteral("036000291452");
    // Weights count from the right, so zeros in front neither add to the sum nor shift a weight,
    // and the check digit stays 2.
    QCOMPARE(normalizedGtin(upc), normalizedGtin(QStringLiteral("0036000291452")));
    QCOMPARE(normalizedGtin(upc), normalizedGtin(QStringLiteral("00036000291452")));
    // A packaging indicator in front makes another code.
    QVERIFY(isValidGtin(QStringLiteral("10036000291459")));
    // The indicator 1 weighs 3 and lifts the sum from 58 to 61, so the check digit turns from 2 to
    // 9. Dropping the indicator would merge two different codes.
    QVERIFY(normalizedGtin(QStringLiteral("10036000291459")) != normalizedGtin(upc));
}

// The first 43 digits weigh 2 to 9 from the right, starting again at 2 after 9. The check digit is
// 11 minus the sum's remainder modulo 11, or 0 where that gives 10 or 11.
void TestCheckDigits::accessKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");
    // Remainders 0 and 1 both give digit 0; remainder 10 gives 1.
    QTest::newRow("remainder 0 gives 0") << "13181017921427000125650010000000309887251170" << true;
    QTest::newRow("remainder 1 gives 0") << "35250111222333000181550010000000011000000010" << true;
    // The digit of weight 2 is one less than in the row above, so the remainder goes from 1 to 10,
    // and 11 - 10 = 1.
    QTest::newRow("remainder 10 gives 1") << "35250111222333000181550010000000011000000001" << true;
    QTest::newRow("ordinary digit") << "33150308370779000149550010001100931002410775" << true;
    QTest::newRow("check digit off by one") << "35250111222333000181550010000000011000000011" << false;
    QTest::newRow("remainder 10 read as 10 mod 10") << "35250111222333000181550010000000011000000000" << false;
    QTest::newRow("two digits swapped") << "53250111222333000181550010000000011000000010" << false;
    // The two front digits weigh 4 and 3, so 53 in place of 35 adds 29 - 27 = 2. The remainder 1
    // becomes 3, and the digit 11 - 3 = 8.
    QTest::newRow("swapped, its own digit") << "53250111222333000181550010000000011000000018" << true;
    // The changed digit weighs 3, so the remainder goes from 6 to 9 and the key would need a 2 at
    // the end, not a 5.
    QTest::newRow("a digit changed inside") << "33150308370779000149550010001100941002410775" << false;
    QTest::newRow("43 digits") << "3525011122233300018155001000000001100000001" << false;
    QTest::newRow("45 digits") << "352501112223330001815500100000000110000000140" << false;
    QTest::newRow("a letter") << "3525011122233300018155001000000001100000001A" << false;
    // This is the valid key of the ordinary row with spaces between groups. Callers have to remove
    // them first.
    QTest::newRow("spaced in groups") << "3315 0308 3707 7900 0149 5500 1000 1100 9310 0241 0775" << false;
    QTest::newRow("empty") << "" << false;
}

void TestCheckDigits::accessKey()
{
    QFETCH(QString, key);
    QFETCH(bool, valid);
    QCOMPARE(isValidAccessKey(key), valid);
    // Parsing must accept exactly the keys the check accepts, so a caller may parse without
    // checking beforehand.
    QCOMPARE(parseAccessKey(key).has_value(), valid);
}

void TestCheckDigits::accessKeyFields()
{
    // 33 1503 08370779000149 55 001 000110093 1 00241077 5
    const auto k = parseAccessKey(u"33150308370779000149550010001100931002410775");
    // QVERIFY leaves the function when it fails, so the reads below never go through an empty
    // optional.
    QVERIFY(k);
    QCOMPARE(k->stateCode, QStringLiteral("33"));
    QCOMPARE(k->yearMonth, QStringLiteral("1503"));
    QCOMPARE(k->cnpj, QStringLiteral("08370779000149"));
    QCOMPARE(k->model, QStringLiteral("55"));
    // The text form keeps the zeros in front that the number form loses.
    QCOMPARE(k->seriesText, QStringLiteral("001"));
    QCOMPARE(k->series, 1);
    QCOMPARE(k->numberText, QStringLiteral("000110093"));
    QCOMPARE(k->number, 110093);
    QCOMPARE(k->emission, QStringLiteral("1"));
    QCOMPARE(k->randomCode, QStringLiteral("00241077"));
    QCOMPARE(k->checkDigit, 5);
}

void TestCheckDigits::madeKeysCarryTheirFields_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("randomCode");
    QTest::newRow("small") << 1 << 1 << 1;
    QTest::newRow("zeros") << 0 << 0 << 0;
    // These fill the 3, 9 and 8 digits of their fields, and they fit a 32-bit int.
    QTest::newRow("largest") << 999 << 999999999 << 99999999;
    QTest::newRow("ordinary") << 2 << 104381 << 73150042;
}

void TestCheckDigits::madeKeysCarryTheirFields()
{
    QFETCH(int, series);
    QFETCH(int, number);
    QFETCH(int, randomCode);
    const QString key = makeAccessKey(u"35", u"2512", u"11222333000181", u"55", series, number, 1, randomCode);
    QCOMPARE(key.size(), AccessKey::Length);
    const auto k = parseAccessKey(key);
    QVERIFY2(k, qPrintable(key));
    QCOMPARE(k->stateCode, QStringLiteral("35"));
    QCOMPARE(k->yearMonth, QStringLiteral("2512"));
    QCOMPARE(k->cnpj, QStringLiteral("11222333000181"));
    QCOMPARE(k->model, QStringLiteral("55"));
    QCOMPARE(k->series, series);
    QCOMPARE(k->number, number);
    QCOMPARE(k->emission, QStringLiteral("1"));
    // Compared as a number because the key holds the code with zeros in front: 1 is stored as
    // 00000001.
    QCOMPARE(k->randomCode.toInt(), randomCode);
    QCOMPARE(k->seriesText, QStringLiteral("%1").arg(series, 3, 10, QLatin1Char('0')));
    QCOMPARE(k->numberText, QStringLiteral("%1").arg(number, 9, 10, QLatin1Char('0')));
}

// Each row spoils one field and leaves the others good, so a refusal can only come from that
// field.
void TestCheckDigits::madeKeyRefusesBadFields_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("cnpj");
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("emission");
    const QString cnpj = QStringLiteral("11222333000181");
    QTest::newRow("series 1000") << "35" << cnpj << 1000 << 1 << 1;
    QTest::newRow("negative series") << "35" << cnpj << -1 << 1 << 1;
    // This still fits an int, so it arrives unchanged and has to be refused for its width. A tenth
    // digit would push the later fields out of place.
    QTest::newRow("number of 10 digits") << "35" << cnpj << 1 << 1000000000 << 1;
    QTest::newRow("negative number") << "35" << cnpj << 1 << -5 << 1;
    QTest::newRow("emission 0") << "35" << cnpj << 1 << 1 << 0;
    QTest::newRow("emission 10") << "35" << cnpj << 1 << 1 << 10;
    QTest::newRow("state of 1 digit") << "5" << cnpj << 1 << 1 << 1;
    // Two characters is the right length, so only the test for digits can refuse this one.
    QTest::newRow("state not digits") << "SP" << cnpj << 1 << 1 << 1;
    QTest::newRow("CNPJ punctuated") << "35"
                                     << "11.222.333/0001-81" << 1 << 1 << 1;
}

void TestCheckDigits::madeKeyRefusesBadFields()
{
    QFETCH(QString, state);
    QFETCH(QString, cnpj);
    QFETCH(int, series);
    QFETCH(int, number);
    QFETCH(int, emission);
    // A refusal is an empty string. QString compares null and empty as equal, so this does not
    // tell the two apart.
    QCOMPARE(makeAccessKey(state, u"2512", cnpj, u"55", series, number, emission, 1), QString());
}

// 112223330001 sums to 102 with weights 2 to 9 from the right. The remainder is 3, so the digit is
// 11 - 3 = 8.
void TestCheckDigits::modulo11_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("digit");
    // The CNPJ's two digits come from the same rule.
    QTest::newRow("CNPJ first digit") << "112223330001" << 8;
    // The first digit 8 is now part of the input: the sum is 120, the remainder 10 and the digit
    // 1.
    QTest::newRow("CNPJ second digit") << "1122233300018" << 1;
    // The eighth digit from the right weighs 9, the ninth 2 again.
    QTest::newRow("weight 9") << "10000000" << 2;
    QTest::newRow("weights wrap after 9") << "100000000" << 9;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("a letter") << "11222333000A" << -1;
}

void TestCheckDigits::modulo11()
{
    QFETCH(QString, digits);
    QFETCH(int, digit);
    QCOMPARE(modulo11Digit(digits), digit);
}

QTEST_GUILESS_MAIN(TestCheckDigits)
#include "tst_checkdigits.moc"
