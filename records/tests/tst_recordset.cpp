/*
 * Drives record sets through loading, moving, editing, filtering and deleting, and checks what a
 * caller can observe afterwards. The broad part is a table in which small functions, the steps,
 * are chained into a setup and an operation; one test body runs them on a new set and counts only
 * the events of the operation. The other tests cover reads without a row, conversions between
 * kinds, refused writes, read-only sets, temporary read redirection and failing handlers. A write
 * is accepted only between edit or insert and the post or cancel that ends it, so the steps must
 * keep that order.
 */
#include "fixtures.h"

#include "records/datasource.h"
#include "records/error.h"
#include "records/recordset.h"

#include <QtTest>

#include <functional>

using namespace records;
using fixtures::keyedRows;

using Step = std::function<void(RecordSet &)>;
// Makes the function type known to Qt's meta-type system, so that a test table can store steps and
// QFETCH can take them out. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Step)

namespace {

QString stateName(RecordSet::State state)
{
    switch (state) {
    case RecordSet::State::Inactive: return QStringLiteral("Inactive");
    case RecordSet::State::Browse: return QStringLiteral("Browse");
    case RecordSet::State::Edit: return QStringLiteral("Edit");
    case RecordSet::State::Insert: return QStringLiteral("Insert");
    }
    // Reached only for a value outside the four states, which would then show up as an empty entry
    // in the list of states.
    return {};
}

Step load(const QStringList &rows)
{
    // The rows are captured by value because the step runs in operations(), long after the table
    // function and its locals are gone.
    return [rows](RecordSet &set) { set.setData(keyedRows(rows)); };
}

Step steps(std::initializer_list<Step> list)
{
    // The array behind an initializer list dies with the call, so the steps are copied into a
    // vector that the returned function owns. The result is a step itself and can be nested in
    // another list.
    std::vector<Step> all(list);
    return [all](RecordSet &set) {
        for (const Step &s : all)
            s(set);
    };
}

// Works only while the set is in Edit or Insert, so a chain needs edit or insert before it.
Step setK(const QString &value)
{
    return [value](RecordSet &set) { set.fieldByName(QStringLiteral("K")).setAsString(value); };
}

Step setG(const QString &value)
{
    return [value](RecordSet &set) { set.fieldByName(QStringLiteral("G")).setAsString(value); };
}

Step filterOn(const QString &text)
{
    return [text](RecordSet &set) {
        // The text goes in before the switch. On a set whose filter is off, the text alone moves
        // nothing, so the pair causes a single scroll; the other order would apply the old text
        // first.
        set.setFilter(text);
        set.setFiltered(true);
    };
}

const Step none = [](RecordSet &) {};
const Step first = [](RecordSet &s) { s.first(); };
const Step next = [](RecordSet &s) { s.next(); };
const Step edit = [](RecordSet &s) { s.edit(); };
const Step insert = [](RecordSet &s) { s.insert(); };
const Step post = [](RecordSet &s) { s.post(); };

// Rows count from 0: moveTo(2) on a, b, c makes c current.
Step moveTo(int row)
{
    return [row](RecordSet &s) { s.moveTo(row); };
}

} // namespace

// Each test builds its own record sets, so no rows or states carry over. The one thing that does
// is the default locale, which conversions() sets for the whole process.
class TestRecordSet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations();
    void readsWithoutCurrentRow();
    void nullReadsInOwnKind();
    void conversions_data();
    void conversions();
    void refusedWrites_data();
    void refusedWrites();
    void readOnlySetRefusesChanges();
    void rowReadScopeRedirectsReads();
    void dataPostsPendingChangeAndIgnoresFilter();
    void afterScrollFailureTravels();
    void fieldByNameIgnoresCaseAndRefusesUnknown();
};

