// Field::assignFrom writes what the read-and-write pair of the target's
// kind would write, and Field::sameText answers what comparing the two
// texts would, whatever the kinds and nulls.

#include "fixtures.h"

#include "records/error.h"
#include "records/rowcopy.h"

#include <QTest>

#include <functional>

namespace {

// The layout both sides of a copy start from. T holds up to 20 characters and S up to 3, so a text
// of four fits one and is refused by the other.
records::Layout layout()
{
    using records::FieldDef;
    using records::FieldKind;
    auto field = [](const char *name, FieldKind kind, int size = 0) {
        FieldDef f;
        f.name = QString::fromLatin1(name);
        f.kind = kind;
        f.size = size;
        return f;
    };
    records::Layout l;
    l.name = QStringLiteral("cdsCopia");
    l.fields = {field("T", FieldKind::Text, 20), field("S", FieldKind::Text, 3),
                field("F", FieldKind::Float), field("D", FieldKind::DateTime)};
    return l;
}

// One source row: text, float and date cells (null for an invalid value).
void fill(records::RecordSet &set, const QVariant &text, const QVariant &number, const QVariant &date)
{
    // Leaves one posted row as the current one. S is not written here; a test that needs it edits
    // the row afterwards.
    set.createDataSet();
    set.insert();
    set.fieldByName(QStringLiteral("T")).setValue(text);
    set.fieldByName(QStringLiteral("F")).setValue(number);
    set.fieldByName(QStringLiteral("D")).setValue(date);
    set.post();
}

// layout()'s names in another order, other kinds and sizes: D a text, T a
// text of at most 3 characters.
records::Layout otherLayout()
{
    records::Layout l = layout();
    l.name = QStringLiteral("cdsOutra");
    // The order becomes D, S, F, T, so index 0 below is D and index 3 is T. A copy that paired
    // fields by position instead of by name would give another row.
    std::swap(l.fields[0], l.fields[3]);
    l.fields[0].kind = records::FieldKind::Text;
    l.fields[0].size = 20;
    l.fields[3].size = 3;
    return l;
}

// The target's row after a copy, or where the copy stopped and why.
QString outcome(records::RecordSet &target, const std::function<void()> &copy)
{
    QString refused;
    try {
        copy();
    } catch (const records::Error &e) {
        // The message is part of the result, so two copies agree only if they were refused for the
        // same reason.
        refused = e.message();
    }
    // The row is posted even after a refusal, which makes the fields written before it part of the
    // comparison. A target that was never put into insert has nothing to post.
    if (target.state() == records::RecordSet::State::Insert)
        target.post();
    // Hex keeps the set's binary data readable when a comparison fails; the bar parts it from the
    // message, which is empty when nothing was refused.
    return refused + QLatin1Char('|') + QString::fromLatin1(target.data().toHex());
}

} // namespace

