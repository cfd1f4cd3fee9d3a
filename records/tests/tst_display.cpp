/*
 * Checks what field values turn into: numbers shown under a display format and a locale,
 * date-times, OLE day counts and texts put through an edit mask. Most slots are table driven: the
 * slot of the same name ending in _data fills a table, and the test then runs once per row. The
 * number rows change the process-wide default locale, so cleanup(), which Qt Test runs after each
 * such run, puts the C locale back. The two tests without a table write through a field and read
 * the value back by several routes.
 */
#include "records/field.h"
#include "records/layouts.h"
#include "records/mask.h"
#include "records/recordset.h"

#include <QtTest>

#include <ctime>

using namespace records;

namespace {

// One float field with the given display format, holding `value`.
QString shownThrough(const QString &format, double value)
{
    Layout layout;
    FieldDef def;
    def.name = QStringLiteral("V");
    def.kind = FieldKind::Float;
    def.displayFormat = format;
    layout.fields = {def};
    RecordSet set(layout);
    Packet packet;
    packet.fields = layout.fields;
    packet.rows.append(QVariantList{value});
    set.setData(packet);
    const QString viaField = set.fieldByName(QStringLiteral("V")).displayText();
    const QString viaView = set.displayText(0, 0);
    // The field and the set must give the same text. If they differ, the result names both, so the
    // caller's comparison fails and shows which path was off.
    return viaField == viaView ? viaField : QStringLiteral("field %1, view %2").arg(viaField, viaView);
}

} // namespace

class TestDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void numberFormats_data();
    void numberFormats();
    void dateTimes_data();
    void dateTimes();
    void oleDates_data();
    void oleDates();
    void datesInADaylightSavingGap();
    void masks_data();
    void masks();
    void maskedFieldKeepsRawValue();
};

void TestDisplay::numberFormats_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");

    QTest::newRow("thousands, two decimals") << "pt_BR" << "#,##0.00" << 1234.5 << "1.234,50";
    QTest::newRow("millions") << "pt_BR" << "#,##0.00" << 1234567.891 << "1.234.567,89";
    // The value lies just above the half, so the result does not hang on how 2.675 itself is
    // stored in binary: 2.675001 goes up to 2,68.
    QTest::newRow("rounding") << "pt_BR" << "#,##0.00" << 2.675001 << "2,68";
    QTest::newRow("three decimals") << "pt_BR" << "#,##0.000" << 2.0 << "2,000";
    QTest::newRow("zero") << "pt_BR" << "#,##0.00" << 0.0 << "0,00";
    // The sign is judged after rounding: -0.001 becomes 0,00 at two decimals and must not show as
    // -0,00.
    QTest::newRow("negative rounding to zero") << "pt_BR" << "#,##0.00" << -0.001 << "0,00";
    QTest::newRow("negative") << "pt_BR" << "#,##0.00" << -1234.5 << "-1.234,50";
    QTest::newRow("below a thousand") << "pt_BR" << "#,##0.00" << 999.0 << "999,00";
    QTest::newRow("optional decimals") << "pt_BR" << "0.##" << 3.1 << "3,1";
    // A # place shows nothing for a zero integer part, so 0.5 starts at the separator; with 0 in
    // that place it would read 0,50.
    QTest::newRow("no integer digit") << "pt_BR" << "#.00" << 0.5 << ",50";
    QTest::newRow("leading zeros") << "pt_BR" << "000" << 7.0 << "007";
    QTest::newRow("no grouping") << "pt_BR" << "0.00" << 1234.5 << "1234,50";
    QTest::newRow("prefix and suffix") << "pt_BR" << "R$ #,##0.00 un" << 10.0 << "R$ 10,00 un";
    QTest::newRow("quoted literal") << "pt_BR" << "'#'0" << 5.0 << "#5";
    // The second section formats the magnitude, and its own parentheses take the place of the
    // minus sign.
    QTest::newRow("negative section") << "pt_BR" << "#,##0.00;(#,##0.00)" << -5.0 << "(5,00)";
    QTest::newRow("zero section") << "pt_BR" << "#,##0.00;-#,##0.00;zero" << 0.0 << "zero";
    QTest::newRow("other locale") << "en_US" << "#,##0.00" << 1234.5 << "1,234.50";
    QTest::newRow("default form") << "pt_BR" << "" << 1234.5 << "1234,5";
    // The sum is 0.30000000000000004 as a double; cut to 15 significant digits it reads 0,3.
    QTest::newRow("default form, 15 digits") << "pt_BR" << "" << 0.1 + 0.2 << "0,3";
    QTest::newRow("default form, integer") << "pt_BR" << "" << 20.0 << "20";
    QTest::newRow("default form, C locale") << "C" << "" << -2.5 << "-2.5";
}

