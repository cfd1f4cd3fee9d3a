// getCodigosBarras through the real session on loopback: the codes of the
// products asked for, as stored, for any active logged-in operator.

#include "clerklogin.h"
#include "fixture.h"
#include "testdb.h"

#include "server/barcodelist.h"
#include "server/batchinsert.h"
#include "server/operatoradmin.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"
#include "records/packet.h"

#include <QTest>

using namespace server;
namespace codes = protocol::codes;

namespace {

const QString secret = QStringLiteral("ana-secret-1");

// The answer's rows as "CODE PRODUCT", or why the answer is out of shape.
QStringList pairsOf(const protocol::CallResult &r)
{
    // toList() on a variant of another type gives an empty list. The type is tested first and the
    // size second in the next condition, so first() is not reached on an empty list. Each failure
    // comes back as a one-line list, which then shows up in the caller's comparison.
    const QVariantList answer = r.answer.toList();
    if (r.answer.typeId() != QMetaType::QVariantList || answer.size() != 1 || answer.first().typeId() != QMetaType::QByteArray)
        return {QStringLiteral("not an array of 1 packet")};
    records::Packet packet;
    QString error;
    if (!records::decodePacket(answer.first().toByteArray(), &packet, &error))
        return {error};
    // Names, order and kinds are all fixed here, so a renamed or reordered column fails even if
    // the values look right.
    if (packet.fields.size() != 2 || packet.fields[0].name != QLatin1String("CDBARRAS")
        || packet.fields[1].name != QLatin1String("CDPRODUTO") || packet.fields[0].kind != records::FieldKind::Text
        || packet.fields[1].kind != records::FieldKind::Text)
        return {QStringLiteral("not the fields CDBARRAS, CDPRODUTO")};
    QStringList pairs;
    for (const QVariantList &row : std::as_const(packet.rows))
        pairs << row.value(0).toString() + u' ' + row.value(1).toString();
    return pairs;
}

// Wrapped in a QVariant so that the whole list travels as one argument, not as the argument list
// itself.
QVariant texts(const QStringList &list)
{
    QVariantList v;
    for (const QString &s : list)
        v << s;
    return QVariant(v);
}

// Builds a packet of one column and one row per cell. The defaults give what the method expects;
// refused_data changes the kind or the field name to get packets that decode but have the wrong
// content. A null QVariant makes a null cell.
QVariant packetOf(const QVariantList &cells, records::FieldKind kind = records::FieldKind::Text,
                  const QString &field = QStringLiteral("CDPRODUTO"))
{
    records::Packet packet;
    records::FieldDef def;
    def.name = field;
    def.kind = kind;
    packet.fields = {def};
    for (const QVariant &cell : cells)
        packet.rows.append(QVariantList{cell});
    return records::encodePacket(packet);
}

// Callers write out QStringList or QVariantList to choose between this overload and the one above.
QVariant packetOf(const QStringList &products)
{
    QVariantList cells;
    for (const QString &p : products)
        cells << p;
    return packetOf(cells);
}

} // namespace

// The database is seeded and the server started once for all tests, and every session is ana's.
// The tests read the seeded rows without changing them; only disabledOperatorRefused alters
// something, ana's active flag, and it puts that back.
class TestBarcodeList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void codesOfTheProductsAsked_data();
    void codesOfTheProductsAsked();
    void aWholeItemListInOneCall();
    void refused_data();
    void refused();
    void disabledOperatorRefused();

private:
    protocol::CallResult call(const QVariantList &arguments);

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    protocol::BackgroundServer m_server;
};

