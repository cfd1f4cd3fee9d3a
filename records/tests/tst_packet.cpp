/*
 * Tests the CBOR packet that carries a record set's fields and rows: what a set writes, what the
 * generic decoder reads, and what each of them refuses. Packets come from build() with callbacks
 * that write the rows, from bytes spelled out in hex, or from a set filled by sampleRows().
 * Several tests put the same bytes through decodePacket() and a RecordSet and compare the outcome,
 * since the set reads packets by a path of its own. A refused packet must leave the decoder's
 * output as it was and the set closed with an error.
 */
#include "fixtures.h"

#include "records/error.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QCborStreamWriter>
#include <QtTest>

#include <functional>
#include <random>

using namespace records;

namespace {

using Body = std::function<void(QCborStreamWriter &)>;

// The kind is free text, so a test can write one that the decoder does not know, such as "money".
struct F
{
    const char *name;
    const char *kind;
};

// A packet map with the given fields and whatever `rows` writes as the value
// of "rows"; `extra` is written as further map entries before the rows.
QByteArray build(const QList<F> &fields, const Body &rows, const Body &extra = {},
                 const char *format = "qtr-records", int version = 1)
{
    QByteArray out;
    QCborStreamWriter w(&out);
    // Opened without a count because the number of entries depends on `extra` and `rows`. The map
    // is therefore closed by a single break byte, ff, the last byte of the packet; the hostile
    // cases cut it off with chopped(1) to add an entry of their own.
    w.startMap();
    w.append(QLatin1StringView("format"));
    w.append(QLatin1StringView(format));
    w.append(QLatin1StringView("version"));
    w.append(version);
    w.append(QLatin1StringView("fields"));
    w.startArray(quint64(fields.size()));
    for (const F &f : fields) {
        w.startMap(3);
        w.append(QLatin1StringView("name"));
        w.append(QLatin1StringView(f.name));
        w.append(QLatin1StringView("kind"));
        w.append(QLatin1StringView(f.kind));
        w.append(QLatin1StringView("size"));
        // Every field claims size 10, whatever the set allows. CDFILIAL is still refused above 4
        // characters, so it is the set's own size that limits a text.
        w.append(10);
        w.endMap();
    }
    w.endArray();
    if (extra)
        extra(w);
    // An empty body leaves the key out altogether, which is not the same as an empty array of
    // rows: the first is refused, the second is a packet without records.
    if (rows) {
        w.append(QLatin1StringView("rows"));
        rows(w);
    }
    w.endMap();
    return out;
}

// The two fields of cdsNotasOk, in its order; the tests of refused packets load into that layout.
const QList<F> keyFields{{"CDFILIAL", "text"}, {"NRLANCTONF", "text"}};

// `cells` must write exactly one item, since the array around it is declared with length 1. It is
// captured by copy because the returned body runs later, inside build().
Body oneRow(const Body &cells)
{
    return [cells](QCborStreamWriter &w) {
        w.startArray(1);
        cells(w);
        w.endArray();
    };
}

// The declared length follows the list, so a list shorter or longer than the fields gives a
// well-formed row with the wrong number of cells.
Body texts(const QStringList &values)
{
    return [values](QCborStreamWriter &w) {
        w.startArray(quint64(values.size()));
        for (const QString &v : values)
            w.append(v);
        w.endArray();
    };
}

QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// An open cdsNotasOk holding one row, so a refused load shows that it closed.
// Opens `set` on one row; true when it is open (checked by the caller, so a
// failure stops the test there).
bool openWithARow(RecordSet &set)
{
    Packet p;
    p.fields = layouts::cdsNotasOk().fields;
    p.rows.append({QStringLiteral("0009"), QStringLiteral("9")});
    set.setData(p);
    return set.isOpen() && set.recordCount() == 1;
}

// Rows exercising each kind's edges, for any layout.
Packet sampleRows(const Layout &layout)
{
    Packet packet;
    packet.fields = layout.fields;
    const QStringList texts{"0001", "d'água ção", "", "Z", "\xc3\xa9"};
    for (int r = 0; r < 5; ++r) {
        QVariantList row;
        for (const FieldDef &def : layout.fields) {
            if (r == 4) {
                row.append(QVariant()); // a row of nulls
                continue;
            }
            switch (def.kind) {
            case FieldKind::Text: {
                QString value = QString::fromUtf8(texts.at(r).toUtf8());
                if (r == 3)
                    value = QString(def.size, QLatin1Char('W')); // as long as the field allows
                // Size and cut both count UTF-16 units, not bytes: for size 4, "d'água ção"
                // becomes "d'ág", which takes five bytes in UTF-8.
                row.append(value.left(def.size));
                break;
            }
            // Row 0 gives 0, row 1 a negative with decimals, row 2 a huge value, and row 3 0.1 *
            // 3, which as a double is not quite 0.3 and would show any loss of digits.
            case FieldKind::Float: row.append(r == 1 ? -1234567.891 : (r == 2 ? 1e300 : 0.1 * r)); break;
            // Row 1 lies before the epoch, the others are noons from 45366.5 on. None is 0, which
            // would read as no date.
            case FieldKind::DateTime: row.append(r == 1 ? -1.25 : 45366.5 + r); break;
            }
        }
        packet.rows.append(row);
    }
    return packet;
}

} // namespace