// The table-driven copy tests give two sets the same values by two routes and compare the sets'
// whole data, so no expected row is written out by hand. The slower, plain route serves as the
// reference.
class FieldCopyTest : public QObject
{
    Q_OBJECT

private slots:
    void assignFromWritesWhatTheReadWouldGive_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("number");
        QTest::addColumn<QVariant>("date");
        QTest::newRow("values") << QVariant(QStringLiteral("ação")) << QVariant(12.5) << QVariant(45000.75);
        // A null source is still read through the typed getters, so the target must get what those
        // return for null.
        QTest::newRow("nulls") << QVariant() << QVariant() << QVariant();
        QTest::newRow("empty text, zeros") << QVariant(QStringLiteral("")) << QVariant(0.0) << QVariant(0.0);
        QTest::newRow("a number as text") << QVariant(QStringLiteral("1.234,5")) << QVariant(-3.0) << QVariant(1.0);
    }

    void assignFromWritesWhatTheReadWouldGive()
    {
        QFETCH(QVariant, text);
        QFETCH(QVariant, number);
        QFETCH(QVariant, date);
        records::RecordSet source(layout());
        fill(source, text, number, date);

        // Every target field from every source field, both ways of writing.
        const QStringList names{"T", "F", "D"};
        for (const QString &to : names) {
            for (const QString &from : names) {
                // New sets for each of the nine pairs, so nothing written for one pair can hide a
                // fault in the next.
                records::RecordSet copied(layout());
                records::RecordSet written(layout());
                copied.createDataSet();
                written.createDataSet();
                copied.insert();
                written.insert();
                const records::Field src = source.fieldByName(from);
                bool copyFailed = false;
                bool writeFailed = false;
                // The two routes have separate try blocks: a refusal by one must not keep the
                // other from running, since the flags are compared afterwards.
                try {
                    copied.fieldByName(to).assignFrom(src);
                } catch (const records::Error &) {
                    copyFailed = true;
                }
                try {
                    records::Field target = written.fieldByName(to);
                    // The target's kind picks both the read and the write. For F -> T the float is
                    // read as text and written as text; for T -> F the text is read as a float.
                    switch (target.kind()) {
                    case records::FieldKind::Text: target.setAsString(src.asString()); break;
                    case records::FieldKind::Float: target.setAsFloat(src.asFloat()); break;
                    case records::FieldKind::DateTime: target.setAsOleDate(src.asOleDate()); break;
                    }
                } catch (const records::Error &) {
                    writeFailed = true;
                }
                const QString where = from + QStringLiteral(" -> ") + to;
                // Checked before the data: if just one route was refused, the rows would differ
                // for that reason and the message would mislead.
                QVERIFY2(copyFailed == writeFailed, qPrintable(where));
                copied.post();
                written.post();
                // Compares the full data of both sets, so a change to a field other than the
                // target is caught as well.
                QVERIFY2(copied.data() == written.data(), qPrintable(where));
            }
        }
    }

    void assignFromRefusesWhatDoesNotFit()
    {
        records::RecordSet source(layout());
        fill(source, QStringLiteral("abcd"), 1.0, 1.0);
        records::RecordSet target(layout());
        target.createDataSet();
        target.insert();
        QString copied, written;
        try {
            // T allows the four characters of "abcd" but S allows three, so the limit that counts
            // is the target's.
            target.fieldByName(QStringLiteral("S")).assignFrom(source.fieldByName(QStringLiteral("T")));
        } catch (const records::Error &e) {
            copied = QString::fromUtf8(e.what());
        }
        try {
            target.fieldByName(QStringLiteral("S")).setAsString(QStringLiteral("abcd"));
        } catch (const records::Error &e) {
            written = QString::fromUtf8(e.what());
        }
        // Without this check two empty texts would compare equal, and the test would pass if
        // neither write were refused.
        QVERIFY(!copied.isEmpty());
        QCOMPARE(copied, written);
        // Three characters in six bytes fit.
        fill(source, QStringLiteral("ççç"), 1.0, 1.0);
        // The target is still in the row opened above: a refused write leaves it open for further
        // writes.
        target.fieldByName(QStringLiteral("S")).assignFrom(source.fieldByName(QStringLiteral("T")));
        QCOMPARE(target.fieldByName(QStringLiteral("S")).asString(), QStringLiteral("ççç"));
    }

    // RowCopy is assignFrom field by field: the same row written, the same
    // refusal at the same field with the fields before it written.
    void rowCopyIsAssignFromPerField_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("targetEditing");
        // The texts after "row:" go to T, S, F and D in that order. Here "ação" has four
        // characters against the target's three, so the copy is to stop at T with F and D already
        // written.
        QTest::newRow("values, one too long for the target") << "row:ação,ab,12.5,45000.75" << true;
        QTest::newRow("values that fit") << "row:ab,abc,-1,1.5" << true;
        QTest::newRow("nulls") << "nulls" << true;
        QTest::newRow("source being edited") << "edited" << true;
        QTest::newRow("source being inserted") << "inserted" << true;
        QTest::newRow("source without a row") << "empty" << true;
        QTest::newRow("target not editing") << "row:ab,abc,-1,1.5" << false;
    }

    void rowCopyIsAssignFromPerField()
    {
        QFETCH(QString, source);
        QFETCH(bool, targetEditing);
        records::RecordSet from(layout());
        if (source.startsWith(QLatin1String("row:"))) {
            const QStringList v = source.mid(4).split(u',');
            // mid(4) skips the "row:" tag. S is written in a second step because fill() does not
            // take it.
            fill(from, v[0], v[2].toDouble(), v[3].toDouble());
            from.edit();
            from.fieldByName(QStringLiteral("S")).setAsString(v[1]);
            from.post();
        } else if (source == QLatin1String("nulls")) {
            fill(from, QVariant(), QVariant(), QVariant());
        } else if (source == QLatin1String("edited")) {
            fill(from, QStringLiteral("abcdef"), 2.0, 3.0);
            from.edit();
            // The row stays in edit. The posted "abcdef" would be too long for the target's T
            // while the pending "xy" fits, so reading the posted row would show up as a refusal.
            from.fieldByName(QStringLiteral("T")).setAsString(QStringLiteral("xy"));
            from.fieldByName(QStringLiteral("F")).setValue(QVariant());
        } else if (source == QLatin1String("inserted")) {
            fill(from, QStringLiteral("abcdef"), 2.0, 3.0);
            // The new row is left unposted with S alone filled, while a full row lies behind it;
            // values from that older row would give the copy away.
            from.insert();
            from.fieldByName(QStringLiteral("S")).setAsString(QStringLiteral("z"));
        } else {
            from.createDataSet();
        }

        // T comes third, so a refusal there leaves two fields written before it and one, S,
        // untouched after it.
        const QStringList names{"F", "D", "T", "S"};
        records::RecordSet perField(otherLayout());
        records::RecordSet byRow(otherLayout());
        for (records::RecordSet *target : {&perField, &byRow}) {
            target->createDataSet();
            if (targetEditing)
                target->insert();
        }
        // Built outside outcome(), so what counts as a refusal is what run() throws and not an
        // error from looking up the names.
        records::RowCopy copy(from, byRow, names);
        const QString expected = outcome(perField, [&] {
            for (const QString &name : names)
                perField.fieldByName(name).assignFrom(from.fieldByName(name));
        });
        QCOMPARE(outcome(byRow, [&] { copy.run(); }), expected);
    }

    void rowCopyWithinOneRow()
    {
        // From the row being inserted into itself: each field read as the
        // writes before it left it.
        records::RecordSet set(layout());
        set.createDataSet();
        set.insert();
        set.fieldByName(QStringLiteral("T")).setAsString(QStringLiteral("abc"));
        set.fieldByName(QStringLiteral("F")).setAsFloat(4);
        // Source and target are the same open row. D has not been written, so it is still null
        // when its turn comes.
        records::RowCopy copy(set, set, {QStringLiteral("T"), QStringLiteral("F"), QStringLiteral("D")});
        copy.run();
        set.post();
        QCOMPARE(set.fieldByName(QStringLiteral("T")).asString(), QStringLiteral("abc"));
        QCOMPARE(set.fieldByName(QStringLiteral("F")).asFloat(), 4.0);
        // The null date is read as 0 and written as 0, so copying D onto itself turns the null
        // into a value.
        QVERIFY(set.fieldByName(QStringLiteral("D")).isNull() == false);
        QCOMPARE(set.fieldByName(QStringLiteral("D")).asOleDate(), 0.0);
        // An unknown name is refused when the copy is built, before a single field is written.
        QVERIFY_THROWS_EXCEPTION(records::Error,
                                 records::RowCopy(set, set, {QStringLiteral("T"), QStringLiteral("NOPE")}));
    }

    void sameTextIsTheTextsComparison_data()
    {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::newRow("equal") << QVariant(QStringLiteral("0001")) << QVariant(QStringLiteral("0001"));
        QTest::newRow("different") << QVariant(QStringLiteral("0001")) << QVariant(QStringLiteral("0002"));
        // Catches a comparison that stops at the end of the shorter text.
        QTest::newRow("prefix") << QVariant(QStringLiteral("000")) << QVariant(QStringLiteral("0001"));
        // A null reads as the empty text, so these two count as the same.
        QTest::newRow("null and empty") << QVariant() << QVariant(QStringLiteral(""));
        QTest::newRow("null and text") << QVariant() << QVariant(QStringLiteral("x"));
        QTest::newRow("accents") << QVariant(QStringLiteral("ç")) << QVariant(QStringLiteral("c"));
    }

    void sameTextIsTheTextsComparison()
    {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        records::RecordSet one(layout());
        records::RecordSet other(layout());
        fill(one, a, 1.0, 1.0);
        fill(other, b, 1.0, 1.0);
        const records::Field x = one.fieldByName(QStringLiteral("T"));
        const records::Field y = other.fieldByName(QStringLiteral("T"));
        // Asked from both sides, since each call takes one field as its own and the other as an
        // argument, and a null may stand on either.
        QCOMPARE(x.sameText(y), x.asString() == y.asString());
        QCOMPARE(y.sameText(x), x.asString() == y.asString());
        // Another kind: compared as the texts read.
        const records::Field f = one.fieldByName(QStringLiteral("F"));
        QCOMPARE(x.sameText(f), x.asString() == f.asString());
    }
};

QTEST_GUILESS_MAIN(FieldCopyTest)
#include "tst_fieldcopy.moc"
