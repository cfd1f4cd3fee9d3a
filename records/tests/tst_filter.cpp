/*
 * Tests which rows a record set shows under a filter text, and which texts it refuses. Small
 * hand-made rows pin down the grammar and the error messages. Filters on the invoice and item keys
 * take faster paths, through an index and through reuse of a compiled filter, so their answers are
 * compared with those of a slower path: the same condition in a form scanned row by row, or the
 * same text on a new set. Throughout, a text is recorded by setFilter() and takes effect once
 * setFiltered(true) has accepted it.
 */
#include "fixtures.h"

#include "records/codes.h"
#include "records/error.h"
#include "records/layouts.h"
#include "records/recordset.h"

#include <QtTest>

#include <random>

using namespace records;

namespace {

// K is unique per row; the last row holds nulls.
Packet grammarRows()
{
    // Each text gives K, G and V. The first three letters of K differ from each other, the fourth
    // key holds a quote, and "A" differs from "a" in case alone.
    Packet packet = fixtures::keyedRows({"a/x/1", "b/y/2", "c/x/3", "d'q/z/4", "A/x/5"});
    // K, V and T are null in this row but G is not, so conditions on G can still select it.
    packet.rows.append({QVariant(), QStringLiteral("y"), QVariant(), QVariant()});
    return packet;
}

QStringList keysShown(const RecordSet &set)
{
    QStringList keys;
    // Reads by row number and leaves the cursor where it is. Nulls get a mark of their own, as
    // toString() would make them look like an empty key.
    for (int r = 0; r < set.recordCount(); ++r)
        keys.append(set.isNull(r, 0) ? QStringLiteral("<null>") : set.value(r, 0).toString());
    return keys;
}

QString itemKey(RecordSet &set)
{
    // Reads the current row, so it also tells where the cursor stands after a filter is switched
    // on.
    return set.fieldByName(QStringLiteral("CDFILIAL")).asString() + QLatin1Char('|')
        + set.fieldByName(QStringLiteral("NRLANCTONF")).asString() + QLatin1Char('|')
        + set.fieldByName(QStringLiteral("NRSEQITPROD")).asString();
}

// The rows a filter shows, as item keys, without moving the set's cursor.
QStringList itemKeysShown(const RecordSet &set)
{
    QStringList keys;
    // Takes the key from the first three columns by position, so it holds only for layouts that
    // begin with branch, entry and item number.
    for (int r = 0; r < set.recordCount(); ++r)
        keys.append(set.value(r, 0).toString() + QLatin1Char('|') + set.value(r, 1).toString()
                    + QLatin1Char('|') + set.value(r, 2).toString());
    return keys;
}

} // namespace

// Most tests here compare two answers to one question instead of listing the expected rows; the
// grammar and error tables and the short scenarios are the ones with fixed results.
class TestFilter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void grammar_data();
    void grammar();
    void errors_data();
    void errors();
    void keyFilterSelectsCodesHoldingQuotes_data();
    void keyFilterSelectsCodesHoldingQuotes();
    void indexStaysTrueAcrossChanges();
    void indexedRowsKeepTheSetsOrder();
    void keyRowsShownFollowChangesAtOnce();
    void keyFilterTakesNewValues_data();
    void keyFilterTakesNewValues();
    void keyFilterAfterALayoutChange();
};

