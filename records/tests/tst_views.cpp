/*
 * Checks what reaches the views when a record set changes: the notifications a DataSource passes
 * on, and what a RecordSetModel on top of it then shows. A test binds a set to a source, and
 * mostly a model to that source, drives the set and compares the recorded event names, signal
 * counts or cell values. Order matters in the expected lists, because a view repaints rows before
 * it places its cursor and reacts to the state. Suspension through disableControls() and
 * enableControls() is tested at both levels, as are a set that dies before its source and a layout
 * replaced under a living model.
 */
#include "fixtures.h"

#include "records/codes.h"
#include "records/datasource.h"
#include "records/error.h"
#include "records/recordset.h"
#include "records/recordsetmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace records;
using fixtures::keyedRows;

using Step = std::function<void(RecordSet &)>;
// Qt Test keeps table cells as QVariant values, so the std::function type needs a metatype before
// it can be a column.
Q_DECLARE_METATYPE(Step)

class TestViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the two slots by name: whatASourceHears() runs once for each row that the
    // _data slot adds.
    void whatASourceHears_data();
    void whatASourceHears();
    void nestedSuspensions();
    void suspensionWithoutStateChange();
    void stateChangeFailureTravels();
    void modelShowsRowsAndColumns();
    void modelFollowsCurrentRowBothWays();
    void modelResetsOnceAfterSuspension();
    void modelOutlivesItsSet();
    void modelFindsItsFieldsInAReplacedLayout();
};

// Each row gives a set-up step, whose events are thrown away, the operation under test and the
// exact events it must cause. A number after the colon is a row index, and -1 means there is no
// current row.
void TestViews::whatASourceHears_data()
{
    QTest::addColumn<Step>("setup");
    QTest::addColumn<Step>("operation");
    QTest::addColumn<QStringList>("heard");

    const Step closed = [](RecordSet &) {};
    // Leaves three rows in Browse with row 0 current, which is where the index in each expected
    // list starts from.
    const Step loaded = [](RecordSet &s) { s.setData(keyedRows({"a/x/1", "b/y/2", "c/x/3"})); };
    using L = QStringList;

    // The state comes last, so a listener that reacts to it already finds the rows and the current
    // row in place.
    QTest::newRow("load") << closed << loaded << L{"refresh", "current:0", "state"};
    QTest::newRow("close") << loaded << Step([](RecordSet &s) { s.close(); })
                           << L{"refresh", "current:-1", "state"};
    QTest::newRow("create empty") << closed << Step([](RecordSet &s) { s.createDataSet(); })
                                  << L{"refresh", "current:-1", "state"};
    // Unlike close, emptying leaves the set open in the same state, so no "state" follows.
    QTest::newRow("empty") << loaded << Step([](RecordSet &s) { s.emptyDataSet(); })
                           << L{"refresh", "current:-1"};
    QTest::newRow("next") << loaded << Step([](RecordSet &s) { s.next(); }) << L{"current:1"};
    // The row does not change, yet first() still reports it; the event follows the call and not an
    // actual move.
    QTest::newRow("first at the first row") << loaded << Step([](RecordSet &s) { s.first(); })
                                            << L{"current:0"};
    QTest::newRow("edit") << loaded << Step([](RecordSet &s) { s.edit(); }) << L{"state"};
    // next() gives "current:1", edit() the first "state", and post() repaints row 1 before it
    // reports the return to Browse. Assigning the field sends nothing of its own.
    QTest::newRow("edit and post")
        << loaded << Step([](RecordSet &s) {
               s.next();
               s.edit();
               s.fieldByName(QStringLiteral("G")).setAsString(QStringLiteral("z"));
               s.post();
           })
        << L{"current:1", "state", "row:1", "state"};
    // The row is repainted on cancel too, since a view may already be showing the edited values
    // that are now dropped.
    QTest::newRow("cancel") << loaded << Step([](RecordSet &s) {
        s.edit();
        s.cancel();
    }) << L{"state", "row:0", "state"};
    // insert() reports just the state. The refresh waits for post(), when the new record takes its
    // place after a, b and c, at index 3.
    QTest::newRow("insert and post")
        << loaded << Step([](RecordSet &s) {
               s.insert();
               s.fieldByName(QStringLiteral("K")).setAsString(QStringLiteral("d"));
               s.post();
           })
        << L{"state", "refresh", "current:3", "state"};
    // The record after the deleted one moves up into index 0, so the current row keeps its number
    // but shows another record.
    QTest::newRow("delete") << loaded << Step([](RecordSet &s) { s.deleteCurrent(); })
                            << L{"refresh", "current:0"};
    // Setting the filter text sends nothing while filtering is off; the single refresh belongs to
    // setFiltered(true). Only b/y/2 passes, so it becomes row 0.
    QTest::newRow("filter on") << loaded << Step([](RecordSet &s) {
        s.setFilter(QStringLiteral("G = 'y'"));
        s.setFiltered(true);
    }) << L{"refresh", "current:0"};
    // A mask alters how values are displayed and not the rows or the cursor, hence a refresh
    // alone.
    QTest::newRow("edit mask") << loaded << Step([](RecordSet &s) {
        s.fieldByName(QStringLiteral("K")).setEditMask(QStringLiteral(">A"));
    }) << L{"refresh"};
}