// Every effect the module relies on, one case per row: the set starts from
// `setup`, runs `operation`, and is then checked as a caller sees it.
void TestRecordSet::operations_data()
{
    QTest::addColumn<QStringList>("index");      // index field names of the layout
    QTest::addColumn<Step>("setup");
    QTest::addColumn<Step>("operation");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("rows");       // keys of the rows shown, in order
    QTest::addColumn<QString>("current");        // key of the current row, "" for none
    QTest::addColumn<bool>("eof");
    QTest::addColumn<int>("afterScroll");        // runs during the operation
    QTest::addColumn<QStringList>("states");     // states reported during the operation

    const QStringList abc{"a/x/1", "b/y/2", "c/x/3"};
    const QStringList noIndex;
    using L = QStringList;

    QTest::newRow("close")
        << noIndex << load(abc) << Step([](RecordSet &s) { s.close(); })
        << false << L{} << "" << true << 0 << L{"Inactive"};
    // Nothing changes, so no state is reported.
    QTest::newRow("close a closed set")
        << noIndex << none << Step([](RecordSet &s) { s.close(); })
        << false << L{} << "" << true << 0 << L{};
    QTest::newRow("create empty")
        << noIndex << none << Step([](RecordSet &s) { s.createDataSet(); })
        << true << L{} << "" << true << 0 << L{"Browse"};
    // The open set is closed first, which is why Inactive comes before Browse.
    QTest::newRow("create empty over an open set")
        << noIndex << load(abc) << Step([](RecordSet &s) { s.createDataSet(); })
        << true << L{} << "" << true << 0 << L{"Inactive", "Browse"};
    // Unlike close, this keeps the set open: it stays in Browse, so no state is reported, and
    // losing the current row does not count as a scroll.
    QTest::newRow("empty")
        << noIndex << load(abc) << Step([](RecordSet &s) { s.emptyDataSet(); })
        << true << L{} << "" << true << 0 << L{};
    QTest::newRow("empty discards a pending edit")
        << noIndex << steps({load(abc), edit, setK("z")}) << Step([](RecordSet &s) { s.emptyDataSet(); })
        << true << L{} << "" << true << 0 << L{"Browse"};
    QTest::newRow("load")
        << noIndex << none << load(abc)
        << true << L{"a", "b", "c"} << "a" << false << 1 << L{"Browse"};
    QTest::newRow("load drops the rows held")
        << noIndex << load({"p/x/1", "q/x/2"}) << load({"a/x/1"})
        << true << L{"a"} << "a" << false << 1 << L{"Inactive", "Browse"};
    // afterScroll stays at 0 because there is no row to become current, while a load that shows a
    // row reports exactly one scroll.
    QTest::newRow("load an empty packet")
        << noIndex << none << load({})
        << true << L{} << "" << true << 0 << L{"Browse"};
    // Filter text and switch can be set while the set is still closed. They take effect within the
    // load, which still scrolls once.
    QTest::newRow("load keeps the filter")
        << noIndex << filterOn("G = 'x'") << load(abc)
        << true << L{"a", "c"} << "a" << false << 1 << L{"Browse"};
    QTest::newRow("load orders by the index fields")
        << L{"K"} << none << load({"c/x/1", "a/x/2", "b/x/3"})
        << true << L{"a", "b", "c"} << "a" << false << 1 << L{"Browse"};
    QTest::newRow("first")
        << noIndex << steps({load(abc), moveTo(2)}) << first
        << true << L{"a", "b", "c"} << "a" << false << 1 << L{};
    QTest::newRow("next")
        << noIndex << load(abc) << next
        << true << L{"a", "b", "c"} << "b" << false << 1 << L{};
    // The last row stays current and only eof changes. A loop has to test eof, since the key alone
    // reads c before and after this call.
    QTest::newRow("next past the last row")
        << noIndex << steps({load(abc), moveTo(2)}) << next
        << true << L{"a", "b", "c"} << "c" << true << 1 << L{};
    // The handler runs again although neither the row nor eof changes.
    QTest::newRow("next at eof")
        << noIndex << steps({load(abc), moveTo(2), next}) << next
        << true << L{"a", "b", "c"} << "c" << true << 1 << L{};
    // The handler runs here even without a row, so it must cope with an empty set.
    QTest::newRow("first on an empty set")
        << noIndex << Step([](RecordSet &s) { s.createDataSet(); }) << first
        << true << L{} << "" << true << 1 << L{};
    QTest::newRow("next on an empty set")
        << noIndex << Step([](RecordSet &s) { s.createDataSet(); }) << next
        << true << L{} << "" << true << 1 << L{};
    QTest::newRow("insert and post: after the last row")
        << noIndex << load({"a/x/1", "c/x/2"}) << steps({insert, setK("b"), post})
        << true << L{"a", "c", "b"} << "b" << false << 0 << L{"Insert", "Browse"};
    QTest::newRow("insert and post: by the index field")
        << L{"K"} << load({"a/x/1", "c/x/2"}) << steps({insert, setK("b"), post})
        << true << L{"a", "b", "c"} << "b" << false << 0 << L{"Insert", "Browse"};
    // Ordered by G, the loaded rows read a, c, b, with x, x, y. The new x goes behind the rows
    // that already have x, giving a, c, d, b.
    QTest::newRow("insert and post: after equal keys")
        << L{"G"} << load({"a/x/1", "b/y/2", "c/x/3"}) << steps({insert, setK("d"), setG("x"), post})
        << true << L{"a", "c", "d", "b"} << "d" << false << 0 << L{"Insert", "Browse"};
    // The posted row has G = y and stays out of view. The current row falls back to c, which was
    // current before the insert.
    QTest::newRow("insert a row the filter hides")
        << noIndex << steps({load(abc), filterOn("G = 'x'"), next}) << steps({insert, setK("d"), setG("y"), post})
        << true << L{"a", "c"} << "c" << false << 0 << L{"Insert", "Browse"};
    // Browse comes from the post of z and Insert from the new row. That row is not among the rows
    // shown until it is posted.
    QTest::newRow("insert posts a pending edit")
        << noIndex << steps({load(abc), edit, setK("z")}) << insert
        << true << L{"z", "b", "c"} << "" << false << 0 << L{"Browse", "Insert"};
    QTest::newRow("edit and post")
        << noIndex << steps({load(abc), next}) << steps({edit, setK("z"), post})
        << true << L{"a", "z", "c"} << "z" << false << 0 << L{"Edit", "Browse"};
    QTest::newRow("edit while editing does nothing")
        << noIndex << steps({load(abc), edit}) << edit
        << true << L{"a", "b", "c"} << "a" << false << 0 << L{};
    QTest::newRow("post in browse does nothing")
        << noIndex << load(abc) << post
        << true << L{"a", "b", "c"} << "a" << false << 0 << L{};
    // Changing a to d moves the row from first to last place, and it stays current at its new
    // position without a scroll being reported.
    QTest::newRow("edit of an index field moves the row")
        << L{"K"} << load(abc) << steps({edit, setK("d"), post})
        << true << L{"b", "c", "d"} << "d" << false << 0 << L{"Edit", "Browse"};
    // The post comes first and the move second, so z is stored and b is current. The single scroll
    // belongs to the move.
    QTest::newRow("implicit post on next")
        << noIndex << load(abc) << steps({edit, setK("z"), next})
        << true << L{"z", "b", "c"} << "b" << false << 1 << L{"Edit", "Browse"};
    QTest::newRow("implicit post on the last row by next")
        << noIndex << steps({load(abc), moveTo(2)}) << steps({edit, setK("z"), next})
        << true << L{"a", "b", "z"} << "z" << true << 1 << L{"Edit", "Browse"};
    QTest::newRow("cancel")
        << noIndex << load(abc) << steps({edit, setK("z"), [](RecordSet &s) { s.cancel(); }})
        << true << L{"a", "b", "c"} << "a" << false << 0 << L{"Edit", "Browse"};
    // The new row is dropped and the row that was current before the insert is current again.
    QTest::newRow("cancel an insert")
        << noIndex << load(abc) << steps({insert, setK("z"), [](RecordSet &s) { s.cancel(); }})
        << true << L{"a", "b", "c"} << "a" << false << 0 << L{"Insert", "Browse"};
    QTest::newRow("filter on: first row shown is current")
        << noIndex << steps({load(abc), moveTo(1)}) << filterOn("G = 'x'")
        << true << L{"a", "c"} << "a" << false << 1 << L{};
    QTest::newRow("filter on that matches nothing")
        << noIndex << load(abc) << filterOn("G = 'none'")
        << true << L{} << "" << true << 1 << L{};
    // The current row is kept by its identity and not by its position: c is at index 1 in the
    // filtered view and at index 2 in the full one.
    QTest::newRow("filter off keeps the current row")
        << noIndex << steps({load(abc), filterOn("G = 'x'"), next})
        << Step([](RecordSet &s) { s.setFiltered(false); })
        << true << L{"a", "b", "c"} << "c" << false << 1 << L{};
    // With no current row to keep, the first row takes its place.
    QTest::newRow("filter off from an empty view")
        << noIndex << steps({load(abc), filterOn("G = 'none'")})
        << Step([](RecordSet &s) { s.setFiltered(false); })
        << true << L{"a", "b", "c"} << "a" << false << 1 << L{};
    QTest::newRow("filter text while off only records it")
        << noIndex << load(abc) << Step([](RecordSet &s) { s.setFilter(QStringLiteral("G = 'x'")); })
        << true << L{"a", "b", "c"} << "a" << false << 0 << L{};
    QTest::newRow("filter text while on applies at once")
        << noIndex << steps({load(abc), filterOn("G = 'x'")})
        << Step([](RecordSet &s) { s.setFilter(QStringLiteral("G = 'y'")); })
        << true << L{"b"} << "b" << false << 1 << L{};
    // The edit is posted before the filter is applied, so b already has G = x and passes. The
    // first row shown still becomes current, although b, the row being edited, is also in view.
    QTest::newRow("switching on posts a pending edit")
        << noIndex << steps({load(abc), next, edit, setG("x")}) << filterOn("G = 'x'")
        << true << L{"a", "b", "c"} << "a" << false << 1 << L{"Browse"};
    // The current row changes from a to c, yet afterScroll stays at 0. A handler that follows the
    // current row is not told of this change.
    QTest::newRow("posted row leaves the filter: next row current")
        << noIndex << steps({load(abc), filterOn("G = 'x'")}) << steps({edit, setG("y"), post})
        << true << L{"c"} << "c" << false << 0 << L{"Edit", "Browse"};
    QTest::newRow("posted last row leaves the filter: previous row current")
        << noIndex << steps({load(abc), filterOn("G = 'x'"), next}) << steps({edit, setG("y"), post})
        << true << L{"a"} << "a" << false << 0 << L{"Edit", "Browse"};
    // The following row moves up and becomes current. Unlike a post that changes the current row,
    // a delete reports a scroll.
    QTest::newRow("delete")
        << noIndex << load(abc) << Step([](RecordSet &s) { s.deleteCurrent(); })
        << true << L{"b", "c"} << "b" << false << 1 << L{};
    QTest::newRow("delete the last row")
        << noIndex << steps({load(abc), moveTo(2)}) << Step([](RecordSet &s) { s.deleteCurrent(); })
        << true << L{"a", "b"} << "b" << false << 1 << L{};
    // The row after a is b, but the filter hides it, so the next row shown becomes current.
    QTest::newRow("delete under a filter")
        << noIndex << steps({load(abc), filterOn("G = 'x'")}) << Step([](RecordSet &s) { s.deleteCurrent(); })
        << true << L{"c"} << "c" << false << 1 << L{};
}