class TestPacket : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void extraFieldsAndOtherOrder();
    void indefiniteLengthsAccepted();
    void refusedWhole_data();
    void refusedWhole();
    void truncatedAtEveryLength();
    void corruptedBytesNeverCrash();
    void loadPacketReportsWithoutThrowing();
};

void TestPacket::roundTrip_data()
{
    QTest::addColumn<QString>("layout");
    for (const char *name : {"cdsNotas", "cdsItemProduto", "cdsNotasAux", "cdsItensAux", "cdsNotasOk",
                             "cdsSemVige", "cdsIrrEsto"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestPacket::roundTrip()
{
    QFETCH(QString, layout);
    const QMap<QString, const Layout *> all{
        {"cdsNotas", &layouts::cdsNotas()},       {"cdsItemProduto", &layouts::cdsItemProduto()},
        {"cdsNotasAux", &layouts::cdsNotasAux()}, {"cdsItensAux", &layouts::cdsItensAux()},
        {"cdsNotasOk", &layouts::cdsNotasOk()},   {"cdsSemVige", &layouts::cdsSemVige()},
        {"cdsIrrEsto", &layouts::cdsIrrEsto()}};
    // value() gives a null pointer for a name that is not in the map, so the names in
    // roundTrip_data() must match its keys.
    const Layout &l = *all.value(layout);

    RecordSet set(l);
    set.setData(sampleRows(l));
    const QByteArray bytes = set.data();

    // The generic decoder sees exactly what was stored, nulls included.
    Packet decoded;
    QString error;
    QVERIFY2(decodePacket(bytes, &decoded, &error), qPrintable(error));
    QCOMPARE(decoded.fields.size(), l.fields.size());
    for (qsizetype f = 0; f < l.fields.size(); ++f) {
        QCOMPARE(decoded.fields.at(f).name, l.fields.at(f).name);
        QCOMPARE(decoded.fields.at(f).kind, l.fields.at(f).kind);
        QCOMPARE(decoded.fields.at(f).size, l.fields.at(f).size);
        QCOMPARE(decoded.fields.at(f).fixed, l.fields.at(f).fixed);
    }
    QCOMPARE(decoded.rows.size(), 5);
    for (int r = 0; r < set.recordCount(); ++r) {
        for (int f = 0; f < set.fieldCount(); ++f) {
            const QVariant cell = decoded.rows.at(r).at(f);
            // The set's own answer is the reference, for the empty texts of row 2 as well as for
            // the nulls of row 4.
            QCOMPARE(cell.isNull(), set.isNull(r, f));
            // The packet holds a date as a day count while the set returns a QDateTime, so the
            // date goes back through toOleDate() before the comparison. For a null number or date
            // the check above is enough.
            if (l.fields.at(f).kind == FieldKind::Text)
                QCOMPARE(cell.toString(), set.value(r, f).toString());
            else if (!cell.isNull())
                QCOMPARE(cell.toDouble(), l.fields.at(f).kind == FieldKind::Float
                                              ? set.value(r, f).toDouble()
                                              : toOleDate(set.value(r, f).toDateTime()));
        }
    }

    // Both encoders give the same bytes, and a reloaded set gives them back.
    QCOMPARE(encodePacket(decoded), bytes);
    RecordSet again(l);
    again.setData(bytes);
    QCOMPARE(again.data(), bytes);
}

void TestPacket::extraFieldsAndOtherOrder()
{
    // The set finds its fields by name: CDFILIAL is the fourth cell here and NRLANCTONF the
    // second. NOTE and AMOUNT have no place in the set and must be passed over, with a value in
    // the first row and null in the second.
    const QByteArray bytes = build(
        {{"NOTE", "text"}, {"NRLANCTONF", "text"}, {"AMOUNT", "float"}, {"CDFILIAL", "text"}},
        [](QCborStreamWriter &w) {
            w.startArray(2);
            w.startArray(4);
            w.append(QString(5000, QLatin1Char('x'))); // longer than any field: not read
            w.append(QLatin1StringView("123"));
            w.append(1.5);
            w.append(QLatin1StringView("0001"));
            w.endArray();
            w.startArray(4);
            w.appendNull();
            w.append(QLatin1StringView("124"));
            w.appendNull();
            w.append(QLatin1StringView("0002"));
            w.endArray();
            w.endArray();
        },
        [](QCborStreamWriter &w) {
            w.append(QLatin1StringView("comment")); // an unknown entry, skipped
            // The value is nested, a map holding an array with a number and a byte string, so
            // skipping it has to end exactly after the outer map or "rows" would not be found.
            w.startMap(1);
            w.append(QLatin1StringView("a"));
            w.startArray(2);
            w.append(1);
            w.append(QByteArray("raw"));
            w.endArray();
            w.endMap();
        });
    RecordSet set(layouts::cdsNotasOk());
    set.setData(bytes);
    // The extra fields of the packet do not widen the set.
    QCOMPARE(set.fieldCount(), 2);
    QCOMPARE(fixtures::walk(set, QStringLiteral("CDFILIAL")), (QStringList{"0001", "0002"}));
    QCOMPARE(fixtures::walk(set, QStringLiteral("NRLANCTONF")), (QStringList{"123", "124"}));
}

void TestPacket::indefiniteLengthsAccepted()
{
    // {_ "format": "qtr-records", "version": 1,
    //    "fields": [_ {_ "name": "CDFILIAL", "kind": "text"}],
    //    "rows": [_ [_ (_ "00", "01")]]}
    QByteArray bytes = hex("bf");
    // A short text starts with a byte of 0x60 plus its length: 66 announces the six bytes of
    // "format", 6b the eleven of "qtr-records".
    bytes += hex("66") + "format" + hex("6b") + "qtr-records";
    bytes += hex("67") + "version" + hex("01");
    bytes += hex("66") + "fields" + hex("9f") + hex("bf") + hex("64") + "name" + hex("68") + "CDFILIAL"
        + hex("64") + "kind" + hex("64") + "text" + hex("ff") + hex("ff");
    // 9f opens the rows, the second 9f the one row, and 7f a text sent in chunks, here two of two
    // bytes. The three ff close the text, the row and the rows, in that order.
    bytes += hex("64") + "rows" + hex("9f9f7f") + hex("62") + "00" + hex("62") + "01" + hex("ffffff");
    bytes += hex("ff");
    Packet packet;
    QString error;
    QVERIFY2(decodePacket(bytes, &packet, &error), qPrintable(error));
    QCOMPARE(packet.rows.size(), 1);
    // The chunks are joined into a single cell, not read as two.
    QCOMPARE(packet.rows.at(0).at(0).toString(), QStringLiteral("0001"));

    // A set takes the same rows, along with other number encodings.
    Layout one;
    // The packet has CDFILIAL alone, so the set gets a layout of that one field; with the whole of
    // cdsNotasOk it would be refused for lacking NRLANCTONF.
    one.fields = {layouts::cdsNotasOk().fields.at(0)};
    RecordSet set(one);
    set.setData(bytes);
    QCOMPARE(fixtures::walk(set, QStringLiteral("CDFILIAL")), QStringList{"0001"});

    const QByteArray numbers = build({{"V", "float"}}, [](QCborStreamWriter &w) {
        w.startArray(4);
        w.startArray(1);
        w.append(qfloat16(1.5));
        w.endArray();
        w.startArray(1);
        w.append(1.5f);
        w.endArray();
        w.startArray(1);
        // Integers are accepted in a float field. CBOR gives negative ones a type of their own, so
        // they need a case apart from the positive.
        w.append(qint64(-100));
        w.endArray();
        w.startArray(1);
        // This is 2 to the power 32, one more than 32 bits hold, so it is written with an
        // eight-byte value.
        w.append(quint64(4294967296));
        w.endArray();
        w.endArray();
    });
    Layout floats;
    FieldDef v;
    v.name = QStringLiteral("V");
    v.kind = FieldKind::Float;
    floats.fields = {v};
    RecordSet values(floats);
    values.setData(numbers);
    QCOMPARE(values.recordCount(), 4);
    QCOMPARE(values.value(0, 0).toDouble(), 1.5);  // half float
    QCOMPARE(values.value(1, 0).toDouble(), 1.5);  // single float
    QCOMPARE(values.value(2, 0).toDouble(), -100.0);
    QCOMPARE(values.value(3, 0).toDouble(), 4294967296.0);
}

void TestPacket::refusedWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("generic"); // refused by decodePacket too, not only by the set

    const QByteArray good = build(keyFields, [](QCborStreamWriter &w) {
        oneRow(texts({"0001", "1"}))(w);
    });

    QTest::newRow("empty") << QByteArray() << "the packet is empty" << true;
    QTest::newRow("garbage") << QByteArray("hello, world") << "does not start with a map" << true;
    // Well-formed CBOR, an array holding the number 1, but not the map that a packet has to be.
    QTest::newRow("an array") << hex("8101") << "does not start with a map" << true;
    QTest::newRow("trailing bytes") << QByteArray(good + "x") << "follow the end of the packet" << true;
    QTest::newRow("other format")
        << build(keyFields, oneRow(texts({"0001", "1"})), {}, "other") << "unknown packet format" << true;
    QTest::newRow("other version")
        << build(keyFields, oneRow(texts({"0001", "1"})), {}, "qtr-records", 2) << "version 2" << true;
    QTest::newRow("no rows") << build(keyFields, {}) << "has no rows" << true;
    // The extra entry writes an empty "rows" first and build() then writes the real one, so it is
    // the second that is refused.
    QTest::newRow("rows twice")
        << build(keyFields, oneRow(texts({"0001", "1"})), [](QCborStreamWriter &w) {
               w.append(QLatin1StringView("rows"));
               w.startArray(0);
               w.endArray();
           })
        << "given twice" << true;
    // Field names are compared without regard to case, and the message quotes the second spelling.
    QTest::newRow("duplicate field")
        << build({{"CDFILIAL", "text"}, {"cdfilial", "text"}}, oneRow(texts({"a", "b"})))
        << "field cdfilial is given twice" << true;
    QTest::newRow("unknown kind")
        << build({{"CDFILIAL", "money"}}, oneRow(texts({"a"}))) << "unknown kind \"money\"" << true;
    // Rows are numbered from 1 in the messages, so the first row is row 1.
    QTest::newRow("row with too few cells") << build(keyFields, oneRow(texts({"0001"})))
                                            << "row 1 has 1 cells for 2 fields" << true;
    QTest::newRow("row with too many cells")
        << build(keyFields, oneRow(texts({"0001", "1", "x"}))) << "row 1 has 3 cells for 2 fields" << true;
    QTest::newRow("row not an array")
        << build(keyFields, [](QCborStreamWriter &w) {
               w.startArray(1);
               w.append(QLatin1StringView("0001"));
               w.endArray();
           })
        << "row 1 is not an array" << true;
    QTest::newRow("number in a text field")
        << build(keyFields, oneRow([](QCborStreamWriter &w) {
               w.startArray(2);
               w.append(1.0);
               w.append(QLatin1StringView("1"));
               w.endArray();
           }))
        << "row 1, field CDFILIAL: a text was expected, found a number" << true;
    // A text is not converted to a number, whatever it contains.
    QTest::newRow("text in a float field")
        << build({{"CDFILIAL", "text"}, {"NRLANCTONF", "text"}, {"V", "float"}},
                 oneRow(texts({"0001", "1", "1,5"})))
        << "row 1, field V: a number was expected, found a text" << true;
    QTest::newRow("array as a cell")
        << build(keyFields, oneRow([](QCborStreamWriter &w) {
               w.startArray(2);
               w.append(QLatin1StringView("0001"));
               w.startArray(0);
               w.endArray();
               w.endArray();
           }))
        << "found an array" << true;
    // c3 announces a two-byte character, but 28 cannot be its second byte. The raw call is used
    // because a QString would be written as valid UTF-8.
    QTest::newRow("not UTF-8")
        << build(keyFields, oneRow([](QCborStreamWriter &w) {
               w.startArray(2);
               w.appendTextString("\xc3\x28", 2);
               w.append(QLatin1StringView("1"));
               w.endArray();
           }))
        << "not valid UTF-8" << true;
    // 9b is an array with an eight-byte count, here 2 to the power 60. The count has to be weighed
    // against the size of the packet before any room is reserved for it.
    QTest::newRow("hostile row count")
        << QByteArray(build(keyFields, {}).chopped(1) + hex("64") + "rows" + hex("9b1000000000000000"))
        << "more than its size can hold" << true;
    // 81 and 82 open one row of two cells, and 7b a text that claims 2 to the power 60 less one
    // bytes where two follow. Adding such a length to a position without a check could run past
    // the end.
    QTest::newRow("hostile text length")
        << QByteArray(build(keyFields, {}).chopped(1) + hex("64") + "rows" + hex("8182") + hex("7b0fffffffffffffff") + "ab")
        << "cut short" << true;
    // a2 declares a map of two entries, and the second is an array of fields with a count of 2 to
    // the power 56 less one. Nothing follows, so the count itself must be refused.
    QTest::newRow("hostile field count")
        << QByteArray(hex("a2") + hex("66") + "format" + hex("6b") + "qtr-records" + hex("66") + "fields"
                      + hex("9b00ffffffffffffff"))
        << "claims" << true;
    // Unknown entries are skipped, but skipping by recursion takes a stack frame for each level,
    // so the depth is limited; 5000 levels are beyond that limit.
    QTest::newRow("deep nesting in an unknown entry")
        << build(keyFields, oneRow(texts({"0001", "1"})), [](QCborStreamWriter &w) {
               w.append(QLatin1StringView("deep"));
               for (int i = 0; i < 5000; ++i)
                   w.startArray(1);
               w.append(0);
               for (int i = 0; i < 5000; ++i)
                   w.endArray();
           })
        << "nested too deeply" << true;
    // From here on the packets are well formed and decodePacket() takes them; they are refused
    // because they do not fit the layout of the set.
    QTest::newRow("missing field")
        << build({{"CDFILIAL", "text"}}, oneRow(texts({"0001"}))) << "lacks field NRLANCTONF" << false;
    // There are no rows at all, so the kinds are compared from the field list and not when a cell
    // is read.
    QTest::newRow("field of another kind")
        << build({{"CDFILIAL", "text"}, {"NRLANCTONF", "float"}}, [](QCborStreamWriter &w) {
               w.startArray(0);
               w.endArray();
           })
        << "field NRLANCTONF is a float in the packet but a text in the set" << false;
    QTest::newRow("text longer than the field")
        << build(keyFields, oneRow(texts({"00001", "1"})))
        << "has 5 characters; field CDFILIAL holds at most 4" << false;
    // Five characters but ten bytes in UTF-8: the message must count characters, as the field size
    // does.
    QTest::newRow("long multi-byte text")
        << build(keyFields, oneRow(texts({"çãõéí", "1"}))) << "has 5 characters" << false;
}

// A bad packet loads nothing: the set is closed, the error says why.
void TestPacket::refusedWhole()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, generic);

    RecordSet set(layouts::cdsNotasOk());
    QVERIFY(openWithARow(set));
    try {
        set.setData(bytes);
        QFAIL("the packet was loaded");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        // The set puts its layout's name before the reason, so an error tells which set refused
        // the packet.
        QVERIFY2(e.message().startsWith(QStringLiteral("cdsNotasOk: ")), qPrintable(e.message()));
    }
    QVERIFY(!set.isOpen());
    QCOMPARE(set.recordCount(), 0);
    QVERIFY(set.isEmpty());

    Packet packet;
    packet.rows.append({QStringLiteral("untouched")});
    QString error;
    // The decoder accepts exactly the packets marked as not generic, those that only the layout
    // rules out.
    QCOMPARE(decodePacket(bytes, &packet, &error), !generic);
    if (generic) {
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(packet.rows.size(), 1); // the output is left as it was
    }
}