void TestViews::whatASourceHears()
{
    QFETCH(Step, setup);
    QFETCH(Step, operation);

    RecordSet set(fixtures::keyed());
    DataSource source;
    source.setDataSet(&set);
    fixtures::Listener listener(source);
    setup(set);
    // Drops what the set-up caused, so the comparison below sees the operation's events only.
    listener.take();
    operation(set);
    QTEST(listener.take(), "heard");
}

// While suspended a source hears nothing but the start of the suspension,
// however deep the nesting; the set's own afterScroll still runs. The last
// resume sends its end, one refresh, the current row and, since the state
// changed meanwhile, one state change.
void TestViews::nestedSuspensions()
{
    RecordSet set(fixtures::keyed());
    DataSource source;
    source.setDataSet(&set);
    fixtures::Listener listener(source);
    int stateChanges = 0;
    // The callback is counted apart from the listener, to show that suspension holds it back as
    // well.
    source.onStateChange = [&](DataSource &) { ++stateChanges; };
    int afterScroll = 0;
    set.afterScroll = [&](RecordSet &) { ++afterScroll; };

    set.enableControls(); // resuming an unsuspended set does nothing
    QVERIFY(!set.controlsDisabled());
    QVERIFY(listener.take().isEmpty());

    set.disableControls();
    set.disableControls();
    QVERIFY(set.controlsDisabled());
    QCOMPARE(listener.take(), QStringList{"suspended"}); // once, for the outer level
    set.setData(keyedRows({"a/x/1", "b/y/2", "c/x/3"}));
    // No post() is called: the loop relies on next() to finish the pending edit before it moves
    // on.
    for (set.first(); !set.eof(); set.next()) {
        set.edit();
        set.fieldByName(QStringLiteral("G")).setAsString(QStringLiteral("s"));
    }
    set.setFilter(QStringLiteral("K = 'b'"));
    set.setFiltered(true);
    // One for the load, four for the loop (first() and three next() calls, the last of which
    // reaches the end) and one for switching the filter on.
    QCOMPARE(afterScroll, 1 + 4 + 1);
    // Undoes the inner level only, so nothing may be sent yet.
    set.enableControls();
    QVERIFY(set.controlsDisabled());
    QVERIFY(listener.take().isEmpty());
    QCOMPARE(stateChanges, 0);

    set.enableControls();
    QVERIFY(!set.controlsDisabled());
    QCOMPARE(listener.take(), (QStringList{"resumed", "refresh", "current:0", "state"}));
    QCOMPARE(stateChanges, 1);

    set.enableControls();
    QVERIFY(listener.take().isEmpty());
    QCOMPARE(stateChanges, 1);
}

// The set is in Browse before and after the suspension, so resuming sends a refresh and the row
// but no state. With two sources on one set, the first gets its whole sequence before the second
// gets any.
void TestViews::suspensionWithoutStateChange()
{
    RecordSet set(fixtures::keyed());
    set.setData(keyedRows({"a/x/1", "b/y/2"}));
    DataSource first;
    DataSource second;
    first.setDataSet(&set);
    second.setDataSet(&set);
    QStringList heard;
    QObject::connect(&first, &DataSource::refreshed, [&] { heard.append("first:refresh"); });
    QObject::connect(&first, &DataSource::currentRowChanged, [&](int r) { heard.append(QStringLiteral("first:current:%1").arg(r)); });
    QObject::connect(&second, &DataSource::refreshed, [&] { heard.append("second:refresh"); });
    QObject::connect(&second, &DataSource::currentRowChanged, [&](int r) { heard.append(QStringLiteral("second:current:%1").arg(r)); });
    QObject::connect(&first, &DataSource::stateChanged, [&] { heard.append("first:state"); });

    set.disableControls();
    set.next();
    set.enableControls();
    QCOMPARE(heard, (QStringList{"first:refresh", "first:current:1", "second:refresh", "second:current:1"}));
}