void TestFilter::grammar_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");

    using L = QStringList;
    const QString null = QStringLiteral("<null>");
    QTest::newRow("equal") << "K = 'a'" << L{"a"};
    QTest::newRow("case-sensitive") << "K = 'A'" << L{"A"};
    QTest::newRow("no partial match") << "K = 'd'" << L{};
    // Inside quotes, two quotes stand for one: 'd''q' is the text d'q. The key filters rely on
    // this rule to carry any code.
    QTest::newRow("doubled quote") << "K = 'd''q'" << L{"d'q"};
    QTest::newRow("null is the empty text") << "K = ''" << L{null};
    // The null key compares as an empty text, which differs from 'a', so the row is shown and not
    // dropped as unknown.
    QTest::newRow("not equal") << "K <> 'a'" << L{"b", "c", "d'q", "A", null};
    // Capitals come before small letters in this order, so "A" is below 'b', and the null key, as
    // an empty text, is below both.
    QTest::newRow("less: code-unit order") << "K < 'b'" << L{"a", "A", null};
    QTest::newRow("greater or equal") << "K >= 'c'" << L{"c", "d'q"};
    QTest::newRow("number greater") << "V > 2" << L{"c", "d'q", "A"};
    // A null number counts as 0 and therefore passes V <= 2.
    QTest::newRow("number at most, null as 0") << "V <= 2" << L{"a", "b", null};
    QTest::newRow("number with exponent") << "V = 3e0" << L{"c"};
    QTest::newRow("negative number") << "V > -1" << L{"a", "b", "c", "d'q", "A", null};
    QTest::newRow("decimal number") << "V < 1.5" << L{"a", null};
    QTest::newRow("date as OLE days") << "T >= 45003" << L{"c", "d'q", "A"};
    QTest::newRow("and") << "G = 'x' AND V > 1" << L{"c", "A"};
    QTest::newRow("or") << "G = 'x' OR G = 'z'" << L{"a", "c", "d'q", "A"};
    // NOT takes in the whole comparison after it, so this reads as NOT (G = 'x').
    QTest::newRow("not") << "NOT G = 'x'" << L{"b", "d'q", null};
    QTest::newRow("not of parentheses") << "NOT (G = 'x' OR G = 'y')" << L{"d'q"};
    QTest::newRow("parentheses") << "(G = 'x' OR G = 'y') AND V >= 3" << L{"c", "A"};
    QTest::newRow("and binds tighter than or") << "K = 'a' OR K = 'b' AND G = 'x'" << L{"a"};
    // Field names and the words and, or, not ignore case, while quoted values do not. Row a passes
    // the first part, as its V is 1, and row b the second.
    QTest::newRow("any letter case") << "g = 'x' and not v > 1 Or k = 'b'" << L{"a", "b"};
    QTest::newRow("blanks and no blanks") << "  K='a'OR(K  =  'c')  " << L{"a", "c"};
    QTest::newRow("empty matches all") << "" << L{"a", "b", "c", "d'q", "A", null};
    QTest::newRow("the same field twice") << "K = 'a' AND K = 'a'" << L{"a"};
    QTest::newRow("key form") << "G = 'x' AND K = 'c'" << L{"c"};
}

void TestFilter::grammar()
{
    QFETCH(QString, filter);
    RecordSet set(fixtures::keyed());
    set.setData(grammarRows());
    // With the filter still off the text is only stored; the next line compiles and applies it.
    set.setFilter(filter);
    set.setFiltered(true);
    QTEST(keysShown(set), "shown");
    // A walk sees the same rows.
    QFETCH(QStringList, shown);
    // The walk moves the cursor through the set, where keysShown() read by row number, so both
    // ways through the rows are covered.
    QCOMPARE(int(fixtures::walk(set).size()), int(shown.size()));
}

void TestFilter::errors_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");

    QTest::newRow("no value") << "K = " << "expected a quoted text or a number";
    QTest::newRow("no operator") << "K 'a'" << "expected a comparison after K";
    QTest::newRow("unknown field") << "NOPE = 'a'" << "unknown field NOPE";
    // The first comparison is valid, so the whole text has to be checked when the filter is
    // switched on, and not as rows happen to reach a condition.
    QTest::newRow("unknown field later") << "K = 'a' AND KX = 'b'" << "unknown field KX";
    QTest::newRow("open quote") << "K = 'a" << "text not closed";
    QTest::newRow("text field with a number") << "K = 1" << "K is a text and cannot be compared with a number";
    QTest::newRow("float field with a text") << "V = '1'" << "V is a float and cannot be compared with a text";
    QTest::newRow("date field with a text") << "T = '01/01/2024'" << "T is a datetime and cannot be compared";
    QTest::newRow("open parenthesis") << "(K = 'a'" << "not closed";
    QTest::newRow("stray parenthesis") << "K = 'a')" << "unexpected \")\"";
    QTest::newRow("dangling and") << "K = 'a' AND" << "expected a field name, found end of text";
    // The first = is taken as the operator, which leaves the second one standing where a value
    // should be.
    QTest::newRow("double equals") << "K == 'a'" << "expected a quoted text or a number";
    QTest::newRow("strange character") << "K = 'a' # 1" << "unexpected character \"#\"";
    QTest::newRow("value first") << "'a' = K" << "expected a field name";
    QTest::newRow("malformed number") << "V = 1.2.3" << "unexpected";
    QTest::newRow("number glued to a name") << "V = 12ab" << "malformed number";
    // Balanced and otherwise valid, so depth alone is the reason for the refusal. The next row
    // does the same with a chain of NOT, which nests without parentheses.
    QTest::newRow("deep parentheses")
        << QString(QStringLiteral("(").repeated(200) + QStringLiteral("K = 'a'") + QStringLiteral(")").repeated(200))
        << "nested too deeply";
    QTest::newRow("deep not") << QString(QStringLiteral("NOT ").repeated(5000) + QStringLiteral("K = 'a'"))
                              << "nested too deeply";
}