void TestPacket::truncatedAtEveryLength()
{
    // Item rows hold texts, numbers and nulls, so the cuts fall inside every part of a packet:
    // heads, field list, cells and the end.
    RecordSet source(layouts::cdsItemProduto());
    source.setData(sampleRows(layouts::cdsItemProduto()));
    const QByteArray bytes = source.data();

    RecordSet set(layouts::cdsItemProduto());
    // Stops one byte short of the whole, which is a valid packet; length 0 is included.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        Packet packet;
        QString error;
        QVERIFY2(!decodePacket(bytes.left(n), &packet, &error), qPrintable(QString::number(n)));
        QVERIFY(!error.isEmpty());
        // The failed load of the round before closed the set. Loading the whole packet opens it
        // again, so that finding it closed below is the work of this cut.
        set.setData(bytes);
        QVERIFY_THROWS_EXCEPTION(Error, set.setData(bytes.left(n)));
        QVERIFY(!set.isOpen());
    }
}

// A set reads its rows with a direct reader when they are in the usual
// encoding and with QCborStreamReader otherwise; damaged packets must get the
// same verdict and the same rows either way. The generic decoder followed by
// the in-memory load is the reference.
void TestPacket::corruptedBytesNeverCrash()
{
    RecordSet source(layouts::cdsNotas());
    source.setData(sampleRows(layouts::cdsNotas()));
    const QByteArray bytes = source.data();

    // The standard fixes the sequence of mt19937 for a given seed, so a round number in a failure
    // message points to the same damage on each run.
    std::mt19937 random(7);
    RecordSet set(layouts::cdsNotas());
    RecordSet reference(layouts::cdsNotas());
    int refused = 0;
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray damaged = bytes;
        // One to three bytes are overwritten. The same place may be hit twice, or a byte replaced
        // by its own value, so a round may leave the packet valid.
        const int flips = 1 + int(random() % 3);
        for (int i = 0; i < flips; ++i)
            damaged[qsizetype(random() % quint32(damaged.size()))] = char(random());
        QString error;
        const bool loaded = set.loadPacket(damaged, &error);
        QCOMPARE(set.isOpen(), loaded);
        if (!loaded)
            QVERIFY(!error.isEmpty());

        Packet packet;
        QString referenceError;
        // The reference takes two steps, as a packet may decode well and still not fit the set:
        // damage to a letter of a field name passes the decoder, and the load then finds that
        // field lacking.
        bool expected = decodePacket(damaged, &packet, &referenceError);
        if (expected) {
            try {
                reference.setData(packet);
            } catch (const Error &) {
                expected = false;
            }
        }
        // Only the verdicts have to agree. The two messages may differ in wording, so both are
        // printed to help find the cause.
        QVERIFY2(loaded == expected, qPrintable(QStringLiteral("round %1: %2 / %3")
                                                     .arg(round)
                                                     .arg(error, referenceError)));
        if (loaded) {
            ++accepted;
            // Comparing the packets written back covers all cells at once, including values that
            // the damage changed without making them invalid.
            QCOMPARE(set.data(), reference.data());
        } else {
            ++refused;
        }
    }
    // Both outcomes must have occurred, or the loop would have tested only refusals or only loads.
    QVERIFY(refused > 0);
    QVERIFY(accepted > 0);
}

