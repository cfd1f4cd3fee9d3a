/*
 * Checks that messages survive encoding to CBOR bytes and decoding back, that unsuitable values
 * and damaged bodies are refused with a telling error, and that texts from a peer are made fit for
 * one log line. Most tests are driven by a table: a function ending in _data fills rows, and its
 * partner runs once per row and fetches the columns by name. For calls, the same bytes are also
 * built and read through Qt's generic CBOR value tree, and the codec must agree with that second
 * path. The helpers build whole bodies, or raw ones that the encoder itself would not produce, and
 * turn decoded calls into strings so that two readings can be compared.
 */
#include "protocol/logtext.h"
#include "protocol/message.h"
#include "protocol/value.h"
#include "protocol/wirevalue.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QDate>
#include <QTest>

using protocol::DecodeFailure;
using protocol::Message;
using protocol::OleDate;

namespace {

// Keys are written in the order they were inserted, since QCborMap does not sort them. Tests that
// compare bytes or shuffle keys rely on that.
QByteArray cbor(const QCborMap &map)
{
    return map.toCborValue().toCbor();
}

// A sound call with id 7, the number badArgumentKindKeepsCallId expects back. Tests that need
// another id or a broken field insert over the key, which replaces the value and leaves the key in
// its place.
QCborMap callMap(const QCborArray &args)
{
    return QCborMap{{QStringLiteral("type"), QStringLiteral("call")},
                    {QStringLiteral("id"), 7},
                    {QStringLiteral("object"), QStringLiteral("qtr41000.rdmRecebRemes")},
                    {QStringLiteral("method"), QStringLiteral("getNotas")},
                    {QStringLiteral("args"), args}};
}

} // namespace

class TestMessage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name through the meta-object and pairs a test with the slot of
    // the same name plus _data. Renaming one without the other cuts the test off from its rows.
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void nonWireValuesRefused_data();
    void nonWireValuesRefused();
    void everyTypeRoundTrips();
    void callsAreWrittenAsTheirValueTree_data();
    void callsAreWrittenAsTheirValueTree();
    void callsReadAsTheirValueTree_data();
    void callsReadAsTheirValueTree();
    void malformedBodies_data();
    void malformedBodies();
    void badArgumentKindKeepsCallId_data();
    void badArgumentKindKeepsCallId();
    void peerTextsStayOneLogLine_data();
    void peerTextsStayOneLogLine();
};

void TestMessage::valuesRoundTrip_data()
{
    // The expected column is separate because the wire does not keep every C++ type: the int 12
    // goes in and a qint64 12 comes back.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("text") << QVariant(QStringLiteral("Filial d'Oeste ç")) << QVariant(QStringLiteral("Filial d'Oeste ç"));
    QTest::newRow("empty text") << QVariant(QString()) << QVariant(QString(""));
    QTest::newRow("int") << QVariant(12) << QVariant(qint64(12));
    // Does not fit in 32 bits, so a narrowing anywhere on the way would change it.
    QTest::newRow("negative int64") << QVariant(qint64(-5000000000)) << QVariant(qint64(-5000000000));
    QTest::newRow("double") << QVariant(1234.5) << QVariant(1234.5);
    QTest::newRow("date") << QVariant::fromValue(OleDate{45678.25}) << QVariant::fromValue(OleDate{45678.25});
    QTest::newRow("no date") << QVariant::fromValue(OleDate{0}) << QVariant::fromValue(OleDate{0});
    // The explicit length 3 is needed because the data starts with a zero byte, at which a plain C
    // string would end.
    QTest::newRow("packet") << QVariant(QByteArray("\x00\x01\xff", 3)) << QVariant(QByteArray("\x00\x01\xff", 3));
    QTest::newRow("null") << QVariant() << QVariant();
    QTest::newRow("array") << QVariant(QVariantList{QStringLiteral("OK"), QByteArray("p")})
                           << QVariant(QVariantList{QStringLiteral("OK"), QByteArray("p")});
}

