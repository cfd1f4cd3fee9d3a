/*
 * Tests the change from doubles to whole units of the last decimal and back, at scale 2 for money
 * and scale 3 for quantities. Tables fix the rounding, the range limits and the refusals, while
 * two loops of 200000 values compare the units with Qt's own printing and send stored units out as
 * doubles and back. The loops use fixed seeds, so a failure repeats on the next run. The last
 * cases cover integer division with rounding and the Money and Quantity types built on the same
 * conversion.
 */
#include "records/decimal.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace records;

namespace {

// Every digit of a double, so a test never passes on a near miss.
QString exact(double v)
{
    // 17 significant digits are enough to tell any two different doubles apart.
    return QString::number(v, 'g', 17);
}

} // namespace

class TestDecimal : public QObject
{
    Q_OBJECT

private slots:
    void roundsAsDisplayed_data();
    void roundsAsDisplayed();
    void agreesWithTheDisplayFormats();
    void refused_data();
    void refused();
    void everyStoredValueRoundTrips();
    void roundedQuotient_data();
    void roundedQuotient();
    void exactTypes();
};

// The exact binary value decides, not the decimal in the source: 1.005 is stored slightly below
// the half and gives 100, 0.0005 slightly above and gives 1. A true half such as 0.125 goes away
// from zero, to 13 or -13.
void TestDecimal::roundsAsDisplayed_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("scale");
    QTest::addColumn<qint64>("units");
    QTest::newRow("0.1 + 0.2, value") << 0.1 + 0.2 << 2 << qint64(30);
    QTest::newRow("0.1 + 0.2, quantity") << 0.1 + 0.2 << 3 << qint64(300);
    // 2.675 is 2.67499999999999982236431605997495353221893310546875; its
    // rounded product 2.675 * 100 is exactly 267.5, which must not decide.
    QTest::newRow("2.675 is below the half") << 2.675 << 2 << qint64(267);
    QTest::newRow("1.005 is below the half") << 1.005 << 2 << qint64(100);
    QTest::newRow("exact half away from zero") << 0.125 << 2 << qint64(13);
    QTest::newRow("negative exact half away from zero") << -0.125 << 2 << qint64(-13);
    QTest::newRow("exact half, quantity") << 0.0625 << 3 << qint64(63);
    QTest::newRow("0.0005 is above the half") << 0.0005 << 3 << qint64(1);
    QTest::newRow("1e-4 quantity") << 1e-4 << 3 << qint64(0);
    QTest::newRow("negative below the last decimal") << -1e-4 << 3 << qint64(0);
    QTest::newRow("negative zero") << -0.0 << 2 << qint64(0);
    QTest::newRow("smallest double") << std::numeric_limits<double>::denorm_min() << 3 << qint64(0);
    QTest::newRow("negative, just above the half") << -12.345 << 2 << qint64(-1235);
    QTest::newRow("whole number") << 120.0 << 3 << qint64(120000);
    // The limit is 15 digits of units, so the largest value depends on the scale: 13 digits before
    // the point at scale 2, but 12 at scale 3.
    QTest::newRow("largest value") << 9999999999999.99 << 2 << MaxStoredUnits;
    QTest::newRow("largest quantity") << -999999999999.999 << 3 << -MaxStoredUnits;
    QTest::newRow("large value") << 1234567890123.45 << 2 << qint64(123456789012345);
    // Rounding halves to even would give 2 here.
    QTest::newRow("scale 0") << 2.5 << 0 << qint64(3);
}

void TestDecimal::roundsAsDisplayed()
{
    QFETCH(double, value);
    QFETCH(int, scale);
    QFETCH(qint64, units);
    // No row expects -1, so a conversion that reports Ok without writing its result fails too.
    qint64 got = -1;
    QCOMPARE(int(unitsFromDouble(value, scale, &got)), int(DecimalStatus::Ok));
    QCOMPARE(got, units);
}