void TestPacket::loadPacketReportsWithoutThrowing()
{
    RecordSet set(layouts::cdsSemVige());
    QString error;
    // ff is CBOR's break byte, which cannot begin an item.
    QVERIFY(!set.loadPacket(QByteArray("\xff", 1), &error));
    QVERIFY(error.startsWith(QStringLiteral("cdsSemVige: Invalid data packet")));
    RecordSet ok(layouts::cdsSemVige());
    ok.createDataSet();
    // The set that just refused a packet can be loaded again. This packet has an empty array of
    // rows, which is valid: the set is open and holds no records.
    QVERIFY(set.loadPacket(ok.data(), &error));
    QVERIFY(set.isOpen());
    QVERIFY(set.isEmpty());

    // A handler's failure is not the packet's: it travels on.
    ok.insert();
    ok.fieldByName(QStringLiteral("CDFILIAL")).setAsString(QStringLiteral("0001"));
    ok.post();
    // The handler runs as part of the load. loadPacket() turns a refused packet into false and a
    // message, but an exception from a handler must reach the caller, or a failure in the program
    // would be reported as a bad packet.
    set.afterScroll = [](RecordSet &) { throw std::runtime_error("handler failed"); };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, set.loadPacket(ok.data(), &error));
}

QTEST_GUILESS_MAIN(TestPacket)
#include "tst_packet.moc"