// Stores three products with hand-written codes for the small cases and 1200 generated ones for
// the long list. The server starts last, so it meets complete data.
void TestBarcodeList::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.branch(QStringLiteral("0002")));
    for (const char *p : {"P1", "P2", "P3"})
        QVERIFY(f.product(QString::fromLatin1(p)));
    const QString insert = QStringLiteral("INSERT INTO CODBARRAS (CDBARRAS, CDGTIN, CDPRODUTO) VALUES (?, ?, ?)");
    // P1: an EAN-13 and the GTIN-14 of its box; P2: a UPC-A; P3: none.
    QVERIFY(f.exec(insert, {QStringLiteral("7891000315507"), QStringLiteral("07891000315507"), QStringLiteral("P1")}));
    QVERIFY(f.exec(insert, {QStringLiteral("17891000315504"), QStringLiteral("17891000315504"), QStringLiteral("P1")}));
    QVERIFY(f.exec(insert, {QStringLiteral("036000291452"), QStringLiteral("00036000291452"), QStringLiteral("P2")}));

    // More products, each with one code, than one statement or one array of
    // the wire takes.
    BatchInsert products(*m_c, QStringLiteral("PRODUTO"),
                         {QStringLiteral("CDPRODUTO"), QStringLiteral("CDARVPROD"), QStringLiteral("NMPRODUTO")});
    BatchInsert barcodes(*m_c, QStringLiteral("CODBARRAS"),
                         {QStringLiteral("CDBARRAS"), QStringLiteral("CDGTIN"), QStringLiteral("CDPRODUTO")});
    // For i = 7 this gives product M0007 with code 2000000000007: eight fixed digits and five
    // counted ones make 13, and the added zero makes the 14 of CDGTIN. Padding both numbers keeps
    // text order equal to counting order, on which aWholeItemListInOneCall relies.
    for (int i = 0; i < 1200; ++i) {
        const QString product = QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0'));
        // Not real GTINs: the method hands out what is stored.
        const QString code = QStringLiteral("20000000%1").arg(i, 5, 10, QLatin1Char('0'));
        QVERIFY2(products.add({product, QStringLiteral("01"), product}, &error), qPrintable(error));
        QVERIFY2(barcodes.add({code, u'0' + code, product}, &error), qPrintable(error));
    }
    // Writes the rows the batches may still hold, products before the codes that refer to them.
    // Skipping this could leave the end of the list out of the table.
    QVERIFY2(products.flush(&error), qPrintable(error));
    QVERIFY2(barcodes.flush(&error), qPrintable(error));

    OperatorStore operators(*m_c);
    // Rights on one branch only: codes are no branch's.
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), secret, {QStringLiteral("0002")}, 10000, &error), qPrintable(error));
    QVERIFY2(m_server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
}

void TestBarcodeList::cleanupTestCase()
{
    m_server.stop();
}

// Logs in afresh for each call. If that fails, the connection's code and message are returned as
// the result of the call, so a test prints the real cause.
protocol::CallResult TestBarcodeList::call(const QVariantList &arguments)
{
    const protocol::ClientOptions o = clerkLogin(m_server.port(), QStringLiteral("ana"), secret);
    protocol::Client client;
    QString code, message;
    if (!client.connectToServer(o, &code, &message)) {
        protocol::CallResult failed;
        failed.code = code;
        failed.message = message;
        return failed;
    }
    return client.call(RemoteObjectName, BarcodeMethodName, arguments);
}

void TestBarcodeList::codesOfTheProductsAsked_data()
{
    QTest::addColumn<bool>("asPacket");
    QTest::addColumn<QStringList>("products");
    QTest::addColumn<QStringList>("pairs");
    // Codes sort as text within a product, so the box's 17891000315504 comes before 7891000315507.
    const QStringList p1{QStringLiteral("17891000315504 P1"), QStringLiteral("7891000315507 P1")};
    // By product and code, each product once however often asked; the same
    // whether the products come as a packet or as an array.
    for (const bool packet : {true, false}) {
        // addRow formats its name, so each case runs once per form and a failure says which form
        // it was.
        const char *form = packet ? "packet" : "array";
        // The answer is ordered by product before code: P2's 036000291452 comes last although it
        // would be first by code, and although P2 was asked for first.
        QTest::addRow("%s: two products, repeated", form)
            << packet << QStringList{"P2", "P1", "P2", "P1"} << (p1 + QStringList{QStringLiteral("036000291452 P2")});
        QTest::addRow("%s: a product without codes", form) << packet << QStringList{"P3"} << QStringList{};
        // A product that doesn't exist adds no rows and is no error; P1's codes still come back.
        QTest::addRow("%s: no such product", form) << packet << QStringList{"P9", "P1"} << p1;
        QTest::addRow("%s: none", form) << packet << QStringList{} << QStringList{};
        // The text is treated as one product code that matches nothing. Taken as part of a
        // statement, its condition could have returned every row.
        QTest::addRow("%s: a code that is SQL", form) << packet << QStringList{"P1' OR '1' = '1"} << QStringList{};
        QTest::addRow("%s: letter case counts", form) << packet << QStringList{"p1"} << QStringList{};
    }
}

// Success is checked before the rows, because several cases expect an empty list and a refused
// call must not pass for one.
void TestBarcodeList::codesOfTheProductsAsked()
{
    QFETCH(bool, asPacket);
    QFETCH(QStringList, products);
    QFETCH(QStringList, pairs);
    const protocol::CallResult r = call(QVariantList{asPacket ? packetOf(products) : texts(products)});
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    QCOMPARE(pairsOf(r), pairs);
}