void TestMessage::valuesRoundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    QByteArray body;
    QString error;
    // The value travels twice, as the answer and as the only argument, so one row covers both
    // places.
    QVERIFY2(protocol::encodeMessage(Message::result(3, value, {value}), &body, &error), qPrintable(error));
    Message back;
    DecodeFailure failure;
    QVERIFY2(protocol::decodeMessage(body, &back, &failure), qPrintable(failure.message));
    // The type is compared on its own because QVariant's == converts between number types: an int
    // 12 equals a qint64 12, and the next check alone would not notice the difference.
    QCOMPARE(back.answer.metaType(), expected.metaType());
    QCOMPARE(back.answer, expected);
    QCOMPARE(back.arguments, QVariantList{expected});
}

void TestMessage::nonWireValuesRefused_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("QDate") << QVariant(QDate(2025, 1, 2));
    QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("a"), 1}});
    // The list itself is a permitted kind, so this row passes only if the check looks inside
    // lists.
    QTest::newRow("nested bool") << QVariant(QVariantList{QStringLiteral("x"), QVariant(false)});
    QVariantList deep{QStringLiteral("x")};
    // The start value is already one list, so MaxValueDepth + 1 wrappings give MaxValueDepth + 2
    // nested lists. Wrapping in an explicit QVariant makes the old list a single element of the
    // new one instead of a copy of it.
    for (int i = 0; i < protocol::MaxValueDepth + 1; ++i)
        deep = QVariantList{QVariant(deep)};
    QTest::newRow("too deep") << QVariant(deep);
}

void TestMessage::nonWireValuesRefused()
{
    QFETCH(QVariant, value);
    // isWireValue and encodeMessage must give the same verdict; a value that passed the first and
    // failed the second would surprise a caller who checks beforehand.
    QVERIFY(!protocol::isWireValue(value));
    QByteArray body;
    QString error;
    QVERIFY(!protocol::encodeMessage(Message::call(1, QStringLiteral("o"), QStringLiteral("m"), {value}), &body, &error));
    // Arguments are counted from 1 in error texts, so the only argument here is number 1.
    QVERIFY(error.startsWith(QStringLiteral("argument 1")));
}

void TestMessage::everyTypeRoundTrips()
{
    // Login appears with a secret and with a ticket, and loginOk with and without a ticket,
    // because these forms fill different fields.
    const QList<Message> messages{
        Message::hello(4096),
        Message::welcome(1 << 20),
        Message::login(QStringLiteral("ana"), QStringLiteral("p@ss \"w\"")),
        Message::loginOk(),
        Message::ticketLogin(QStringLiteral("ana"), QStringLiteral("q9Z_-ticket")),
        Message::loginOk(QStringLiteral("q9Z_-ticket")),
        Message::call(9, QStringLiteral("qtr41000.rdmRecebRemes"), QStringLiteral("GeraEntrada"),
                      {QByteArray("a"), QByteArray("b"), QStringLiteral("0002"), QStringLiteral("ana")}),
        Message::result(9, QVariantList{QStringLiteral("OK")}, {QStringLiteral("T")}),
        Message::error(0, QStringLiteral("idle"), QStringLiteral("bye")),
    };
    // All fields are compared for all messages, also those a type does not use. A field that is
    // dropped in encoding, or filled by decoding when it should stay at its default, shows up
    // either way.
    for (const Message &m : messages) {
        QByteArray body;
        QString error;
        QVERIFY(protocol::encodeMessage(m, &body, &error));
        Message back;
        DecodeFailure failure;
        QVERIFY2(protocol::decodeMessage(body, &back, &failure), qPrintable(failure.message));
        QCOMPARE(back.type, m.type);
        QCOMPARE(back.version, m.version);
        QCOMPARE(back.maxFrameBytes, m.maxFrameBytes);
        QCOMPARE(back.operatorName, m.operatorName);
        QCOMPARE(back.secret, m.secret);
        QCOMPARE(back.ticket, m.ticket);
        QCOMPARE(back.id, m.id);
        QCOMPARE(back.object, m.object);
        QCOMPARE(back.method, m.method);
        QCOMPARE(back.arguments, m.arguments);
        QCOMPARE(back.answer, m.answer);
        QCOMPARE(back.code, m.code);
        QCOMPARE(back.text, m.text);
    }
}