// The display formats (records' "#,##0.00" and "#,##0.000") print a value
// with QString::number(v, 'f', decimals): stored units must be what they
// show, on values spread over the whole range and on values next to halves.
void TestDecimal::agreesWithTheDisplayFormats()
{
    QRandomGenerator random(20250301);
    for (int i = 0; i < 200000; ++i) {
        const int scale = 2 + int(random.bounded(2));
        double value;
        switch (i % 3) {
        case 0:       // anywhere, any magnitude
            // The factor is below 1 and the exponent at most 39, so values stay under 2^39, about
            // 5.5e11. Even at scale 3 that is below the 15-digit limit, and the Ok expected below
            // holds.
            value = std::ldexp(random.generateDouble(), int(random.bounded(-20, 40)));
            break;
        case 1: {     // a half of the last decimal and its neighbours
            // 267 at scale 2 gives 267.5 / 100 = 2.675. Most such quotients have no exact double,
            // so even the unshifted value may lie just beside the half.
            const double half = (double(random.bounded(0, 2000000)) + 0.5) / std::pow(10.0, scale);
            // One representable step up or down is the smallest difference that can change the
            // rounding.
            value = std::nextafter(half, random.bounded(2) ? 1e300 : -1e300);
            if (random.bounded(3) == 0)
                value = half;
            break;
        }
        default:      // short decimals, as typed
            // One to four decimals, so some values have more than the scale keeps and must be
            // rounded.
            value = double(random.bounded(0, 100000000)) / std::pow(10.0, 1 + random.bounded(4));
            break;
        }
        if (random.bounded(2))
            value = -value;
        qint64 units = 0;
        QCOMPARE(int(unitsFromDouble(value, scale, &units)), int(DecimalStatus::Ok));
        // Without its point the printed text is the unit count: 2.67 becomes 267. The absolute
        // value is printed because a small negative would show as -0.00, and an integer has no
        // negative zero.
        const QString shown = QString::number(std::fabs(value), 'f', scale).remove(u'.');
        // Going through toLongLong drops zeros in front, so 0.13, printed as 013 without its
        // point, matches 13.
        if (QString::number(std::llabs(units)) != QString::number(shown.toLongLong()))
            QFAIL(qPrintable(QStringLiteral("%1 at scale %2: %3 units, shown as %4")
                                 .arg(exact(value)).arg(scale).arg(units).arg(shown)));
    }
}

void TestDecimal::refused_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("scale");
    QTest::addColumn<DecimalStatus>("status");
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 2 << DecimalStatus::NotFinite;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 3 << DecimalStatus::NotFinite;
    QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << 2 << DecimalStatus::NotFinite;
    QTest::newRow("16 digits of a value") << 10000000000000.0 << 2 << DecimalStatus::OutOfRange;
    // The input is below the limit and only rounding takes it to 10^15 units, so the range has to
    // be judged on the rounded result.
    QTest::newRow("rounds up to 16 digits") << 9999999999999.996 << 2 << DecimalStatus::OutOfRange;
    QTest::newRow("16 digits of a quantity") << -1000000000000.0 << 3 << DecimalStatus::OutOfRange;
    QTest::newRow("huge") << 1e300 << 2 << DecimalStatus::OutOfRange;
    // Multiplying this by 1000 overflows to infinity, yet the input is finite, so the answer must
    // be OutOfRange and not NotFinite.
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << 3 << DecimalStatus::OutOfRange;
}

void TestDecimal::refused()
{
    QFETCH(double, value);
    QFETCH(int, scale);
    QFETCH(DecimalStatus, status);
    // A refused value must leave the caller's variable alone, and 42 shows whether it did.
    qint64 units = 42;
    QCOMPARE(int(unitsFromDouble(value, scale, &units)), int(status));
    QCOMPARE(units, qint64(42));
    QVERIFY(!decimalStatusText(status).isEmpty());
}