void TestRecordSet::operations()
{
    QFETCH(QStringList, index);
    QFETCH(Step, setup);
    QFETCH(Step, operation);

    RecordSet set(fixtures::keyed(index));
    // Declared after the set, so it is destroyed first and does not outlive the set it points to.
    DataSource source;
    source.setDataSet(&set);
    QStringList states;
    source.onStateChange = [&](DataSource &s) { states.append(stateName(s.state())); };
    int afterScroll = 0;
    set.afterScroll = [&](RecordSet &) { ++afterScroll; };

    setup(set);
    // What the setup reported is thrown away here, so both counts cover the operation alone.
    states.clear();
    afterScroll = 0;
    operation(set);

    QTEST(set.isOpen(), "open");
    QTEST(fixtures::shown(set), "rows");
    QFETCH(QStringList, rows);
    // The count covers the rows shown and not the rows held: a filter that leaves a and c gives 2
    // out of 3.
    QCOMPARE(set.recordCount(), rows.size());
    QCOMPARE(set.isEmpty(), rows.isEmpty());
    // During an insert the current row is the new one, which is not among the rows shown, so it
    // counts as no key. On a closed or empty set the read itself gives an empty string.
    QTEST(set.state() == RecordSet::State::Insert ? QString()
                                                  : set.fieldByName(QStringLiteral("K")).asString(),
          "current");
    QTEST(set.eof(), "eof");
    QTEST(afterScroll, "afterScroll");
    QTEST(states, "states");
}