void TestMessage::callsAreWrittenAsTheirValueTree_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("none") << QVariantList{};
    // The last text has 300 characters, so its length no longer fits in one byte. The others cover
    // an empty text and characters of two, three and four UTF-8 bytes.
    QTest::newRow("texts") << QVariantList{QStringLiteral("0001"), QString(), QStringLiteral("ação ✓ \U0001F600"),
                                           QString(300, u'x')};
    // The integers sit around the points where a CBOR head grows: 23 fits in the first byte, 24
    // needs one more, 256 needs two, 65536 four and 2^40 eight. Negatives are stored as -1 - n, so
    // -25 is stored as 24 and is the first to need an extra byte. The floating values include a
    // negative zero, a whole number and a float rather than a double.
    QTest::newRow("numbers") << QVariantList{0, -1, 23, 24, -25, 255, 256, 65536, qint64(1) << 40,
                                             QVariant::fromValue(quint64(1) << 62), 1.5, -0.0, 1e300,
                                             3.0, QVariant(2.5f)};
    QTest::newRow("dates and nulls") << QVariantList{QVariant::fromValue(OleDate{45000.25}),
                                                     QVariant::fromValue(OleDate{0}), QVariant()};
    // Lengths go through the same heads as integers: 23 still fits in the first byte, while 70000
    // needs four more.
    QTest::newRow("packets") << QVariantList{QByteArray(), QByteArray(23, 'a'), QByteArray(70000, '\x01'),
                                             QByteArray(3, '\0')};
    // A QStringList stands beside the QVariantList because it is a different QVariant type that
    // must also come out as a CBOR array.
    QTest::newRow("nested lists") << QVariantList{QVariantList{1, QVariantList{QStringLiteral("a"), QVariant()}},
                                                  QStringList{QStringLiteral("x"), QStringLiteral("y")}};
}

void TestMessage::callsAreWrittenAsTheirValueTree()
{
    QFETCH(QVariantList, args);
    // The reference is built one argument at a time with toCbor, so encodeMessage is measured
    // against the value tree and not against its own output.
    QCborArray tree;
    for (const QVariant &arg : args) {
        QCborValue value;
        QString error;
        QVERIFY2(protocol::toCbor(arg, &value, &error), qPrintable(error));
        tree.append(value);
    }
    QCborMap map = callMap(tree);
    // callMap says 7, while the message below is made with id 9; the bytes could not match without
    // this.
    map.insert(QStringLiteral("id"), 9);
    QByteArray body;
    QString error;
    QVERIFY(protocol::encodeMessage(
        Message::call(9, QStringLiteral("qtr41000.rdmRecebRemes"), QStringLiteral("getNotas"), args), &body,
        &error));
    // Equal bytes are demanded, not just equal meaning, so key order and the chosen head sizes
    // count too. Hex keeps a mismatch readable.
    QCOMPARE(body.toHex(), cbor(map).toHex());
}

namespace {

// A value with its kind and null-ness spelled out, nested lists included:
// QVariant's == takes a null text for an empty one.
QString described(const QVariant &value)
{
    // An invalid QVariant has no type name, and a null pointer would otherwise lose the
    // distinction; it is described as "invalid".
    QString kind = QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "invalid");
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return kind + (value.toString().isNull() ? QStringLiteral(" null") : QStringLiteral(" ")
                                                                                 + value.toString());
    case QMetaType::QByteArray:
        return kind + (value.toByteArray().isNull() ? QStringLiteral(" null")
                                                    : QStringLiteral(" ") + value.toByteArray().toHex());
    case QMetaType::QVariantList: {
        QStringList items;
        // Items are described recursively, so a null text deep inside a list is still told apart
        // from an empty one.
        for (const QVariant &item : value.toList())
            items << described(item);
        return kind + QStringLiteral(" [") + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    default:
        // The id of a custom type is assigned at run time and cannot be a case label, hence the
        // comparison here. With 17 significant digits two different doubles never print alike.
        if (value.metaType() == QMetaType::fromType<OleDate>())
            return kind + QStringLiteral(" ") + QString::number(value.value<OleDate>().days, 'g', 17);
        return kind + QStringLiteral(" ") + value.toString();
    }
}