// Asks in descending order with each third product twice: 1200 + 400 repeats + P2 = 1601 entries.
// The answer must have 1201 rows, one per distinct product, in ascending order.
void TestBarcodeList::aWholeItemListInOneCall()
{
    // Every product of a long list, repeats and all, in one answer: more
    // rows than an array of the wire may hold, both ways.
    QStringList products;
    for (int i = 1199; i >= 0; --i) {
        products << QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 3 == 0)
            products << QStringLiteral("M%1").arg(i, 4, 10, QLatin1Char('0'));
    }
    products << QStringLiteral("P2");
    // Sent as a packet because a plain array of this length would exceed what the wire allows.
    const protocol::CallResult r = call(QVariantList{packetOf(products)});
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    const QStringList pairs = pairsOf(r);
    QCOMPARE(pairs.size(), 1201);
    QCOMPARE(pairs.first(), QStringLiteral("2000000000000 M0000"));
    QCOMPARE(pairs.at(1199), QStringLiteral("2000000001199 M1199"));
    // P2 closes the list because "P" sorts after "M", even though its code is the lowest of all as
    // text.
    QCOMPARE(pairs.last(), QStringLiteral("036000291452 P2"));
}

void TestBarcodeList::refused_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("code");
    // Accepted when sent alone, as the "none" rows above show, so with two of them the number of
    // arguments is what is wrong.
    const QVariant none = packetOf(QStringList{});
    QTest::newRow("no argument") << QVariantList{} << codes::BadArguments;
    QTest::newRow("two arguments") << QVariantList{none, none} << codes::BadArguments;
    QTest::newRow("a text") << QVariantList{QStringLiteral("P1")} << codes::BadArguments;
    // One wrong element refuses the whole call; the valid P1 beside it is not answered on its own.
    QTest::newRow("a number in the array") << QVariantList{QVariant(QVariantList{QStringLiteral("P1"), 2})}
                                           << codes::BadArguments;
    QTest::newRow("a null in the array") << QVariantList{QVariant(QVariantList{QVariant()})} << codes::BadArguments;
    QTest::newRow("an array in the array") << QVariantList{QVariant(QVariantList{QVariant(QVariantList{QStringLiteral("P1")})})}
                                           << codes::BadArguments;
    QTest::newRow("a long text") << QVariantList{texts({QString(101, u'P')})} << codes::BadArguments;
    QTest::newRow("a control character") << QVariantList{texts({QStringLiteral("P\n1")})} << codes::BadArguments;
    // The argument has the type of a packet, so this is refused on decoding and not on its type.
    QTest::newRow("bytes that are no packet") << QVariantList{QByteArray("\xa1\x01\x02")} << codes::BadArguments;
    // From here the packets decode properly, and what fails is the field's name, its kind or a
    // cell.
    QTest::newRow("a packet without CDPRODUTO")
        << QVariantList{packetOf(QVariantList{QStringLiteral("P1")}, records::FieldKind::Text, QStringLiteral("CDBARRAS"))}
        << codes::BadArguments;
    QTest::newRow("CDPRODUTO a number") << QVariantList{packetOf(QVariantList{1.0}, records::FieldKind::Float)}
                                        << codes::BadArguments;
    QTest::newRow("a null product in the packet")
        << QVariantList{packetOf(QVariantList{QStringLiteral("P1"), QVariant()})} << codes::BadArguments;
    QTest::newRow("a control character in the packet")
        << QVariantList{packetOf(QVariantList{QStringLiteral("P\x01")})} << codes::BadArguments;
    QTest::newRow("a long text in the packet") << QVariantList{packetOf(QStringList{QString(101, u'P')})} << codes::BadArguments;
    QStringList tooMany;
    // The <= makes one entry more than the limit. All of them name P1, so the limit applies to the
    // entries sent and not to distinct products. The shape is right, hence BadRequest and not
    // BadArguments.
    for (qsizetype i = 0; i <= MaxBarcodeProducts; ++i)
        tooMany << QStringLiteral("P1");
    QTest::newRow("more than 100,000 products") << QVariantList{packetOf(tooMany)} << codes::BadRequest;
}

void TestBarcodeList::refused()
{
    QFETCH(QVariantList, arguments);
    QFETCH(QString, code);
    const protocol::CallResult r = call(arguments);
    QVERIFY(!r.ok);
    QCOMPARE(r.code, code);
    QVERIFY(!r.message.isEmpty());
}

// Connects on its own instead of using call(), which would log in after the change and be stopped
// there. Here the login comes first and ana is disabled while connected, so the refusal shows that
// the flag is checked on the call itself.
void TestBarcodeList::disabledOperatorRefused()
{
    const protocol::ClientOptions o = clerkLogin(m_server.port(), QStringLiteral("ana"), secret);
    protocol::Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(o, &code, &message), qPrintable(message));
    QString error;
    QVERIFY2(OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), false, &error), qPrintable(error));
    const protocol::CallResult r =
        client.call(RemoteObjectName, BarcodeMethodName, QVariantList{packetOf(QStringList{QStringLiteral("P1")})});
    // Enabled again before the result is checked: a failing QVERIFY returns at once and would
    // leave ana disabled for any test that runs afterwards.
    QVERIFY2(OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), true, &error), qPrintable(error));
    QVERIFY(!r.ok);
    QCOMPARE(r.code, codes::Denied);
}

QTEST_GUILESS_MAIN(TestBarcodeList)
#include "tst_barcodelist.moc"
