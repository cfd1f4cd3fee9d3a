// What a server reads of a packet straight from its bytes: the shape check
// and the key reader, under the one letter-case rule for field names.

#include "fixtures.h"

#include "records/packetcheck.h"

#include <QCborStreamWriter>
#include <QTest>

using namespace records;

namespace {

// The packet comes in by value, so the caller's copy keeps its names. Names are laid over the
// fields from the front and the rest stay as they are: {"K", "H"} on the fields K, G, V, T gives
// K, H, V, T, which is how a case loses its G. The list must not be longer than the fields.
Packet renamed(Packet packet, const QStringList &names)
{
    for (qsizetype i = 0; i < names.size(); ++i)
        packet.fields[i].name = names.at(i);
    return packet;
}

// The packet with indefinite lengths everywhere: read by the full reader,
// not the fast one.
QByteArray indefinite(const Packet &packet)
{
    QByteArray out;
    QCborStreamWriter w(&out);
    // Started without a count, a map or array is written with an indefinite length, and its end
    // call writes the break that closes it. Each start therefore needs its matching end.
    w.startMap();
    w.append(QLatin1String("format"));
    w.append(QLatin1String("qtr-records"));
    w.append(QLatin1String("version"));
    w.append(1);
    w.append(QLatin1String("fields"));
    w.startArray();
    for (const FieldDef &def : packet.fields) {
        w.startMap();
        w.append(QLatin1String("name"));
        w.append(def.name);
        w.append(QLatin1String("kind"));
        w.append(kindName(def.kind));
        w.endMap();
    }
    w.endArray();
    w.append(QLatin1String("rows"));
    w.startArray();
    for (const QVariantList &row : packet.rows) {
        w.startArray();
        for (const QVariant &cell : row) {
            if (cell.isNull())
                w.appendNull();
            else if (cell.typeId() == QMetaType::QString)
                w.append(cell.toString());
            else
                w.append(cell.toDouble());
        }
        w.endArray();
    }
    w.endArray();
    w.endMap();
    return out;
}

// The first list differs from the layout in every name, the second only in G and T, so that
// matching and differing letters meet in one packet.
const QStringList lowerNames{QStringLiteral("k"), QStringLiteral("g"), QStringLiteral("v"), QStringLiteral("t")};
const QStringList mixedNames{QStringLiteral("K"), QStringLiteral("g"), QStringLiteral("V"), QStringLiteral("t")};

} // namespace

// Each _data() function builds the table for the test of the same name, which then runs once per
// row with that row's columns fetched.
class TestPacketCheck : public QObject
{
    Q_OBJECT

private slots:
    void shape_data();
    void shape();
    void keys_data();
    void keys();
    void oneLetterCaseRule();
};