// What the value tree makes of a call body: the message, or its error.
QString treeReading(const QByteArray &body)
{
    QCborStreamReader reader(body);
    const QCborValue root = QCborValue::fromCbor(reader);
    // fromCbor stops after one complete item, so leftover bytes raise no error by themselves.
    // Comparing the offset with the size is what makes them count as malformed.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != body.size())
        return QStringLiteral("malformed");
    const QCborMap map = root.toMap();
    const QStringList known{QStringLiteral("type"), QStringLiteral("id"), QStringLiteral("object"),
                            QStringLiteral("method"), QStringLiteral("args")};
    // The value tree accepts any key, so the decoder's rule against unknown ones is repeated here.
    // The text must stay word for word that of decodeMessage, as callsReadAsTheirValueTree
    // compares the strings.
    for (const QCborValue &key : map.keys()) {
        if (!known.contains(key.toString()))
            return QStringLiteral("refused: unknown key \"%1\" in a \"call\" message").arg(key.toString());
    }
    QStringList out{QString::number(map.value(QStringLiteral("id")).toInteger()),
                    map.value(QStringLiteral("object")).toString(), map.value(QStringLiteral("method")).toString()};
    int n = 0;
    for (const QCborValue item : map.value(QStringLiteral("args")).toArray()) {
        QVariant value;
        QString error;
        // Counted before the conversion so that the first argument is number 1, as in the
        // decoder's errors. The first refused argument ends the reading.
        ++n;
        if (!protocol::fromCbor(item, &value, &error))
            return QStringLiteral("refused: argument %1: %2").arg(n).arg(error);
        out << described(value);
    }
    return out.join(u'|');
}

QString decoderReading(const QByteArray &body)
{
    Message m;
    DecodeFailure failure;
    // A failure with a call id means the body was sound but the call was refused; without one the
    // body counts as malformed and the detailed text is dropped. treeReading makes the same split,
    // which lets the results be compared directly.
    if (!protocol::decodeMessage(body, &m, &failure))
        return failure.callId ? QStringLiteral("refused: ") + failure.message : QStringLiteral("malformed");
    QStringList out{QString::number(m.id), m.object, m.method};
    for (const QVariant &argument : m.arguments)
        out << described(argument);
    return out.join(u'|');
}

// A call body as writeCall lays it out, around `items` (raw CBOR) as its
// `count` arguments.
QByteArray callAround(const QByteArray &items, int count)
{
    QByteArray body;
    QCborStreamWriter writer(&body);
    // Both containers announce their size up front, so CBOR needs no closing byte and neither is
    // ended through the writer.
    writer.startMap(5);
    writer.append(QStringLiteral("type"));
    writer.append(QStringLiteral("call"));
    writer.append(QStringLiteral("id"));
    writer.append(qint64(7));
    writer.append(QStringLiteral("object"));
    writer.append(QStringLiteral("qtr41000.rdmRecebRemes"));
    writer.append(QStringLiteral("method"));
    writer.append(QStringLiteral("GeraEntrada"));
    writer.append(QStringLiteral("args"));
    writer.startArray(quint64(count));
    // The raw bytes go around the writer, which neither checks nor counts them. That is how a row
    // can hold invalid items or fewer than `count` announces.
    body += items;
    return body;
}

} // namespace

