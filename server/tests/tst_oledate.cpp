/*
 * Runs one table of day counts through dateFromOle and compares each result with the calendar day
 * it stands for, an invalid QDate in the table meaning that the count must be refused. The rows
 * sit on both sides of each limit, then go on to values that no integer day count can hold.
 */
#include "server/oledate.h"

#include <QTest>

#include <limits>

using namespace server;

class TestOleDate : public QObject
{
    Q_OBJECT

private slots:
    void wireDaysToDates_data();
    void wireDaysToDates();
};

void TestOleDate::wireDaysToDates_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QDate>("expected");   // invalid: refused

    // Zero means no date, although its day exists in the calendar: the row for -0.5 yields
    // 1899-12-30.
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("no date") << 0.0 << QDate();
    QTest::newRow("2025-01-01") << 45658.0 << QDate(2025, 1, 1);
    QTest::newRow("time of day dropped") << 45658.75 << QDate(2025, 1, 1);
    // OLE's rule (records/oledate.h): the day is truncated, the fraction is
    // the time of that day whatever its sign.
    QTest::newRow("before the epoch, noon") << -0.5 << QDate(1899, 12, 30);
    QTest::newRow("before the epoch") << -1.25 << QDate(1899, 12, 29);
    QTest::newRow("first day") << -657434.0 << QDate(100, 1, 1);
    // Truncation goes toward zero, so -657434.5 gives -657434 and stays within the range.
    QTest::newRow("first day, noon") << -657434.5 << QDate(100, 1, 1);
    QTest::newRow("last day") << 2958465.99 << QDate(9999, 12, 31);
    QTest::newRow("year 99") << -657435.0 << QDate();
    // This is less than 0.1 ms short of midnight, so it is refused although its whole part,
    // 2958465, is the last valid day.
    QTest::newRow("rounds into year 10000") << 2958465.999999999 << QDate();
    QTest::newRow("year 10000") << 2958466.0 << QDate();
    // Beyond a 64-bit day count: converting them unchecked is undefined.
    QTest::newRow("1e300") << 1e300 << QDate();
    QTest::newRow("-1e300") << -1e300 << QDate();
    QTest::newRow("2^63") << 9223372036854775808.0 << QDate();
    QTest::newRow("-2^64") << -18446744073709551616.0 << QDate();
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << QDate();
    QTest::newRow("infinity") << inf << QDate();
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QDate();
}

void TestOleDate::wireDaysToDates()
{
    QFETCH(double, days);
    QFETCH(QDate, expected);
    const std::optional<QDate> date = dateFromOle(days);
    QCOMPARE(date.value_or(QDate()), expected);
    // The comparison above would also pass for an optional that holds an invalid date; this one
    // requires a refusal to be an empty optional.
    QCOMPARE(date.has_value(), expected.isValid());
}

QTEST_GUILESS_MAIN(TestOleDate)
#include "tst_oledate.moc"