// The layout and the cap of 2 rows are fixed in shape(), so these rows vary only the bytes and the
// exact error text expected.
void TestPacketCheck::shape_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault"); // empty: passes

    const Packet two = fixtures::keyedRows({QStringLiteral("a/x/1"), QStringLiteral("b/y/2")});
    const Packet three = fixtures::keyedRows({QStringLiteral("a/x/1"), QStringLiteral("b/y/2"), QStringLiteral("c/z/3")});
    QTest::newRow("at the cap") << encodePacket(two) << QString();
    QTest::newRow("at the cap, indefinite") << indefinite(two) << QString();
    // With definite lengths the array head states the count before any row is read, so the fault
    // can say 3. An indefinite array shows only that a third row has begun, hence the other
    // wording in the next case.
    QTest::newRow("over the cap") << encodePacket(three) << "3 rows, more than the 2 a packet may hold";
    QTest::newRow("over the cap, indefinite") << indefinite(three) << "more than the 2 rows a packet may hold";
    QTest::newRow("names in other letters") << encodePacket(renamed(two, lowerNames)) << QString();
    QTest::newRow("names in other letters, indefinite") << indefinite(renamed(two, mixedNames)) << QString();
    Packet extra = two;
    FieldDef stray;
    stray.name = QStringLiteral("X");
    extra.fields.append(stray);
    // Every row gets a cell to go with the new field. Without it the rows would hold 4 cells for 5
    // fields and the case would fail for its width.
    for (QVariantList &row : extra.rows)
        row.append(QStringLiteral("extra"));
    QTest::newRow("an extra field") << encodePacket(extra) << QString();
    QTest::newRow("a field missing") << encodePacket(renamed(two, {QStringLiteral("K"), QStringLiteral("H")}))
                                     << "field G is missing";
    Packet otherKind = two;
    otherKind.fields[2].kind = FieldKind::Text;
    // The cells change along with the declared kind, so the packet agrees with itself and differs
    // from the layout alone.
    for (QVariantList &row : otherKind.rows)
        row[2] = QStringLiteral("1");
    QTest::newRow("a field of another kind") << encodePacket(otherKind) << "field V is text, not float";
    Packet shortRow = two;
    // Faults count rows from 1, so rows[1] is reported as row 2.
    shortRow.rows[1].removeLast();
    QTest::newRow("a row short of a cell") << indefinite(shortRow) << "row 2 has 3 cells for 4 fields";
    Packet longRow = two;
    longRow.rows[0].append(1.0);
    QTest::newRow("a row of a cell too many") << indefinite(longRow) << "row 1 has more cells than the 4 fields";
    QByteArray definiteShort = encodePacket(fixtures::keyedRows({QStringLiteral("a/x/1")}));
    // The search runs from the end because a list of four fields may open with the same byte. It
    // finds the row head only as long as no cell byte after it is 0x84.
    const qsizetype rowHead = definiteShort.lastIndexOf(char(0x84)); // the one row: an array of 4
    definiteShort[rowHead] = char(0x83);
    // A CBOR double takes one head byte and eight bytes of value, so 9 bytes are exactly one cell.
    // With the head now saying 3, the bytes are well formed again and only the number of cells is
    // wrong.
    definiteShort.chop(9);                                         // without its date cell
    QTest::newRow("a definite row short of a cell") << definiteShort << "row 1 has 3 cells for 4 fields";
    QTest::newRow("broken bytes: decoding says how") << QByteArray("garbage") << QString();
    QTest::newRow("empty: decoding says how") << QByteArray() << QString();
}

void TestPacketCheck::shape()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    QString error;
    // Passing means true with the error left empty, and does not mean that the bytes decode:
    // "garbage" passes here and is left for the decoder to report.
    QCOMPARE(checkPacketShape(bytes, fixtures::keyed(), 2, &error), fault.isEmpty());
    QCOMPARE(error, fault);
}