// Calls in the writer's own layout are read straight from their bytes; what
// comes out must be what the value tree gives, kinds and null texts
// included, and anything the tree refuses must still be refused.
void TestMessage::callsReadAsTheirValueTree_data()
{
    QTest::addColumn<QByteArray>("body");

    const auto written = [](const QVariantList &args) {
        QByteArray body;
        QString error;
        protocol::encodeMessage(Message::call(9, QStringLiteral("qtr41000.rdmRecebRemes"),
                                              QStringLiteral("GeraEntrada"), args),
                                &body, &error);
        return body;
    };
    // A null and an empty text stand side by side: described tells them apart, so both readings
    // must agree on which is which.
    QTest::newRow("written: texts") << written({QStringLiteral("0001"), QString(), QString(""),
                                                QStringLiteral("ação ✓ 😀"), QString(300, u'x')});
    QTest::newRow("written: numbers") << written({0, -1, 23, 24, -25, 65536, -70000, 1.5, -0.0, 1e300,
                                                  QVariant(2.5f)});
    QTest::newRow("written: int64 bounds") << written({std::numeric_limits<qint64>::min(),
                                                       std::numeric_limits<qint64>::max()});
    QTest::newRow("written: dates, nulls, packets")
        << written({QVariant::fromValue(OleDate{45000.25}), QVariant::fromValue(OleDate{0}), QVariant(),
                    QByteArray(), QByteArray(""), QByteArray(70000, '\x01')});
    // One list to start with and MaxValueDepth - 1 wrappings make exactly MaxValueDepth nested
    // lists.
    QVariantList deepest{QStringLiteral("x")};
    for (int i = 0; i < protocol::MaxValueDepth - 1; ++i)
        deepest = QVariantList{QVariant(deepest)};
    QTest::newRow("written: nested lists")
        << written({QVariantList{1, QVariantList{QStringLiteral("a"), QVariant()}}, QVariantList{},
                    QVariant(deepest)});

    const auto hex = [](const char *items, int count) { return callAround(QByteArray::fromHex(items), count); };
    QTest::newRow("text in chunks") << hex("7f616161626fff", 1);
    // 7f opens a text of unknown length and ff closes it at once, a valid way to write an empty
    // text.
    QTest::newRow("empty text in no chunks") << hex("7fff", 1);
    // Two chunks of one byte each, 01 and 02, between the opening 5f and the closing ff.
    QTest::newRow("packet in chunks") << hex("5f4101410" "2ff", 1);
    // The text claims two bytes; c3 begins a two-byte character, but 28 cannot continue it.
    QTest::newRow("bad UTF-8") << hex("62c328", 1);
    // This is 2^64 - 1, valid as a CBOR integer but twice too large for a qint64. The next row is
    // -2^64, equally valid CBOR and equally out of range.
    QTest::newRow("integer past int64") << hex("1bffffffffffffffff", 1);
    QTest::newRow("negative past int64") << hex("3bffffffffffffffff", 1);
    // Both are 1.5, first in two bytes and then in four, sizes that must read as the same number.
    QTest::newRow("half and single floats") << hex("f93e00fa3fc00000", 2);
    QTest::newRow("undefined") << hex("f7", 1);
    // The content under the tag is the integer 20000 rather than a floating number; the next row
    // holds the integer -1.
    QTest::newRow("date of whole days") << hex("da004f4c45194e20", 1);
    QTest::newRow("date of negative days") << hex("da004f4c4520", 1);
    // The eight bytes after fb are positive infinity.
    QTest::newRow("date not finite") << hex("da004f4c45fb7ff0000000000000", 1);
    QTest::newRow("date of a text") << hex("da004f4c456131", 1);
    QTest::newRow("list of unknown length") << hex("9f0102ff", 1);
    // Eight lists around the integer 1; the next row has nine, so the two rows stand on either
    // side of the limit.
    QTest::newRow("lists as deep as may be") << hex("818181818181818101", 1);
    QTest::newRow("lists one level too deep") << hex("81818181818181818101", 1);
    QTest::newRow("a boolean") << hex("f5", 1);
    // The array announces two arguments but the data ends after one.
    QTest::newRow("fewer arguments than announced") << hex("01", 2);

    // The same five keys with id before type, which is not the layout the writer uses, so the
    // result must not depend on key order.
    QCborMap reordered{{QStringLiteral("id"), 7},
                       {QStringLiteral("type"), QStringLiteral("call")},
                       {QStringLiteral("object"), QStringLiteral("o")},
                       {QStringLiteral("method"), QStringLiteral("m")},
                       {QStringLiteral("args"), QCborArray{QStringLiteral("0001")}}};
    QTest::newRow("keys in another order") << cbor(reordered);
    QCborMap extra = callMap({QStringLiteral("0001"), QByteArray()});
    extra.insert(QStringLiteral("note"), QStringLiteral("ignored"));
    QTest::newRow("a key more") << cbor(extra);
    QTest::newRow("bytes after the call") << written({QStringLiteral("0001")}) + QByteArray(1, '\0');
}

void TestMessage::callsReadAsTheirValueTree()
{
    QFETCH(QByteArray, body);
    // The expected side is computed from the same body, so a row needs no stored result, only
    // bytes worth trying.
    QCOMPARE(decoderReading(body), treeReading(body));
}