void TestRecordSet::readsWithoutCurrentRow()
{
    RecordSet set(fixtures::keyed());
    for (int pass = 0; pass < 2; ++pass) { // closed, then open and empty
        for (const char *name : {"K", "V", "T"}) {
            // Fields can be looked up while the set is closed, because the layout is given when
            // the set is built.
            Field f = set.fieldByName(QLatin1String(name));
            QVERIFY(f.isNull());
            QCOMPARE(f.asString(), QString());
            QCOMPARE(f.asFloat(), 0.0);
            QCOMPARE(f.asOleDate(), 0.0);
            // The same missing date reads as 0.0 in OLE days but as an invalid date-time, so 0
            // here must not be taken for a real day.
            QVERIFY(!f.asDateTime().isValid());
            QVERIFY(!f.value().isValid());
            QCOMPARE(f.displayText(), QString());
        }
        set.createDataSet();
    }
}

void TestRecordSet::nullReadsInOwnKind()
{
    RecordSet set(fixtures::keyed());
    Packet packet;
    packet.fields = fixtures::keyed().fields;
    // One empty cell for each of the four fields. This differs from having no row at all, since
    // the count below is 1.
    packet.rows.append({QVariant(), QVariant(), QVariant(), QVariant()});
    set.setData(packet);
    QCOMPARE(set.recordCount(), 1);
    QVERIFY(set.fieldByName(QStringLiteral("K")).isNull());
    QCOMPARE(set.fieldByName(QStringLiteral("K")).asString(), QString(""));
    QCOMPARE(set.fieldByName(QStringLiteral("V")).asFloat(), 0.0);
    QCOMPARE(set.fieldByName(QStringLiteral("T")).asOleDate(), 0.0);
    QVERIFY(!set.fieldByName(QStringLiteral("T")).asDateTime().isValid());
}