void TestPacketCheck::keys_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("fieldNames");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("fault");

    const Packet two = fixtures::keyedRows({QStringLiteral("a/x/1"), QStringLiteral("bé😀/y/2")});
    const QStringList gk{QStringLiteral("G"), QStringLiteral("K")};
    // Cells come back as one flat list, row by row, and within a row in the order asked: G and K
    // of two rows give x, a, y and then the second key. The accented letter and the emoji take two
    // and four bytes in UTF-8, so a length in bytes differs from one in characters.
    const QStringList cells{QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("y"), QStringLiteral("bé😀")};
    QTest::newRow("in the order asked") << encodePacket(two) << gk << true << cells << QString();
    QTest::newRow("indefinite") << indefinite(two) << gk << true << cells << QString();
    QTest::newRow("names in other letters") << encodePacket(renamed(two, lowerNames)) << gk << true << cells << QString();
    QTest::newRow("asked in other letters") << encodePacket(two) << QStringList{QStringLiteral("g"), QStringLiteral("k")}
                                            << true << cells << QString();
    // A packet without rows is a successful read that yields an empty list, unlike a failure,
    // which leaves the caller's list untouched.
    QTest::newRow("no rows") << encodePacket(fixtures::keyedRows({})) << gk << true << QStringList() << QString();
    Packet nullKey = two;
    nullKey.rows[1][0] = QVariant();
    QTest::newRow("a null key") << encodePacket(nullKey) << gk << false << QStringList() << "row 2: K is not a text";
    QTest::newRow("a null key, indefinite") << indefinite(nullKey) << gk << false << QStringList() << "row 2: K is not a text";
    Packet longKey = two;
    // G holds 4 characters and this is 5. The value is put straight into the packet, since a
    // record set would refuse the write.
    longKey.rows[0][1] = QStringLiteral("12345");
    QTest::newRow("a key longer than its field") << encodePacket(longKey) << gk << false << QStringList()
                                                 << "row 1: G is longer than 4 characters";
    QTest::newRow("a field missing") << encodePacket(renamed(two, {QStringLiteral("K"), QStringLiteral("H")})) << gk
                                     << false << QStringList() << "field G is missing";
    QTest::newRow("a float asked for") << encodePacket(two) << QStringList{QStringLiteral("V")} << false << QStringList()
                                       << "no text field V in the layout";
    QByteArray cut = encodePacket(two);
    // The cut falls in the last cell of the last row, behind both keys asked for. The read must
    // still fail, so finding the keys is not enough to succeed.
    cut.chop(3);
    // An empty fault on a failing row means that some error must be given but its wording is left
    // open.
    QTest::newRow("cut short") << cut << gk << false << QStringList() << QString();
    QTest::newRow("garbage") << QByteArray("garbage") << gk << false << QStringList() << QString();
}

void TestPacketCheck::keys()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, fieldNames);
    QFETCH(bool, read);
    QFETCH(QStringList, cells);
    QFETCH(QString, fault);
    // The list starts with a marker, so a reader that stored some cells before failing would be
    // caught.
    QStringList got{QStringLiteral("left alone on failure")};
    QString error;
    QCOMPARE(readTextCells(bytes, fixtures::keyed(), fieldNames, &got, &error), read);
    QCOMPARE(got, read ? cells : QStringList{QStringLiteral("left alone on failure")});
    if (read)
        QVERIFY(error.isEmpty());
    else if (fault.isEmpty())
        QVERIFY(!error.isEmpty());
    else
        QCOMPARE(error, fault);
}

// docs/packet-format.md: names match without regard to letter case. What
// the shape check passes, the key reader, a record set and the layout's own
// lookup take alike.
void TestPacketCheck::oneLetterCaseRule()
{
    const Packet packet = renamed(fixtures::keyedRows({QStringLiteral("a/x/1")}), mixedNames);
    const QByteArray bytes = encodePacket(packet);
    QString error;
    QVERIFY2(checkPacketShape(bytes, fixtures::keyed(), 10, &error), qPrintable(error));
    QStringList cells;
    QVERIFY2(readTextCells(bytes, fixtures::keyed(), {QStringLiteral("G")}, &cells, &error), qPrintable(error));
    QCOMPARE(cells, QStringList{QStringLiteral("x")});
    RecordSet set(fixtures::keyed());
    QVERIFY2(set.loadPacket(bytes, &error), qPrintable(error));
    QCOMPARE(set.fieldByName(QStringLiteral("g")).asString(), QStringLiteral("x"));
    QCOMPARE(fixtures::keyed().indexOf(QStringLiteral("g")), 1);
    QVERIFY(sameFieldName(QStringLiteral("NrLanctoNf"), QStringLiteral("NRLANCTONF")));
    // The shorter name is the beginning of the longer one, which must not count as a match.
    QVERIFY(!sameFieldName(QStringLiteral("NRLANCTO"), QStringLiteral("NRLANCTONF")));
    // Two fields of one name in other letters are one name given twice.
    Packet twice = fixtures::keyedRows({});
    // This renames G beside K. The packet has no rows, so the repeated name is the only thing
    // decoding can object to.
    twice.fields[1].name = QStringLiteral("k");
    QVERIFY(!decodePacket(encodePacket(twice), nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("given twice")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestPacketCheck)
#include "tst_packetcheck.moc"