void TestMessage::malformedBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("mentions");

    // A sound message that the next rows damage, so that the damage is the only reason for
    // refusal.
    const QByteArray hello = cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("hello")},
                                           {QStringLiteral("version"), 1},
                                           {QStringLiteral("maxFrame"), 4096}});
    QTest::newRow("garbage") << QByteArray("\xff\xfe\xfd\x00", 4) << QStringLiteral("malformed CBOR");
    // 4096 takes three bytes at the very end, so the cut removes exactly the last value: the map
    // announces three pairs and the third key has nothing after it.
    QTest::newRow("truncated") << hello.left(hello.size() - 3) << QStringLiteral("malformed CBOR");
    QTest::newRow("trailing byte") << hello + QByteArray(1, '\0') << QStringLiteral("after the message");
    QTest::newRow("a key this version does not know")
        << cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("hello")},
                         {QStringLiteral("version"), 1},
                         {QStringLiteral("maxFrame"), 4096},
                         {QStringLiteral("ticket"), QStringLiteral("x")}})
        << QStringLiteral("unknown key \"ticket\"");
    QTest::newRow("not a map") << QCborValue(QCborArray{1, 2}).toCbor() << QStringLiteral("CBOR map");
    QTest::newRow("no type") << cbor(QCborMap{{QStringLiteral("id"), 1}}) << QStringLiteral("\"type\"");
    QTest::newRow("unknown type") << cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("shutdown-now")}})
                                  << QStringLiteral("unknown message type");
    QTest::newRow("version as text")
        << cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("hello")},
                         {QStringLiteral("version"), QStringLiteral("1")},
                         {QStringLiteral("maxFrame"), 4096}})
        << QStringLiteral("\"version\"");
    QTest::newRow("login without secret")
        << cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("login")}, {QStringLiteral("operator"), QStringLiteral("a")}})
        << QStringLiteral("\"secret\"");
    QTest::newRow("login with a secret and a ticket")
        << cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("login")},
                         {QStringLiteral("operator"), QStringLiteral("a")},
                         {QStringLiteral("secret"), QStringLiteral("s")},
                         {QStringLiteral("ticket"), QStringLiteral("t")}})
        << QStringLiteral("not both");
    QTest::newRow("login with an empty ticket")
        << cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("login")},
                         {QStringLiteral("operator"), QStringLiteral("a")},
                         {QStringLiteral("ticket"), QString()}})
        << QStringLiteral("\"ticket\"");
    QTest::newRow("ticket too long")
        << cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("login-ok")}, {QStringLiteral("ticket"), QString(300, u't')}})
        << QStringLiteral("\"ticket\"");
    QTest::newRow("ticket not a text")
        << cbor(QCborMap{{QStringLiteral("type"), QStringLiteral("login-ok")}, {QStringLiteral("ticket"), 7}})
        << QStringLiteral("\"ticket\"");
    QCborMap noId = callMap({});
    noId.remove(QStringLiteral("id"));
    QTest::newRow("call without id") << cbor(noId) << QStringLiteral("\"id\"");
    QCborMap zeroId = callMap({});
    zeroId.insert(QStringLiteral("id"), 0);
    // Zero is also what failure.callId holds when no call can be named, so it cannot serve as the
    // id of a real one.
    QTest::newRow("call id 0") << cbor(zeroId) << QStringLiteral("\"id\"");
    QCborMap argsNotArray = callMap({});
    argsNotArray.insert(QStringLiteral("args"), QStringLiteral("0001"));
    QTest::newRow("args not an array") << cbor(argsNotArray) << QStringLiteral("\"args\"");
    QCborMap longName = callMap({});
    longName.insert(QStringLiteral("method"), QString(300, u'm'));
    QTest::newRow("method name too long") << cbor(longName) << QStringLiteral("\"method\"");
    // A byte string that claims 2^40 bytes inside an otherwise sound call.
    QByteArray hugeString = cbor(callMap({QByteArray("x")}));
    // The packet "x" is encoded as 41 78. Searching from the end finds it in the arguments, which
    // are the last key of the map.
    const qsizetype at = hugeString.lastIndexOf(QByteArray("\x41x", 2));
    QVERIFY(at > 0);
    // The new head is 5b with an eight-byte length of 2^40, followed by the single byte "x". The
    // decoder has to notice the shortage from the claimed length without trying to reserve that
    // much memory.
    hugeString.replace(at, 2, QByteArray::fromHex("5b0000010000000000") + "x");
    QTest::newRow("string length beyond data") << hugeString << QStringLiteral("malformed CBOR");
    // Each 81 byte opens a list of one element, so this is 100000 levels that never close. It has
    // to end in an error and not in exhausted stack.
    QTest::newRow("deep nesting") << QByteArray(100000, '\x81') << QStringLiteral("malformed CBOR");
    // Sound apart from the "same" key added below. Its two arguments have positions 0 and 1, the
    // first a text and the second null, so [0] names one that was sent back and [2] lies past the
    // end.
    const QCborMap result{{QStringLiteral("type"), QStringLiteral("result")},
                          {QStringLiteral("id"), 1},
                          {QStringLiteral("answer"), QCborValue()},
                          {QStringLiteral("args"), QCborArray{QStringLiteral("T"), QCborValue()}}};
    for (const auto &[name, same] : {std::pair{"same naming a sent-back argument", QCborValue(QCborArray{0})},
                                     std::pair{"same past the arguments", QCborValue(QCborArray{2})},
                                     std::pair{"same not an array", QCborValue(1)}}) {
        QCborMap bad = result;
        bad.insert(QStringLiteral("same"), same);
        QTest::newRow(name) << cbor(bad) << QStringLiteral("\"same\"");
    }
}