// A value written one way and read back every way.
void TestRecordSet::conversions_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QString>("asString");
    QTest::addColumn<QVariant>("asFloat"); // invalid: the read is refused
    QTest::addColumn<QVariant>("value");

    const QDateTime noon(QDate(2024, 3, 15), QTime(12, 0));
    // OLE dates count days from 30 December 1899, with the time of day as the fraction: 15 March
    // 2024 is day 45366 and noon adds 0.5.
    const double noonOle = 45366.5;
    QTest::newRow("text") << "K" << QVariant("abc") << "abc" << QVariant() << QVariant("abc");
    // Text is stored as written and turned into a number only when read as one, so the comma is
    // still there in asString while asFloat gives 12.5.
    QTest::newRow("text holding a comma number") << "K" << QVariant("12,5") << "12,5" << QVariant(12.5) << QVariant("12,5");
    QTest::newRow("text holding a dot number") << "K" << QVariant("12.5") << "12.5" << QVariant(12.5) << QVariant("12.5");
    QTest::newRow("float into text") << "K" << QVariant(3.25) << "3.25" << QVariant(3.25) << QVariant("3.25");
    QTest::newRow("float") << "V" << QVariant(1234.5) << "1234.5" << QVariant(1234.5) << QVariant(1234.5);
    QTest::newRow("integer into float") << "V" << QVariant(7) << "7" << QVariant(7.0) << QVariant(7.0);
    QTest::newRow("comma text into float") << "V" << QVariant("12,5") << "12.5" << QVariant(12.5) << QVariant(12.5);
    // A dot before a decimal comma only groups digits, so 1.234,56 is stored as 1234.56. In a text
    // field, the lone dot of 12.5 above is read as the decimal point.
    QTest::newRow("grouped text into float") << "V" << QVariant("1.234,56") << "1234.56" << QVariant(1234.56) << QVariant(1234.56);
    // Empty text makes the field null instead of being refused as no number. The number read is 0,
    // but value() is an empty variant, which tells it from a stored 0.
    QTest::newRow("empty text clears a float") << "V" << QVariant("") << "" << QVariant(0.0) << QVariant();
    QTest::newRow("date-time") << "T" << QVariant(noon) << "15/03/2024 12:00:00" << QVariant(noonOle) << QVariant(noon);
    // At midnight the text leaves out the time, so a date alone reads back without 00:00:00.
    QTest::newRow("date") << "T" << QVariant(QDate(2024, 3, 15)) << "15/03/2024" << QVariant(45366.0)
                          << QVariant(QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
    QTest::newRow("OLE days into a date") << "T" << QVariant(noonOle) << "15/03/2024 12:00:00" << QVariant(noonOle) << QVariant(noon);
    QTest::newRow("text into a date") << "T" << QVariant("15/03/2024") << "15/03/2024" << QVariant(45366.0)
                                      << QVariant(QDateTime(QDate(2024, 3, 15), QTime(0, 0)));
    QTest::newRow("no date is 0") << "T" << QVariant(QDateTime()) << "" << QVariant(0.0) << QVariant(QDateTime());
    // A null text reads as 0, while text such as abc is refused when read as a number.
    QTest::newRow("null clears") << "K" << QVariant() << "" << QVariant(0.0) << QVariant();
}