// A bad filter is refused with a clear error when switched on, or set while
// on, and the filter is left off with every row shown.
void TestFilter::errors()
{
    QFETCH(QString, filter);
    QFETCH(QString, message);

    RecordSet set(fixtures::keyed());
    set.setData(grammarRows());
    set.setFilter(filter); // recorded only: the filter is off
    try {
        set.setFiltered(true);
        QFAIL("the filter was accepted");
    } catch (const Error &e) {
        // The table holds a part of each message, so the wording around it may change freely.
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    QVERIFY(!set.filtered());
    QCOMPARE(set.recordCount(), 6);

    set.setFilter(QStringLiteral("G = 'x'"));
    set.setFiltered(true);
    // G = 'x' shows a, c and A, so this step puts the cursor on c, the row the test expects to be
    // current after the refusal.
    set.next();
    QCOMPARE(set.recordCount(), 3);
    // While the filter is on, a new text is compiled at once, so setFilter() itself throws.
    QVERIFY_THROWS_EXCEPTION(Error, set.setFilter(filter));
    QVERIFY(!set.filtered());
    QCOMPARE(set.recordCount(), 6);
    // Going back to all six rows keeps the current row: it is still c, though its position among
    // the rows shown has changed.
    QCOMPARE(set.fieldByName(QStringLiteral("K")).asString(), QStringLiteral("c"));

    // On a closed set the check is the same.
    RecordSet closed(fixtures::keyed());
    // This set was given no rows, so the check has to come from the fields alone.
    closed.setFilter(filter);
    QVERIFY_THROWS_EXCEPTION(Error, closed.setFiltered(true));
    QVERIFY(!closed.filtered());
}

void TestFilter::keyFilterSelectsCodesHoldingQuotes_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("entry");

    QTest::newRow("plain") << "0001" << "123";
    QTest::newRow("quote in the branch") << "0'01" << "123";
    QTest::newRow("quote in the entry") << "0001" << "12'3";
    QTest::newRow("quotes only") << "''" << "'";
    // The value must stay one quoted text. If its quotes were not doubled, the part from OR on
    // would become a condition and show other invoices.
    QTest::newRow("an attempt to widen the filter") << "0001" << "1' OR NRLANCTONF <> '";
    QTest::newRow("blank codes") << "" << "";
}

