// Field::assignFrom writes what the read-and-write pair of the target's
// kind would write, and Field::sameText answers what comparing the two
// texts would, whatever the kinds and nulls.

#include "fixtures.h"

#include "records/error.h"

#include <QTest>

namespace {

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
    set.createDataSet();
    set.insert();
    set.fieldByName(QStringLiteral("T")).setValue(text);
    set.fieldByName(QStringLiteral("F")).setValue(number);
    set.fieldByName(QStringLiteral("D")).setValue(date);
    set.post();
}

} // namespace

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
                records::RecordSet copied(layout());
                records::RecordSet written(layout());
                copied.createDataSet();
                written.createDataSet();
                copied.insert();
                written.insert();
                const records::Field src = source.fieldByName(from);
                bool copyFailed = false;
                bool writeFailed = false;
                try {
                    copied.fieldByName(to).assignFrom(src);
                } catch (const records::Error &) {
                    copyFailed = true;
                }
                try {
                    records::Field target = written.fieldByName(to);
                    switch (target.kind()) {
                    case records::FieldKind::Text: target.setAsString(src.asString()); break;
                    case records::FieldKind::Float: target.setAsFloat(src.asFloat()); break;
                    case records::FieldKind::DateTime: target.setAsOleDate(src.asOleDate()); break;
                    }
                } catch (const records::Error &) {
                    writeFailed = true;
                }
                const QString where = from + QStringLiteral(" -> ") + to;
                QVERIFY2(copyFailed == writeFailed, qPrintable(where));
                copied.post();
                written.post();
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
            target.fieldByName(QStringLiteral("S")).assignFrom(source.fieldByName(QStringLiteral("T")));
        } catch (const records::Error &e) {
            copied = QString::fromUtf8(e.what());
        }
        try {
            target.fieldByName(QStringLiteral("S")).setAsString(QStringLiteral("abcd"));
        } catch (const records::Error &e) {
            written = QString::fromUtf8(e.what());
        }
        QVERIFY(!copied.isEmpty());
        QCOMPARE(copied, written);
        // Three characters in six bytes fit.
        fill(source, QStringLiteral("ççç"), 1.0, 1.0);
        target.fieldByName(QStringLiteral("S")).assignFrom(source.fieldByName(QStringLiteral("T")));
        QCOMPARE(target.fieldByName(QStringLiteral("S")).asString(), QStringLiteral("ççç"));
    }

    void sameTextIsTheTextsComparison_data()
    {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::newRow("equal") << QVariant(QStringLiteral("0001")) << QVariant(QStringLiteral("0001"));
        QTest::newRow("different") << QVariant(QStringLiteral("0001")) << QVariant(QStringLiteral("0002"));
        QTest::newRow("prefix") << QVariant(QStringLiteral("000")) << QVariant(QStringLiteral("0001"));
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
        QCOMPARE(x.sameText(y), x.asString() == y.asString());
        QCOMPARE(y.sameText(x), x.asString() == y.asString());
        // Another kind: compared as the texts read.
        const records::Field f = one.fieldByName(QStringLiteral("F"));
        QCOMPARE(x.sameText(f), x.asString() == f.asString());
    }
};

QTEST_GUILESS_MAIN(FieldCopyTest)
#include "tst_fieldcopy.moc"