void TestRecordSet::conversions()
{
    QFETCH(QString, field);
    QFETCH(QVariant, written);

    // Pins the locale so that numbers and text convert the same way on every machine.
    QLocale::setDefault(QLocale::c());
    RecordSet set(fixtures::keyed());
    set.setData(keyedRows({"a/x/1"}));
    set.edit();
    set.fieldByName(field).setValue(written);
    set.post();

    Field f = set.fieldByName(field);
    QTEST(f.asString(), "asString");
    QFETCH(QVariant, asFloat);
    // An invalid expected number stands for a read that must throw, as for the text abc.
    if (asFloat.isValid())
        QCOMPARE(f.asFloat(), asFloat.toDouble());
    else
        QVERIFY_THROWS_EXCEPTION(Error, f.asFloat());
    QTEST(f.value(), "value");
    // The same value survives a packet round trip.
    RecordSet copy(fixtures::keyed());
    copy.setData(set.data());
    QCOMPARE(copy.fieldByName(field).value(), f.value());
}

void TestRecordSet::refusedWrites_data()
{
    QTest::addColumn<Step>("write");
    QTest::addColumn<QString>("message"); // a part of the error

    QTest::newRow("text longer than the field")
        << Step([](RecordSet &s) { s.fieldByName(QStringLiteral("G")).setAsString(QStringLiteral("12345")); })
        << "field G holds at most 4";
    // As text, 123.456 has 7 characters, and G takes 4. The limit applies to the converted text
    // and not only to text passed in directly.
    QTest::newRow("float as text into a short text field")
        << Step([](RecordSet &s) { s.fieldByName(QStringLiteral("G")).setAsFloat(123.456); })
        << "field G holds at most 4";
    QTest::newRow("no number into a float")
        << Step([](RecordSet &s) { s.fieldByName(QStringLiteral("V")).setAsString(QStringLiteral("12a")); })
        << "not a number for field V";
    // The form is right but February has no 31st day, so the date itself is checked as well as the
    // pattern.
    QTest::newRow("no date into a date-time")
        << Step([](RecordSet &s) { s.fieldByName(QStringLiteral("T")).setAsString(QStringLiteral("31/02/2024")); })
        << "not a date for field T";
    QTest::newRow("a list into a text")
        << Step([](RecordSet &s) { s.fieldByName(QStringLiteral("K")).setValue(QVariantList{1, 2}); })
        << "cannot be stored in field K";
}