void TestFilter::keyFilterSelectsCodesHoldingQuotes()
{
    QFETCH(QString, branch);
    QFETCH(QString, entry);

    // The first and third rows carry the key asked for. The last two share just the entry or just
    // the branch with it, so a filter that tested one field would show too much.
    const QList<QVariantList> rows{
        fixtures::itemRow(branch, entry, QStringLiteral("1")),
        fixtures::itemRow(QStringLiteral("0001"), QStringLiteral("123"), QStringLiteral("1")),
        fixtures::itemRow(branch, entry, QStringLiteral("2")),
        fixtures::itemRow(QStringLiteral("0002"), entry, QStringLiteral("1")),
        fixtures::itemRow(branch, QStringLiteral("999"), QStringLiteral("1")),
    };
    RecordSet items(layouts::cdsItemProduto());
    // Codes longer than the layout's sizes are still valid filter values.
    Layout wide = layouts::cdsItemProduto();
    // A size of 0 lifts the limit on the text's length; the longest entry in the table needs that.
    for (FieldDef &def : wide.fields)
        def.size = 0;
    items.setLayout(wide);
    items.setData(fixtures::items(rows));

    items.setFilter(invoiceKeyFilter(branch, entry));
    items.setFiltered(true);
    const QString key = branch + QLatin1Char('|') + entry + QLatin1Char('|');
    QStringList expected{key + QLatin1Char('1'), key + QLatin1Char('2')};
    // In the plain case the second row has the same key as the first, so three rows are expected
    // instead of two.
    if (branch == QLatin1String("0001") && entry == QLatin1String("123"))
        expected = QStringList{key + QLatin1Char('1'), key + QLatin1Char('1'), key + QLatin1Char('2')};
    QCOMPARE(itemKeysShown(items), expected);

    items.setFiltered(false);
    items.setFilter(itemKeyFilter(branch, entry, QStringLiteral("2")));
    items.setFiltered(true);
    QCOMPARE(itemKeysShown(items), QStringList{key + QLatin1Char('2')});
    // Switching the filter on has to leave the cursor on a row that is shown, here the single one
    // left.
    QCOMPARE(itemKey(items), key + QLatin1Char('2'));
}

