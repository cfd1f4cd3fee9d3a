// Text columns of few distinct short texts are held as codes into a small
// dictionary, and turn into plain cells when a text does not fit it. These
// cases hold the stored texts to what was loaded and written, across that
// change, with nulls, empty texts and edits.

#include "fixtures.h"

#include "records/error.h"

#include <QTest>

using namespace records;

namespace {

// The key column K of keyed() with the texts of `keys` (null for a null
// QString), the rest plain.
Packet rowsWithKeys(const QStringList &keys)
{
    Packet packet;
    packet.fields = fixtures::keyed().fields;
    for (qsizetype i = 0; i < keys.size(); ++i)
        packet.rows.append({keys.at(i).isNull() ? QVariant() : QVariant(keys.at(i)),
                            QStringLiteral("g"), double(i), 45000.0});
    return packet;
}

QStringList keysOf(const RecordSet &set)
{
    QStringList keys;
    for (int r = 0; r < set.recordCount(); ++r) {
        const QVariant v = set.value(r, 0);
        keys.append(v.isNull() ? QString() : v.toString());
    }
    return keys;
}

} // namespace

class TestDictionary : public QObject
{
    Q_OBJECT

private slots:
    void loadedAndTakenOutUnchanged_data();
    void loadedAndTakenOutUnchanged();
    void editsKeepEveryOtherRow_data();
    void editsKeepEveryOtherRow();
    void keyFilterOnACodedColumn();
};

void TestDictionary::loadedAndTakenOutUnchanged_data()
{
    QTest::addColumn<QStringList>("keys");
    QStringList few;
    QStringList many; // one distinct text more than a dictionary holds, then the first again
    QStringList longOne;
    for (int i = 0; i < 600; ++i) {
        few.append(i % 3 == 0 ? QString() : (i % 3 == 1 ? QStringLiteral("0001") : QStringLiteral("")));
        many.append(QString::number(i % 300));
        longOne.append(i == 400 ? QStringLiteral("ten chars!") : QStringLiteral("ALM"));
    }
    QTest::newRow("few, with nulls and empty texts") << few;
    QTest::newRow("more distinct texts than the dictionary holds") << many;
    QTest::newRow("a text too long for a cell after many rows") << longOne;
    QTest::newRow("every kind of character")
        << QStringList{QStringLiteral("ç"), QStringLiteral("ãé"), QStringLiteral("€"), QStringLiteral("😀"),
                       QStringLiteral("'"), QString(QChar(0)), QStringLiteral("ç"), QStringLiteral("😀")};
    QTest::newRow("only nulls") << QStringList{QString(), QString()};
}

void TestDictionary::loadedAndTakenOutUnchanged()
{
    QFETCH(QStringList, keys);
    const QByteArray written = encodePacket(rowsWithKeys(keys));
    RecordSet set(fixtures::keyed());
    set.setData(written);
    QCOMPARE(keysOf(set), keys);
    for (int r = 0; r < keys.size(); ++r)
        QCOMPARE(set.value(r, 0).isNull(), keys.at(r).isNull());
    QCOMPARE(set.data(), written);
}

// An edit writes one row: a text the dictionary has, a new one, a null, an
// empty text, or one that turns the column into cells (too long, or one
// distinct text too many).
void TestDictionary::editsKeepEveryOtherRow_data()
{
    QTest::addColumn<int>("distinct"); // distinct texts loaded
    QTest::addColumn<QString>("written");
    QTest::newRow("a text it has") << 3 << QStringLiteral("k1");
    QTest::newRow("a new text") << 3 << QStringLiteral("new");
    QTest::newRow("null") << 3 << QString();
    QTest::newRow("empty") << 3 << QStringLiteral("");
    QTest::newRow("too long for a cell") << 3 << QStringLiteral("ten chars!");
    QTest::newRow("one distinct text too many") << 255 << QStringLiteral("new");
    QTest::newRow("into a full dictionary, one it has") << 255 << QStringLiteral("k7");
}

void TestDictionary::editsKeepEveryOtherRow()
{
    QFETCH(int, distinct);
    QFETCH(QString, written);
    QStringList keys;
    for (int i = 0; i < 2 * distinct; ++i)
        keys.append(QStringLiteral("k%1").arg(i % distinct));
    RecordSet set(fixtures::keyed());
    set.setData(rowsWithKeys(keys));
    set.moveTo(1);
    set.edit();
    if (written.isNull())
        set.fieldByName(QStringLiteral("K")).setValue(QVariant());
    else
        set.fieldByName(QStringLiteral("K")).setAsString(written);
    set.post();
    keys[1] = written;
    QCOMPARE(keysOf(set), keys);
    QCOMPARE(set.value(1, 0).isNull(), written.isNull());

    // The packet taken out loads back to the same texts.
    RecordSet copy(fixtures::keyed());
    copy.setData(set.data());
    QCOMPARE(keysOf(copy), keys);

    // A later insert of a text the column held before the edit still reads back.
    set.insert();
    set.fieldByName(QStringLiteral("K")).setAsString(QStringLiteral("k0"));
    set.post();
    keys.append(QStringLiteral("k0"));
    QCOMPARE(keysOf(set), keys);
}

void TestDictionary::keyFilterOnACodedColumn()
{
    RecordSet set(fixtures::keyed());
    set.setData(rowsWithKeys({"a", "b", "a", "", QString(), "b"}));
    set.setFilter(QStringLiteral("K = 'a'"));
    set.setFiltered(true);
    QCOMPARE(set.recordCount(), 2);
    set.setFilter(QStringLiteral("K = ''")); // a null text is the empty text
    QCOMPARE(set.recordCount(), 2);
    set.first();
    set.edit();
    set.fieldByName(QStringLiteral("K")).setAsString(QStringLiteral("b"));
    set.post();
    QCOMPARE(set.recordCount(), 1);
    set.setFilter(QStringLiteral("K = 'b'"));
    QCOMPARE(set.recordCount(), 3);
}

QTEST_GUILESS_MAIN(TestDictionary)
#include "tst_dictionary.moc"