// An exception thrown in onStateChange reaches the caller of edit(). The set has already entered
// Edit by then and is not rolled back, so the caller has to cancel; that works here because the
// handler refuses Edit only.
void TestViews::stateChangeFailureTravels()
{
    RecordSet set(fixtures::keyed());
    set.setData(keyedRows({"a/x/1"}));
    DataSource source;
    source.setDataSet(&set);
    source.onStateChange = [](DataSource &s) {
        if (s.state() == RecordSet::State::Edit)
            throw Error(QStringLiteral("refused"));
    };
    QVERIFY_THROWS_EXCEPTION(Error, set.edit());
    QCOMPARE(set.state(), RecordSet::State::Edit);
    set.cancel();
    QCOMPARE(set.state(), RecordSet::State::Browse);
}

void TestViews::modelShowsRowsAndColumns()
{
    // The expected "1.234,500" depends on this locale, with a point between thousands and a
    // decimal comma. The default is process-wide, so the end of the test puts the C locale back.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    RecordSet set(layouts::cdsItemProduto());
    DataSource source;
    source.setDataSet(&set);
    RecordSetModel model(&source);
    // Checks the model's own consistency whenever it signals a change, and reports a breach as a
    // test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Columns are chosen before there are rows, and a name the layout lacks still takes a column:
    // its header shows the name and its cells stay invalid.
    model.setColumnFields({"NRSEQITPROD", "CDARVPROD", "QTITEMPROD", "STATUS", "NOSUCHFIELD"});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 5);

    set.fieldByName(QStringLiteral("CDARVPROD")).setEditMask(QStringLiteral("99.99.999"));
    QList<QVariantList> rows{fixtures::itemRow("0001", "1", "1"), fixtures::itemRow("0001", "1", "2"),
                             fixtures::itemRow("0001", "2", "1")};
    // Positions 6 and 14 of an item row are QTITEMPROD and STATUS, read back below through model
    // columns 2 and 3.
    rows[1][6] = 1234.5;
    rows[1][14] = QStringLiteral("V");
    set.setData(fixtures::items(rows));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnOfField(QStringLiteral("qtitemprod")), 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("CDARVPROD"));
    QCOMPARE(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("NOSUCHFIELD"));

    // The display role applies the mask, turning 0102003 into 01.02.003, while the edit role
    // returns the bare text.
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("01.02.003"));
    QCOMPARE(model.data(model.index(1, 1), Qt::EditRole).toString(), QStringLiteral("0102003"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("1.234,500"));
    QCOMPARE(model.data(model.index(1, 2), Qt::EditRole).toDouble(), 1234.5);
    QCOMPARE(model.data(model.index(1, 3)).toString(), QStringLiteral("V"));
    QVERIFY(!model.data(model.index(0, 3)).isValid()); // null status
    QVERIFY(!model.data(model.index(0, 4)).isValid());
    QCOMPARE(model.data(model.index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(model.data(model.index(0, 3), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignHCenter | Qt::AlignVCenter);
    QCOMPARE(model.data(model.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignLeft | Qt::AlignVCenter);

    // Rows shown only; an edit repaints its row.
    set.setFilter(invoiceKeyFilter(QStringLiteral("0001"), QStringLiteral("1")));
    // Two of the three rows belong to invoice 1, so model row 1 is again the one holding "V".
    set.setFiltered(true);
    QCOMPARE(model.rowCount(), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    set.next();
    set.edit();
    set.fieldByName(QStringLiteral("STATUS")).setAsString(QStringLiteral("O"));
    QCOMPARE(model.data(model.index(1, 3)).toString(), QStringLiteral("O")); // the edit shows at once
    set.post();
    // One signal for the whole edit, although the new value could be read before the post.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    QLocale::setDefault(QLocale::c());
}

// The callback and the spy are attached after the load, so the counts start at zero with row 0
// current.
void TestViews::modelFollowsCurrentRowBothWays()
{
    RecordSet set(fixtures::keyed());
    DataSource source;
    source.setDataSet(&set);
    RecordSetModel model(&source);
    model.setColumnFields({"K"});
    set.setData(keyedRows({"a/x/1", "b/y/2", "c/x/3"}));
    int afterScroll = 0;
    set.afterScroll = [&](RecordSet &) { ++afterScroll; };
    QSignalSpy current(&model, &RecordSetModel::currentRowChanged);

    model.setCurrentRow(2); // the grid moves the set
    QCOMPARE(set.currentRow(), 2);
    QCOMPARE(afterScroll, 1);
    model.setCurrentRow(2); // no move, no event
    QCOMPARE(afterScroll, 1);
    // An index past the three rows is ignored and leaves the set on row 2.
    model.setCurrentRow(9);
    QCOMPARE(set.currentRow(), 2);

    set.first(); // the set moves the grid
    QCOMPARE(model.currentRow(), 0);
    // One for the move to 2 and one for the return to 0; the repeated and the out-of-range calls
    // added none.
    QCOMPARE(current.size(), 2);
    QCOMPARE(current.last().at(0).toInt(), 0);

    set.disableControls(); // suspended: the grid does not follow
    set.last();
    QCOMPARE(current.size(), 2);
    set.enableControls();
    QCOMPARE(current.last().at(0).toInt(), 2);
}

// Fifty items are spread over five invoices by i % 5, ten each. Filtering and editing them invoice
// by invoice under one outer suspension must cost the model a single reset and no row repaints.
void TestViews::modelResetsOnceAfterSuspension()
{
    RecordSet items(layouts::cdsItemProduto());
    DataSource source;
    source.setDataSet(&items);
    RecordSetModel model(&source);
    model.setColumnFields({"NRSEQITPROD", "STATUS"});
    QList<QVariantList> rows;
    for (int i = 0; i < 50; ++i)
        rows.append(fixtures::itemRow("0001", QString::number(i % 5), QString::number(i)));
    items.setData(fixtures::items(rows));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    items.disableControls();
    for (int invoice = 0; invoice < 5; ++invoice) {
        items.disableControls(); // the after-scroll rule's own suspension, nested
        items.setFiltered(false);
        items.setFilter(invoiceKeyFilter(QStringLiteral("0001"), QString::number(invoice)));
        items.setFiltered(true);
        // Ends the inner level alone; the outer one still keeps the model from resetting.
        items.enableControls();
        for (items.first(); !items.eof(); items.next()) {
            items.edit();
            items.fieldByName(QStringLiteral("STATUS")).setAsString(QStringLiteral("O"));
        }
    }
    QCOMPARE(model.rowCount(), 50); // unchanged while suspended
    QVERIFY(!model.data(model.index(20, 0)).isValid()); // the set shows 10 now: no stale read
    QCOMPARE(resets.size(), 0);
    items.enableControls();
    QCOMPARE(resets.size(), 1);
    QCOMPARE(changed.size(), 0);
    // The last filter stays on, so the ten items of invoice 4 remain, each with its edited status.
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.data(model.index(9, 1)).toString(), QStringLiteral("O"));
}

// The source and model are declared outside the block, so the set is destroyed first. The source
// must then drop its pointer and report Inactive, and the model must fall back to no rows.
void TestViews::modelOutlivesItsSet()
{
    DataSource source;
    RecordSetModel model(&source);
    model.setColumnFields({"K"});
    {
        RecordSet set(fixtures::keyed());
        source.setDataSet(&set);
        set.setData(keyedRows({"a/x/1"}));
        QCOMPARE(model.rowCount(), 1);
    }
    QVERIFY(!source.dataSet());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.data(model.index(0, 0)).isValid());
    QCOMPARE(source.state(), RecordSet::State::Inactive);
}

// K moves from position 0 to 1, g from 1 to 0, and GONE appears at 4; the original layout then
// returns. The model's columns are set once and must follow the names each time.
void TestViews::modelFindsItsFieldsInAReplacedLayout()
{
    // The model looks where it found a name last before looking it up: a
    // layout with the fields elsewhere, or under another case, must not
    // fool it.
    RecordSet set(fixtures::keyed());
    DataSource source;
    source.setDataSet(&set);
    RecordSetModel model(&source);
    model.setColumnFields({"K", "g", "GONE"});
    set.setData(keyedRows({"a/x/1"}));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("a"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("x"));

    Layout swapped = fixtures::keyed();
    std::swap(swapped.fields[0], swapped.fields[1]);
    swapped.fields[0].name = QStringLiteral("g");
    // A copy of K under a new name gives the column that had no field until now something to show.
    swapped.fields.append(swapped.fields.at(1));
    swapped.fields.last().name = QStringLiteral("GONE");
    set.close();
    set.setLayout(swapped);
    Packet packet;
    packet.fields = swapped.fields;
    packet.rows.append({QStringLiteral("y"), QStringLiteral("b"), 2.0, 45002.0, QStringLiteral("c")});
    set.setData(packet);
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("b"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("y"));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("c"));

    set.close();
    set.setLayout(fixtures::keyed());
    set.setData(keyedRows({"d/z/3"}));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("d"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("z"));
    // The field found at position 4 is gone again with the four-field layout, so its column must
    // turn invalid.
    QVERIFY(!model.data(model.index(0, 2)).isValid());
}

// No window or widget is created, so a core application is enough to run the models.
QTEST_GUILESS_MAIN(TestViews)
#include "tst_views.moc"