// The key filters are answered from a hash index; after every kind of change
// their answer must equal that of the same condition evaluated row by row.
void TestFilter::indexStaysTrueAcrossChanges()
{
    // The seed is fixed so that a failing step can be reached again by running the test once more.
    std::mt19937 random(20240315);
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const QStringList branches{"0001", "0002", "0'3"};
    const QStringList entries{"1", "2", "3", "4"};

    auto buildRows = [&](int count) {
        QList<QVariantList> rows;
        for (int i = 0; i < count; ++i)
            rows.append(fixtures::itemRow(branches.at(pick(3)), entries.at(pick(4)),
                                          QString::number(i % 7)));
        return rows;
    };

    RecordSet items(layouts::cdsItemProduto());
    items.setData(fixtures::items(buildRows(60)));

    // The first key whose filtered rows differ, or "" when all agree.
    auto mismatch = [&]() -> QString {
        // Runs at every return, also the early ones, so the caller gets the set back with its
        // filter off.
        const auto done = qScopeGuard([&] { items.setFiltered(false); });
        for (const QString &branch : branches) {
            for (const QString &entry : entries) {
                const QString key = invoiceKeyFilter(branch, entry);
                items.setFiltered(false);
                // The double NOT leaves the meaning as it was but takes the text out of the key
                // form, so the index cannot answer it.
                items.setFilter(QStringLiteral("NOT (NOT (") + key + QStringLiteral("))")); // row by row
                items.setFiltered(true);
                const QStringList scanned = itemKeysShown(items);
                items.setFiltered(false);
                items.setFilter(key); // from the index
                items.setFiltered(true);
                if (itemKeysShown(items) != scanned)
                    return QStringLiteral("key %1").arg(key);
                // The item key adds a third field to the invoice key, so the rows it shows must be
                // among those just scanned for the invoice.
                const QString item = itemKeyFilter(branch, entry, QStringLiteral("3"));
                items.setFiltered(false);
                items.setFilter(item);
                items.setFiltered(true);
                for (int r = 0; r < items.recordCount(); ++r) {
                    if (!scanned.contains(itemKeysShown(items).at(r)))
                        return QStringLiteral("item key %1").arg(item);
                }
                // Answered from the invoice key's index, checked row by row:
                // the same rows as a scan, in the same order.
                const QStringList fromIndex = itemKeysShown(items);
                items.setFiltered(false);
                items.setFilter(QStringLiteral("NOT (NOT (") + item + QStringLiteral("))"));
                items.setFiltered(true);
                if (itemKeysShown(items) != fromIndex)
                    return QStringLiteral("item key %1 from the index").arg(item);
            }
        }
        return QString();
    };

    QCOMPARE(mismatch(), QString());
    for (int step = 0; step < 150; ++step) {
        // Half the changes are made under a key filter, half on the whole set.
        if (pick(2) == 0) {
            items.setFilter(invoiceKeyFilter(branches.at(pick(3)), entries.at(pick(4))));
            items.setFiltered(true);
        }
        const int op = pick(10);
        // Of ten draws, 0 to 3 edit, 4 to 6 insert, 7 and 8 delete and 9 replaces all rows. When
        // no row is shown, an edit draw falls through to the insert, and a delete draw to the
        // replacement.
        if (op < 4 && !items.isEmpty()) {
            items.moveTo(pick(items.recordCount()));
            items.edit();
            // Field and value are drawn apart, so an entry number may land in the branch. Such a
            // row leaves all the keys compared here, and the index must no longer list it under
            // its old one.
            items.fieldByName(pick(2) ? QStringLiteral("NRLANCTONF") : QStringLiteral("CDFILIAL"))
                .setAsString(pick(2) ? entries.at(pick(4)) : branches.at(pick(3)));
            // A field outside the key changes in the same edit, so a key change does not always
            // come alone.
            items.fieldByName(QStringLiteral("STATUS")).setAsString(QStringLiteral("V"));
            if (pick(2))
                items.post();
            else
                items.next(); // implicit post
        } else if (op < 7) {
            items.insert();
            items.fieldByName(QStringLiteral("CDFILIAL")).setAsString(branches.at(pick(3)));
            items.fieldByName(QStringLiteral("NRLANCTONF")).setAsString(entries.at(pick(4)));
            items.fieldByName(QStringLiteral("NRSEQITPROD")).setAsString(QString::number(pick(9)));
            items.post();
        } else if (op < 9 && !items.isEmpty()) {
            items.moveTo(pick(items.recordCount()));
            items.deleteCurrent();
        } else {
            items.setFiltered(false);
            // Between 0 and 39 new rows, so an index built for the old rows, or for no rows at
            // all, is tried as well.
            items.setData(fixtures::items(buildRows(pick(40))));
        }
        items.setFiltered(false);
        const QString wrong = mismatch();
        // The step and the draw are in the message because a fault in the index may come from a
        // change made several steps earlier.
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("step %1 (op %2): %3")
                                                 .arg(step).arg(op).arg(wrong)));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestFilter::indexedRowsKeepTheSetsOrder()
{
    RecordSet aux(layouts::cdsItensAux());
    aux.createDataSet();
    // Inserted out of order on purpose: the walk below gives 1, 2, 3, 4, so the index must hand
    // out rows in the set's own order and not in the order they arrived.
    for (const char *sequence : {"3", "1", "4", "2"}) {
        aux.insert();
        aux.fieldByName(QStringLiteral("CDFILIAL")).setAsString(QStringLiteral("0001"));
        aux.fieldByName(QStringLiteral("NRLANCTONF")).setAsString(QStringLiteral("9"));
        aux.fieldByName(QStringLiteral("NRSEQITPROD")).setAsString(QLatin1String(sequence));
        aux.post();
    }
    aux.setFilter(invoiceKeyFilter(QStringLiteral("0001"), QStringLiteral("9")));
    aux.setFiltered(true);
    QCOMPARE(fixtures::walk(aux, QStringLiteral("NRSEQITPROD")), (QStringList{"1", "2", "3", "4"}));
    // A row inserted while the index exists lands in its place too.
    aux.insert();
    aux.fieldByName(QStringLiteral("CDFILIAL")).setAsString(QStringLiteral("0001"));
    aux.fieldByName(QStringLiteral("NRLANCTONF")).setAsString(QStringLiteral("9"));
    // The numbers are texts and sort as such, so "25" belongs after "2" and before "3".
    aux.fieldByName(QStringLiteral("NRSEQITPROD")).setAsString(QStringLiteral("25"));
    aux.post();
    QCOMPARE(fixtures::walk(aux, QStringLiteral("NRSEQITPROD")), (QStringList{"1", "2", "25", "3", "4"}));
}