// A refused write throws a clear error and leaves the value as it was.
void TestRecordSet::refusedWrites()
{
    QFETCH(Step, write);
    QFETCH(QString, message);

    RecordSet set(fixtures::keyed());
    set.setData(keyedRows({"a/x/1"}));
    const QByteArray before = set.data();
    set.edit();
    try {
        write(set);
        // QFAIL records the failure and returns without throwing, so the catch below does not
        // swallow it.
        QFAIL("the write was accepted");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    // The set is still in Edit after the refused write. Posting and comparing the encoded bytes
    // shows that no cell of the row was touched.
    set.post();
    QCOMPARE(set.data(), before);

    // Outside Edit and Insert every write is refused.
    try {
        set.fieldByName(QStringLiteral("K")).setAsString(QStringLiteral("b"));
        QFAIL("a write in Browse was accepted");
    } catch (const Error &e) {
        QVERIFY(e.message().contains(QStringLiteral("editing or inserting")));
    }
    QCOMPARE(set.fieldByName(QStringLiteral("K")).asString(), QStringLiteral("a"));
}

void TestRecordSet::readOnlySetRefusesChanges()
{
    RecordSet set(fixtures::keyed());
    set.setData(keyedRows({"a/x/1"}));
    // Switched on after the load, so the set has a row that edit and delete could otherwise act
    // on.
    set.setReadOnly(true);
    QVERIFY_THROWS_EXCEPTION(Error, set.edit());
    QVERIFY_THROWS_EXCEPTION(Error, set.insert());
    QVERIFY_THROWS_EXCEPTION(Error, set.deleteCurrent());
    // The refusals come before any change of state, so the set has neither entered Edit or Insert
    // nor lost its row.
    QCOMPARE(set.state(), RecordSet::State::Browse);
    QCOMPARE(set.recordCount(), 1);
    // Navigation and filters still work.
    set.setFilter(QStringLiteral("K = 'a'"));
    set.setFiltered(true);
    QCOMPARE(set.recordCount(), 1);
}

void TestRecordSet::rowReadScopeRedirectsReads()
{
    RecordSet set(fixtures::keyed());
    set.setData(keyedRows({"a/x/1", "b/y/2", "c/x/3"}));
    int afterScroll = 0;
    set.afterScroll = [&](RecordSet &) { ++afterScroll; };
    // Fetched once and used throughout: the field looks up its row at each read, so a scope opened
    // later redirects it too.
    Field k = set.fieldByName(QStringLiteral("K"));
    {
        RowReadScope scope(set, 2);
        QCOMPARE(k.asString(), QStringLiteral("c"));
        {
            RowReadScope inner(set, 1);
            QCOMPARE(k.asString(), QStringLiteral("b"));
        }
        // When the inner scope ends, reads return to row 2, the row of the outer scope, and not to
        // the current row.
        QCOMPARE(k.asString(), QStringLiteral("c"));
        // A row past the end is accepted and reads as null, like a set without a current row.
        RowReadScope outOfRange(set, 7);
        QVERIFY(k.isNull());
    }
    QCOMPARE(k.asString(), QStringLiteral("a"));
    // Only reads were redirected. The current row stayed at 0 and no handler ran, unlike with
    // moveTo.
    QCOMPARE(set.currentRow(), 0);
    QCOMPARE(afterScroll, 0);

    // The row being edited reads as edited, in a scope and in a view.
    set.edit();
    k.setAsString(QStringLiteral("z"));
    RowReadScope scope(set, 0);
    QCOMPARE(k.asString(), QStringLiteral("z"));
    QCOMPARE(set.value(0, 0).toString(), QStringLiteral("z"));
}

void TestRecordSet::dataPostsPendingChangeAndIgnoresFilter()
{
    RecordSet set(fixtures::keyed());
    set.setData(keyedRows({"a/x/1", "b/y/2", "c/x/3"}));
    set.setFilter(QStringLiteral("G = 'x'"));
    set.setFiltered(true);
    set.edit();
    set.fieldByName(QStringLiteral("K")).setAsString(QStringLiteral("z"));
    // data() posts the pending z first, which leaves the set in Browse. The packet holds every
    // row, including b, which the filter hides.
    const QByteArray packet = set.data();
    QCOMPARE(set.state(), RecordSet::State::Browse);

    RecordSet copy(fixtures::keyed());
    copy.setData(packet);
    QCOMPARE(fixtures::shown(copy), (QStringList{"z", "b", "c"}));

    RecordSet closed(fixtures::keyed());
    Packet decoded;
    QString error;
    // A closed set still gives a packet that decodes, with the fields of its layout and no rows.
    QVERIFY(decodePacket(closed.data(), &decoded, &error));
    QCOMPARE(decoded.fields.size(), 4);
    QVERIFY(decoded.rows.isEmpty());
}

void TestRecordSet::afterScrollFailureTravels()
{
    RecordSet set(fixtures::keyed());
    set.afterScroll = [](RecordSet &) { throw Error(QStringLiteral("stop")); };
    // The handler runs after the rows are in place, so its error leaves setData with the load
    // complete.
    QVERIFY_THROWS_EXCEPTION(Error, set.setData(keyedRows({"a/x/1", "b/y/2"})));
    // The load itself stands; only the handler failed.
    QVERIFY(set.isOpen());
    QCOMPARE(set.recordCount(), 2);
    QVERIFY_THROWS_EXCEPTION(Error, set.next());
    // The move to row 1 was made before the handler threw and is not undone.
    QCOMPARE(set.currentRow(), 1);
}

void TestRecordSet::fieldByNameIgnoresCaseAndRefusesUnknown()
{
    RecordSet set(layouts::cdsNotas());
    QCOMPARE(set.fieldByName(QStringLiteral("idmarcado")).index(), 0);
    // An unknown name gives -1 here, while fieldByName below throws, with both the field and the
    // layout named in the message.
    QCOMPARE(set.fieldIndex(QStringLiteral("NOPE")), -1);
    try {
        set.fieldByName(QStringLiteral("NOPE"));
        QFAIL("an unknown field was found");
    } catch (const Error &e) {
        QVERIFY(e.message().contains(QStringLiteral("NOPE")));
        QVERIFY(e.message().contains(QStringLiteral("cdsNotas")));
    }
}

QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
