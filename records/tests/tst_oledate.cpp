// The one OLE date conversion at its edges, as docs/protocol.md states them.

#include "records/oledate.h"

#include <QTest>

#include <limits>

using namespace records;

// Two table-driven tests, one per direction: edges() reads day counts as dates, backToDays()
// writes dates as day counts and reads them back. An invalid QDateTime stands for no date both
// ways.
class TestOleDate : public QObject
{
    Q_OBJECT

private slots:
    void edges_data();
    void edges();
    void backToDays_data();
    void backToDays();
};

void TestOleDate::edges_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QDateTime>("expected"); // invalid: no date

    auto at = [](int y, int m, int d, int h = 0, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC); };
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("no date") << 0.0 << QDateTime();
    QTest::newRow("negative zero") << -0.0 << QDateTime();
    QTest::newRow("epoch, noon") << 0.5 << at(1899, 12, 30, 12);
    // Negative days: the day truncated towards zero, the fraction the time
    // of that day whatever its sign (a floor would give 29 December 18:00).
    QTest::newRow("minus a half") << -0.5 << at(1899, 12, 30, 12);
    QTest::newRow("minus a quarter") << -0.25 << at(1899, 12, 30, 6);
    // The day truncates to -1, 29 December, and the fraction 0.25 adds six hours to it.
    QTest::newRow("minus one and a quarter") << -1.25 << at(1899, 12, 29, 6);
    QTest::newRow("minus one") << -1.0 << at(1899, 12, 29);
    QTest::newRow("2025-01-01") << 45658.0 << at(2025, 1, 1);
    QTest::newRow("2025-01-01 18:00") << 45658.75 << at(2025, 1, 1, 18);
    // The missing 1e-9 of a day is about 0.09 ms, so rounding to milliseconds carries into the
    // next day.
    QTest::newRow("half a millisecond before midnight") << 45658.999999999 << at(2025, 1, 2);
    // The carry goes forward in time, from 29 to 30 December, although the number lies next to -2.
    QTest::newRow("negative, just before midnight") << -1.999999999999 << at(1899, 12, 30);
    QTest::newRow("first day") << -657434.0 << at(100, 1, 1);
    // The fraction moves forward from the day's midnight, so this is still inside the range
    // although it is less than -657434.
    QTest::newRow("first day, evening") << -657434.75 << at(100, 1, 1, 18);
    QTest::newRow("year 99") << -657435.0 << QDateTime();
    QTest::newRow("last day") << 2958465.0 << at(9999, 12, 31);
    QTest::newRow("last day, noon") << 2958465.5 << at(9999, 12, 31, 12);
    // The day part is in range but rounding carries past it, so the limit has to hold for the
    // rounded result.
    QTest::newRow("rounds into year 10000") << 2958465.999999999 << QDateTime();
    QTest::newRow("year 10000") << 2958466.0 << QDateTime();
    // Far beyond any integer type: such a value must be refused before it is converted, as the
    // conversion would be undefined.
    QTest::newRow("1e300") << 1e300 << QDateTime();
    QTest::newRow("-1e300") << -1e300 << QDateTime();
    QTest::newRow("infinity") << inf << QDateTime();
    QTest::newRow("minus infinity") << -inf << QDateTime();
    // NaN compares false with everything, so a test for being too small or too large does not
    // catch it.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QDateTime();
}

void TestOleDate::edges()
{
    QFETCH(double, days);
    QFETCH(QDateTime, expected);
    QCOMPARE(fromOleDate(days), expected);
    // An invalid QDateTime has an invalid date, so one expected column serves both functions.
    QCOMPARE(oleDateToDate(days), expected.date());
}

void TestOleDate::backToDays_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<double>("days");
    QTest::addColumn<double>("day"); // of the date alone
    QTest::newRow("invalid") << QDateTime() << 0.0 << 0.0;
    QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC) << 0.0 << 0.0;
    // -0.5 reads as this too: the positive form is the one written.
    QTest::newRow("epoch, noon") << QDateTime(QDate(1899, 12, 30), QTime(12, 0), Qt::UTC) << 0.5 << 0.0;
    // Below zero the fraction is subtracted from the day: 06:00 on day -1 is -1.25, while the date
    // alone stays -1.
    QTest::newRow("before the epoch") << QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC) << -1.25 << -1.0;
    QTest::newRow("first day") << QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC) << -657434.0 << -657434.0;
    QTest::newRow("last day, noon") << QDateTime(QDate(9999, 12, 31), QTime(12, 0), Qt::UTC) << 2958465.5 << 2958465.0;
}

void TestOleDate::backToDays()
{
    QFETCH(QDateTime, value);
    QFETCH(double, days);
    QFETCH(double, day);
    QCOMPARE(toOleDate(value), days);
    QCOMPARE(toOleDate(value.date()), day);
    if (days != 0) // the epoch's midnight is 0, which reads as no date
        QCOMPARE(fromOleDate(days), value);
}

QTEST_GUILESS_MAIN(TestOleDate)
#include "tst_oledate.moc"