namespace {

// Items under awkward codes: quotes, doubled quotes, blanks, non-ASCII.
QList<QVariantList> awkwardItems()
{
    const QStringList branches{"0001", "0'1", "''", "", QStringLiteral("ção"), "0002"};
    const QStringList entries{"1", "x''y", "1' OR NRLANCTONF <> '", "'", "AND"};
    QList<QVariantList> rows;
    int sequence = 0;
    for (const QString &branch : branches) {
        for (const QString &entry : entries)
            rows.append(fixtures::itemRow(branch, entry, QString::number(++sequence % 3)));
    }
    return rows;
}

// The item fields with their length limits lifted, so the long and quoted codes above can be
// stored.
Layout wideItems()
{
    Layout wide = layouts::cdsItemProduto();
    for (FieldDef &def : wide.fields)
        def.size = 0;
    return wide;
}

// The rows `filter` shows on a set of its own, compiled from nothing; or
// the error it gives.
QStringList freshAnswer(const QString &filter)
{
    // A new set for every call, so no filter compiled earlier can affect the answer that the
    // others are measured against.
    RecordSet fresh(wideItems());
    fresh.setData(fixtures::items(awkwardItems()));
    fresh.setFilter(filter);
    try {
        fresh.setFiltered(true);
    } catch (const Error &e) {
        // A refusal is an answer too: with the mark in front, it can be compared with a list of
        // rows, and two refusals must agree word for word.
        return {QStringLiteral("error: ") + e.message()};
    }
    return itemKeysShown(fresh);
}

} // namespace

// A key filter of the shape compiled last (or the one before) takes the new
// values without being parsed again: in every sequence of texts, each must
// show exactly the rows, or give exactly the error, that the same text gives
// on a set that never saw the others.
void TestFilter::keyFilterTakesNewValues_data()
{
    QTest::addColumn<QStringList>("filters");

    const auto inv = [](const QString &b, const QString &e) { return invoiceKeyFilter(b, e); };
    const auto item = [](const QString &b, const QString &e, const QString &s) {
        return itemKeyFilter(b, e, s);
    };
    // The first key returns at the end, to show that the values in between did not stay behind.
    QTest::newRow("new values")
        << QStringList{inv("0001", "1"), inv("0002", "AND"), inv("0001", "x''y"), inv("0001", "1")};
    // A quote inside a value is doubled in the text, so the values have to be undoubled before
    // they are compared: the branch '' is written with four quotes inside its own pair.
    QTest::newRow("quotes in the values")
        << QStringList{inv("0001", "1"), inv("0'1", "'"), inv("''", "x''y"), inv("0'1", "1' OR NRLANCTONF <> '"),
                       inv("", "'"), inv("''", "")};
    QTest::newRow("non-ASCII and blank values")
        << QStringList{inv("0001", "1"), inv(QStringLiteral("ção"), "AND"), inv("", ""), inv(QStringLiteral("ção"), "x''y")};
    // The third text carries OR and an = inside the branch value. It is one code that no row has,
    // so nothing may be shown.
    QTest::newRow("values naming no row")
        << QStringList{inv("0001", "1"), inv("9", "9"), inv("0001' OR '1' = '1", "1"), inv("0001", "1")};
    // Two shapes take turns, so the one needed next is often the one before last.
    QTest::newRow("invoice and item keys in turn")
        << QStringList{inv("0001", "1"), item("0001", "1", "1"), inv("0002", "AND"), item("0002", "AND", "2"),
                       inv("0'1", "'"), item("0'1", "'", "0"), item("''", "x''y", "1")};
    // Same meaning, other spelling: spaces, letter case or the order of the fields differ. Such a
    // text may be parsed anew, but its values must not end up with the wrong field.
    QTest::newRow("the same fields written otherwise")
        << QStringList{inv("0001", "1"), "CDFILIAL='0002' AND NRLANCTONF = 'AND'",
                       "NRLANCTONF = '1' AND CDFILIAL = '0001'", "cdfilial = '0001' AND NRLANCTONF = '1'",
                       "CDFILIAL = '0002'  AND NRLANCTONF = '1'", "CDFILIAL = '0002' and NRLANCTONF = '1'",
                       inv("0002", "1")};
    // These begin like the key form and then go on, stop early or use another operator. Taking
    // them for the known shape would drop a condition or add one.
    QTest::newRow("more, fewer or other comparisons")
        << QStringList{inv("0001", "1"), "CDFILIAL = '0002'", inv("0001", "1") + " AND CDFILIAL = '0001'",
                       inv("0001", "1") + " OR CDFILIAL = '0002'", "CDFILIAL = '0002' AND NRLANCTONF <> '1'",
                       inv("0001", "1") + " ", inv("0001", "x''y")};
    // In 1'' the two quotes make one quote inside the text, which is then never closed. The valid
    // key at the end shows that the refusals did no lasting damage.
    QTest::newRow("texts that are no filter")
        << QStringList{inv("0001", "1"), "CDFILIAL = '0001' AND NRLANCTONF = '1", "CDFILIAL = '0001' AND NRLANCTONF = ",
                       "CDFILIAL = '0001' AND NRLANCTONF = '1''", "CDFILIAL = '0001' AND NOPE = '1'",
                       "CDFILIAL = '0001' AND QTITEMPROD = '1'", inv("0002", "1")};
}