void TestMessage::malformedBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, mentions);
    Message m;
    DecodeFailure failure;
    QVERIFY(!protocol::decodeMessage(body, &m, &failure));
    // None of these bodies may be blamed on a call, not even those of type call that fail in a
    // field other than an argument's kind.
    QCOMPARE(failure.callId, quint64(0));
    QVERIFY2(failure.message.contains(mentions), qPrintable(failure.message));
}

void TestMessage::badArgumentKindKeepsCallId_data()
{
    QTest::addColumn<QCborValue>("argument");
    // All of these are well-formed CBOR, so the refusal comes from the kind of the value and not
    // from damaged bytes.
    QTest::newRow("bool") << QCborValue(true);
    QTest::newRow("map") << QCborValue(QCborMap{{1, 2}});
    QTest::newRow("foreign tag") << QCborValue(QCborTag(1), QCborValue(0));
    // The right tag does not suffice; what it encloses must be a number.
    QTest::newRow("date tag on text") << QCborValue(QCborTag(protocol::OleDateTag), QCborValue(QStringLiteral("2025-01-01")));
    QTest::newRow("undefined simple") << QCborValue(QCborSimpleType(99));
}

void TestMessage::badArgumentKindKeepsCallId()
{
    QFETCH(QCborValue, argument);
    Message m;
    DecodeFailure failure;
    // The bad value follows a good one, so the error must say argument 2. The id 7 from callMap
    // must be kept, which lets the refusal be tied to that call.
    QVERIFY(!protocol::decodeMessage(cbor(callMap({QStringLiteral("0001"), argument})), &m, &failure));
    QCOMPARE(failure.callId, quint64(7));
    QVERIFY2(failure.message.startsWith(QStringLiteral("argument 2")), qPrintable(failure.message));
}

void TestMessage::peerTextsStayOneLogLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << "ana" << "ana";
    // The line break becomes a question mark, so the rest cannot pass for a log entry of its own.
    // The cut falls after 30 characters: 4 for "ana?", 20 for the time and 6 for " info ", with
    // the dots added on top.
    QTest::newRow("forged line") << "ana\n2025-01-01T00:00:00Z info qtr.server: login ok" << "ana?2025-01-01T00:00:00Z info ...";
    // Only the escape character is replaced. The "[2J" after it is ordinary text once nothing
    // introduces it.
    QTest::newRow("escape sequence") << "a\x1b[2Jb" << "a?[2Jb";
    // U+2028 is not an ASCII control character, but some viewers break a line at it, so it is
    // replaced as well.
    QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b") << "a?b";
}

void TestMessage::peerTextsStayOneLogLine()
{
    QFETCH(QString, text);
    QFETCH(QString, logged);
    // The limit of 30 is part of the expected texts; changing it shifts where the second row is
    // cut.
    QCOMPARE(protocol::logText(text, 30), logged);
}

// The tests run without an application object, so nothing here may depend on an event loop. The
// generated moc source must be included afterwards because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_APPLESS_MAIN(TestMessage)
#include "tst_message.moc"