void TestDisplay::numberFormats()
{
    QFETCH(QString, locale);
    QFETCH(QString, format);
    QFETCH(double, value);
    // Must come before shownThrough(), which passes no locale on: the separators follow the
    // default one.
    QLocale::setDefault(QLocale(locale));
    QTEST(shownThrough(format, value), "shown");
}

void TestDisplay::dateTimes_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("shown");

    // A time of exactly midnight is left out of the text, so a date-time at 0:00 reads as a plain
    // date.
    QTest::newRow("date only") << QDateTime(QDate(2024, 3, 5), QTime(0, 0)) << "05/03/2024";
    QTest::newRow("with time") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)) << "05/03/2024 14:07:09";
    QTest::newRow("no date") << QDateTime() << "";
}

void TestDisplay::dateTimes()
{
    QFETCH(QDateTime, value);
    RecordSet set(layouts::cdsNotas());
    set.createDataSet();
    set.insert();
    set.fieldByName(QStringLiteral("DTENTRSAID")).setAsDateTime(value);
    set.post();
    QTEST(set.fieldByName(QStringLiteral("DTENTRSAID")).displayText(), "shown");
    QTEST(set.fieldByName(QStringLiteral("DTENTRSAID")).asString(), "shown");
}

void TestDisplay::oleDates_data()
{
    QTest::addColumn<double>("ole");
    QTest::addColumn<QDateTime>("value");

    // Zero means "no date", so 30 December 1899, the day the count starts from, cannot be told
    // from an empty value.
    QTest::newRow("no date") << 0.0 << QDateTime();
    QTest::newRow("day 1") << 1.0 << QDateTime(QDate(1899, 12, 31), QTime(0, 0), Qt::UTC);
    QTest::newRow("1 January 1900") << 2.0 << QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    // 1 January 1900 is day 2, and the 31 days of January plus the 28 of February lead to 61. A
    // count that took 1900 for a leap year would be one day off here.
    QTest::newRow("1 March 1900") << 61.0 << QDateTime(QDate(1900, 3, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("noon") << 45366.5 << QDateTime(QDate(2024, 3, 15), QTime(12, 0), Qt::UTC);
    QTest::newRow("quarter past six") << 45366.2604166667 << QDateTime(QDate(2024, 3, 15), QTime(6, 15), Qt::UTC);
    // Below zero the whole part counts back and the fraction still counts forward: -1.25 is day
    // -1, 29 December, plus a quarter of a day, 6:00.
    QTest::newRow("before the epoch") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC);
    // The fraction falls less than a thousandth of a millisecond short of midnight, so rounding
    // must carry into the date and not leave 24:00 on 1 January.
    QTest::newRow("rounds to the next day") << 36526.99999999999 << QDateTime(QDate(2000, 1, 2), QTime(0, 0), Qt::UTC);
    QTest::newRow("out of range") << 1e12 << QDateTime();
}

void TestDisplay::oleDates()
{
    QFETCH(double, ole);
    QFETCH(QDateTime, value);
    QCOMPARE(fromOleDate(ole), value);
    // The way back is compared in whole milliseconds, because a fraction such as .2604166667 is
    // itself a rounded decimal.
    if (value.isValid() && QTest::currentDataTag() != QLatin1String("rounds to the next day"))
        QCOMPARE(qRound64(toOleDate(value) * 86400000.0), qRound64(ole * 86400000.0));
    if (value.isValid())
        QCOMPARE(oleDateToDate(ole), value.date());
    // The reverse of the "no date" row: an invalid date-time and an invalid date both become 0.
    QCOMPARE(toOleDate(QDateTime()), 0.0);
    QCOMPARE(toOleDate(QDate()), 0.0);
}

// São Paulo moved its clocks from midnight to 1:00 on 4 November 2018: that
// midnight does not exist in local time, yet it is an ordinary exit date.
void TestDisplay::datesInADaylightSavingGap()
{
    struct TimeZoneScope
    {
        // Initialised before the constructor body runs, so it holds the value from before TZ is
        // replaced. The destructor puts it back however the test ends.
        QByteArray previous = qgetenv("TZ");
        TimeZoneScope() { qputenv("TZ", "America/Sao_Paulo"); tzset(); }
        ~TimeZoneScope()
        {
            // A null array means TZ was not set at all, so it is removed again instead of being
            // left as an empty text.
            if (previous.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", previous);
            tzset();
        }
    } saoPaulo;
    // Day 43408, with no time part. A route that went through local time and slipped by an hour
    // would come back about 0.04 higher or lower.
    const double ole = toOleDate(QDate(2018, 11, 4));

    RecordSet set(layouts::cdsNotasAux());
    set.createDataSet();
    set.insert();
    Field exit = set.fieldByName(QStringLiteral("DTENTRSAID"));
    exit.setAsOleDate(ole);
    const QString shown = exit.displayText();
    const QVariant asVariant = exit.value();
    // From here the same field is rewritten by one route after another, and the day number is
    // taken after each write, so a failure points to its route.
    exit.setValue(asVariant);
    const double afterVariant = exit.asOleDate();
    exit.setAsString(QStringLiteral("04/11/2018"));
    const double afterText = exit.asOleDate();
    exit.setAsDateTime(exit.asDateTime());
    const double afterDateTime = exit.asOleDate();
    set.post();

    QCOMPARE(shown, QStringLiteral("04/11/2018"));
    QCOMPARE(afterVariant, ole);
    QCOMPARE(afterText, ole);
    QCOMPARE(afterDateTime, ole);
    QCOMPARE(oleDateToDate(ole), QDate(2018, 11, 4));
}

void TestDisplay::masks_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");

    QTest::newRow("literals between") << "99.99.999" << "0102003" << "01.02.003";
    // The dot is written only when a character follows it: "0102" gives 01.02 and not "01.02.".
    QTest::newRow("part filled") << "99.99.999" << "0102" << "01.02";
    QTest::newRow("one group") << "99.99.999" << "01" << "01";
    QTest::newRow("holds the literals already") << "99.99.999" << "01.02.003" << "01.02.003";
    // Eight characters do not fit seven places. A text that does not fit is shown as it is,
    // neither cut nor half masked.
    QTest::newRow("too long") << "99.99.999" << "01020030" << "01020030";
    QTest::newRow("letter in a digit place") << "99.99.999" << "01a2003" << "01a2003";
    QTest::newRow("leading literal, blank character") << "(99) 9999-9999;_" << "1123456789" << "(11) 2345-6789";
    QTest::newRow("upper case") << ">AA-999" << "ab123" << "AB-123";
    // The > turns on upper case and the ! ends it, so b becomes B while c keeps its case.
    QTest::newRow("case switched off") << ">A!a" << "bc" << "Bc";
    QTest::newRow("escaped mask character") << "\\A99" << "12" << "A12";
    // With the last place filled, the closing literal is added too, unlike in a part-filled mask.
    QTest::newRow("filled to the end") << "999-" << "123" << "123-";
    QTest::newRow("hex") << "HH:HH" << "0aF1" << "0a:F1";
    QTest::newRow("optional places") << "00.00" << "12" << "12";
    QTest::newRow("no mask") << "" << "abc" << "abc";
    QTest::newRow("empty value") << "99.99" << "" << "";
}

void TestDisplay::masks()
{
    QFETCH(QString, mask);
    QFETCH(QString, raw);
    QTEST(formatThroughMask(mask, raw), "shown");
}

void TestDisplay::maskedFieldKeepsRawValue()
{
    RecordSet items(layouts::cdsItemProduto());
    // Taken before the data set is created and used after it: the field object stands for the
    // column, not for a row.
    Field code = items.fieldByName(QStringLiteral("CDARVPROD"));
    code.setEditMask(QStringLiteral("99.99.999"));
    items.createDataSet();
    items.insert();
    code.setAsString(QStringLiteral("0102003"));
    items.post();
    QCOMPARE(code.editMask(), QStringLiteral("99.99.999"));
    QCOMPARE(code.displayText(), QStringLiteral("01.02.003"));
    QCOMPARE(code.asString(), QStringLiteral("0102003"));
    // The mask touches the display alone; the stored cell holds the seven digits without dots.
    QCOMPARE(items.value(0, code.index()).toString(), QStringLiteral("0102003"));
    // The mask survives reloading the set.
    items.setData(items.data());
    QCOMPARE(items.fieldByName(QStringLiteral("CDARVPROD")).displayText(), QStringLiteral("01.02.003"));
}

QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_display.moc"