void TestFilter::keyFilterTakesNewValues()
{
    QFETCH(QStringList, filters);

    // As the set is switched by a list it follows (off, text, on), and with
    // the text changed while the filter stays on.
    for (const bool stayOn : {false, true}) {
        RecordSet items(wideItems());
        items.setData(fixtures::items(awkwardItems()));
        for (const QString &filter : filters) {
            QStringList answer;
            try {
                // A refused text leaves the filter off, so in this mode the next one has to be
                // switched on again by the branch below.
                if (stayOn && items.filtered()) {
                    items.setFilter(filter);
                } else {
                    items.setFiltered(false);
                    items.setFilter(filter);
                    items.setFiltered(true);
                }
                answer = itemKeysShown(items);
            } catch (const Error &e) {
                answer = {QStringLiteral("error: ") + e.message()};
            }
            QVERIFY2(answer == freshAnswer(filter),
                     qPrintable(QStringLiteral("%1 (%2): %3 instead of %4")
                                    .arg(filter, stayOn ? QStringLiteral("set while on") : QStringLiteral("switched"),
                                         answer.join(u','), freshAnswer(filter).join(u','))));
        }
    }
}

// A filter compiled for one layout is never taken for another: after the
// fields change, the same kind of text is read against the new fields.
void TestFilter::keyFilterAfterALayoutChange()
{
    RecordSet items(wideItems());
    items.setData(fixtures::items(awkwardItems()));
    items.setFilter(invoiceKeyFilter(QStringLiteral("0001"), QStringLiteral("1")));
    items.setFiltered(true);
    // Each key occurs once in these rows, so the right answer is a single row.
    QCOMPARE(items.recordCount(), 1);

    // CDFILIAL renamed: the next invoice key names a field the set lacks.
    Layout renamed = wideItems();
    renamed.fields[0].name = QStringLiteral("CDFILIA2");
    items.close();
    items.setFiltered(false);
    items.setLayout(renamed);
    items.setFilter(invoiceKeyFilter(QStringLiteral("0002"), QStringLiteral("1")));
    // Had the filter compiled above been reused with new values, it would have gone on comparing
    // the first column and thrown nothing.
    QVERIFY_THROWS_EXCEPTION(Error, items.setFiltered(true));
    QVERIFY(!items.filtered());

    // The key fields moved: the values are compared with the fields of
    // those names, wherever they now are.
    Layout moved = wideItems();
    // The entry now comes first and the branch second. The packet's fields and the first two cells
    // of each row are swapped below to match, or the codes would be loaded under the wrong names.
    std::swap(moved.fields[0], moved.fields[1]);
    items.setLayout(moved);
    Packet rows = fixtures::items(awkwardItems());
    rows.fields = moved.fields;
    for (QVariantList &row : rows.rows)
        std::swap(row[0], row[1]);
    items.setData(rows);
    items.setFilter(invoiceKeyFilter(QStringLiteral("0002"), QStringLiteral("AND")));
    items.setFiltered(true);
    QCOMPARE(items.recordCount(), 1);
    // Read by name: with the values bound to the old positions, the filter would look for 0002
    // among the entries and find no row.
    QCOMPARE(items.fieldByName(QStringLiteral("CDFILIAL")).asString(), QStringLiteral("0002"));
    QCOMPARE(items.fieldByName(QStringLiteral("NRLANCTONF")).asString(), QStringLiteral("AND"));

    // CDFILIAL made a number: a quoted value is refused, as the parser does.
    Layout numeric = moved;
    // After the swap, index 1 is the branch field.
    numeric.fields[1].kind = FieldKind::Float;
    numeric.fields[1].size = 0;
    items.close();
    items.setLayout(numeric);
    // The filter was on before the set was closed and given this layout, and nothing here switched
    // it off by hand, so those steps must have done it.
    QVERIFY(!items.filtered());
    items.setFilter(invoiceKeyFilter(QStringLiteral("0001"), QStringLiteral("1")));
    try {
        items.setFiltered(true);
        QFAIL("a text compared with a number field was accepted");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(QLatin1String("CDFILIAL is a float")), qPrintable(e.message()));
    }
}