// Stored units go out as doubles and may come back (a client's packet, a
// saved answer): they must come back as the same units, over the whole range.
void TestDecimal::everyStoredValueRoundTrips()
{
    QRandomGenerator random(7);
    for (int i = 0; i < 200000; ++i) {
        const int scale = 2 + (i % 2);
        // The first 2000 rounds walk down from the largest count, where doubles lie furthest
        // apart. The rest draw from 0 up to and including the maximum, hence the + 1 for the
        // exclusive bound.
        const qint64 magnitude = i < 2000 ? MaxStoredUnits - i : qint64(random.bounded(quint64(MaxStoredUnits) + 1));
        const qint64 units = random.bounded(2) ? -magnitude : magnitude;
        const double wire = doubleFromUnits(units, scale);
        qint64 back = 0;
        QCOMPARE(int(unitsFromDouble(wire, scale, &back)), int(DecimalStatus::Ok));
        if (back != units)
            QFAIL(qPrintable(QStringLiteral("%1 at scale %2 went out as %3 and came back as %4")
                                 .arg(units).arg(scale).arg(exact(wire)).arg(back)));
    }
    // The result has to be the very double the literal 0.3 gives, not a neighbour such as 0.1 +
    // 0.2.
    QCOMPARE(exact(doubleFromUnits(30, 2)), exact(0.3));
    QCOMPARE(exact(doubleFromUnits(100, 3)), exact(0.1));
}

// Halves go away from zero. C++ division cuts toward zero, so always adding half the divisor would
// turn -2500 / 1000 into -2 instead of -3.
void TestDecimal::roundedQuotient_data()
{
    QTest::addColumn<qint64>("numerator");
    QTest::addColumn<qint64>("denominator");
    QTest::addColumn<qint64>("quotient");
    QTest::newRow("exact") << qint64(6000) << qint64(1000) << qint64(6);
    QTest::newRow("below half") << qint64(2499) << qint64(1000) << qint64(2);
    QTest::newRow("half") << qint64(2500) << qint64(1000) << qint64(3);
    QTest::newRow("negative half") << qint64(-2500) << qint64(1000) << qint64(-3);
    QTest::newRow("negative below half") << qint64(-2499) << qint64(1000) << qint64(-2);
    // An odd divisor has no exact half: 5 / 3 lies above it and gives 2, 4 / 3 lies below it and
    // gives 1.
    QTest::newRow("odd divisor") << qint64(5) << qint64(3) << qint64(2);
    QTest::newRow("odd divisor below") << qint64(4) << qint64(3) << qint64(1);
    QTest::newRow("zero") << qint64(0) << qint64(7) << qint64(0);
}

void TestDecimal::roundedQuotient()
{
    QFETCH(qint64, numerator);
    QFETCH(qint64, denominator);
    QFETCH(qint64, quotient);
    // The namespace is needed because this method has the same name and would hide the function.
    QCOMPARE(records::roundedQuotient(numerator, denominator), quotient);
}

// Money and quantities as exact types: made by the one rounding, summed as
// integers (ten times 0.1 is 1.00, which ten doubles are not).
void TestDecimal::exactTypes()
{
    QCOMPARE(Money::fromDouble(0.125)->units(), qint64(13));
    QCOMPARE(Money::fromDouble(0.015)->units(), qint64(1));    // 0.01499999..., shown "0,01"
    QCOMPARE(Quantity::fromDouble(0.0625)->units(), qint64(63));
    QVERIFY(!Money::fromDouble(std::numeric_limits<double>::quiet_NaN()));
    // At three decimals this would be 10^16 units, past the limit, so no quantity comes back.
    QVERIFY(!Quantity::fromDouble(1e13));
    // A default Money is zero, which the sum below relies on.
    Money sum;
    double doubles = 0;
    for (int i = 0; i < 10; ++i) {
        sum += *Money::fromDouble(0.1);
        doubles += 0.1;
    }
    // Shows that the case has a point: ten additions of the double 0.1 end just below 1.
    QVERIFY(doubles != 1.0);
    QCOMPARE(sum, Money::fromUnits(100));
    QCOMPARE(exact(sum.toDouble()), exact(1.0));
    // Differences may go below zero.
    QCOMPARE((Money::fromUnits(5) - Money::fromUnits(7)).units(), qint64(-2));
    QVERIFY(Money::fromUnits(-1) < Money());
}

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