// The rows a key filter shows come from its index; a change made while it
// is on must show at once, and leave the index true for the next switch.
void TestFilter::keyRowsShownFollowChangesAtOnce()
{
    RecordSet items(layouts::cdsItemProduto());
    // Two rows match the key used below; the other two differ from it in the branch or in the
    // entry.
    items.setData(fixtures::items({fixtures::itemRow("0001", "1", "0001"), fixtures::itemRow("0002", "1", "0001"),
                                   fixtures::itemRow("0001", "1", "0002"), fixtures::itemRow("0001", "2", "0001")}));
    items.setFilter(invoiceKeyFilter(QStringLiteral("0001"), QStringLiteral("1")));
    items.setFiltered(true);
    QCOMPARE(itemKeysShown(items), (QStringList{"0001|1|0001", "0001|1|0002"}));

    items.insert();
    items.fieldByName(QStringLiteral("CDFILIAL")).setAsString(QStringLiteral("0001"));
    items.fieldByName(QStringLiteral("NRLANCTONF")).setAsString(QStringLiteral("1"));
    items.fieldByName(QStringLiteral("NRSEQITPROD")).setAsString(QStringLiteral("0003"));
    items.post();
    // The new row matches the filter, so it appears as soon as it is posted, without the filter
    // being switched again.
    QCOMPARE(itemKeysShown(items), (QStringList{"0001|1|0001", "0001|1|0002", "0001|1|0003"}));

    items.first();
    items.edit();
    items.fieldByName(QStringLiteral("NRLANCTONF")).setAsString(QStringLiteral("2")); // leaves the key
    items.post();
    // The edited row now belongs to entry 2, so it leaves the view at the post, though it stays in
    // the set.
    QCOMPARE(itemKeysShown(items), (QStringList{"0001|1|0002", "0001|1|0003"}));
    items.last();
    // Deletes 0003, the last of the two rows still shown.
    items.deleteCurrent();
    QCOMPARE(itemKeysShown(items), QStringList{"0001|1|0002"});

    items.setFilter(invoiceKeyFilter(QStringLiteral("0001"), QStringLiteral("2")));
    // The index for entry 2 must hold the edited row beside the one loaded with it. Both have item
    // number 0001, hence the same key twice.
    QCOMPARE(itemKeysShown(items), (QStringList{"0001|2|0001", "0001|2|0001"}));
    items.setFilter(invoiceKeyFilter(QStringLiteral("0001"), QStringLiteral("1")));
    QCOMPARE(itemKeysShown(items), QStringList{"0001|1|0002"});
    items.setFiltered(false);
    // Four rows loaded, one inserted and one deleted; the edit moved a row between keys without
    // changing the count.
    QCOMPARE(items.recordCount(), 4);
}

QTEST_GUILESS_MAIN(TestFilter)
#include "tst_filter.moc"
