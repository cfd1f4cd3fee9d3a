/*
 * Runs the receipt generator against a real test database and checks both its answer and the rows
 * it leaves behind. Before each test the tables are emptied and refilled with a fixed set of
 * invoices, so tests share a connection but no results. Most tests build request packets from
 * "branch/number" keys, call the generator directly and decode the three answer packets back into
 * such keys. They then count entries, stock movements and stock positions. The last test takes the
 * longer path, through a running server and two client threads, to show that simultaneous requests
 * do not book an invoice twice.
 */
#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"

#include <QTest>

#include <latch>
#include <thread>

using namespace server;

namespace {

// The generator is given this date instead of the clock's. The profile periods in init() are set
// around it: one ends the day before, another begins on this very day.
const QDate today(2025, 3, 1);
// The sending branch of the test invoices. Its transit stock is what a receipt uses up.
const QString a = QStringLiteral("0001");
// The receiving branch, and the only one the test operator has a right to.
const QString b = QStringLiteral("0002");

// Takes the list by value, so the caller's own list keeps its order.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The members below the second "private" are helpers and are not run as
// tests.
class TestReceipt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void eachOutcome_data();
    void eachOutcome();
    void mixedShipment();
    void repeatWritesNothingNew();
    void clientCopiesAreNotTrusted();
    void fieldsInAnyOrder();
    void wholeRequestRefused_data();
    void wholeRequestRefused();
    void stopsBetweenInvoices_data();
    void stopsBetweenInvoices();
    void twoClientsConfirmTheSameInvoices();

private:
    // A null context means a generous one: 60 seconds and no stop flag. Only the test of early
    // stopping passes its own.
    ReceiptAnswer run(const QStringList &invoices, const QStringList &items, const protocol::CallContext *context = nullptr);
    // Returns a count rather than a yes or no, so that an invoice booked twice shows up as 2.
    qint64 entries(const QString &entry);

    // Declared before the connection, because members are destroyed in reverse order: the
    // connection closes before the database it belongs to goes away.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

// Opens the one connection that the tests share. If this fails, Qt Test runs none of the test
// functions, so they may use m_c without checking it.
void TestReceipt::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
}

// Every test starts from the same data: invoices from 0001 to 0002 that hit
// each rule, named after what they show.
void TestReceipt::init()
{
    // Qt Test calls init() before each data row too, not just before each test function, so what
    // one row books is gone when the next begins.
    QString error;
    QVERIFY2(clearAllData(*m_c, &error), qPrintable(error));
    Fixture f(*m_c);
    for (const QString &branch : {a, b, QStringLiteral("0003")})
        QVERIFY(f.branch(branch));
    QVERIFY(f.operationType(QStringLiteral("51")));
    QVERIFY(f.series(b, QStringLiteral("1")));
    QVERIFY(f.series(QStringLiteral("0003"), QStringLiteral("9")));   // registered, but for another branch
    for (const char *p : {"P1", "P2", "P3", "P4"})
        QVERIFY(f.product(QString::fromLatin1(p)));
    // Valid on the exit date, 10 February, but over on 28 February, one day before today. The
    // refusal of PRF therefore shows that the period is held against the day of receipt, not the
    // day of exit.
    QVERIFY(f.profile(QStringLiteral("P2"), QStringLiteral("PA2"), 1, QStringLiteral("S"), QDate(2024, 1, 1), QDate(2025, 2, 28)));
    QVERIFY(f.profile(QStringLiteral("P3"), QStringLiteral("PA3"), 1, QStringLiteral("S"), QDate(2020, 1, 1), QDate(2020, 12, 31)));
    // Begins exactly today and has no end date. VER is accepted only if the first day counts as
    // valid and the expired version 1 does not stand in the way.
    QVERIFY(f.profile(QStringLiteral("P3"), QStringLiteral("PA3"), 2, QStringLiteral("S"), QDate(2025, 3, 1), QDate()));
    // Long expired, yet OK1 contains this product and must still be accepted: with "N" in this
    // place an expired profile does not block the receipt. P1 has no profile at all and passes as
    // well.
    QVERIFY(f.profile(QStringLiteral("P4"), QStringLiteral("PA4"), 1, QStringLiteral("N"), QDate(2019, 1, 1), QDate(2019, 12, 31)));

    const QDate exit(2025, 2, 10);
    // The defaults describe an ordinary invoice: registered series, not yet received, addressed to
    // the branch the operator may use. Each call below then spells out only what makes its invoice
    // different.
    auto invoice = [&](const QString &entry, const QString &series = QStringLiteral("1"),
                       const QString &received = QStringLiteral("N"), const QString &to = b) {
        return f.invoice(a, entry, to, exit, exit, QStringLiteral("51"), series, 100.0, received);
    };
    QVERIFY(invoice(QStringLiteral("OK1")));
    // Without a last argument the item's own quantity goes into transit, so here 10 are sent and
    // 10 are waiting. A last argument sets a different amount.
    QVERIFY(f.item(a, QStringLiteral("OK1"), QStringLiteral("0001"), QStringLiteral("P1"), 10, QStringLiteral("L1")));
    QVERIFY(f.item(a, QStringLiteral("OK1"), QStringLiteral("0002"), QStringLiteral("P4"), 2.5, QStringLiteral("L2")));
    QVERIFY(invoice(QStringLiteral("SER"), QStringLiteral("9")));
    QVERIFY(f.item(a, QStringLiteral("SER"), QStringLiteral("0001"), QStringLiteral("P1"), 1, QStringLiteral("L3")));
    QVERIFY(invoice(QStringLiteral("PRF")));
    QVERIFY(f.item(a, QStringLiteral("PRF"), QStringLiteral("0001"), QStringLiteral("P1"), 1, QStringLiteral("L4")));
    QVERIFY(f.item(a, QStringLiteral("PRF"), QStringLiteral("0002"), QStringLiteral("P2"), 3, QStringLiteral("L4")));
    QVERIFY(invoice(QStringLiteral("VER")));
    QVERIFY(f.item(a, QStringLiteral("VER"), QStringLiteral("0001"), QStringLiteral("P3"), 4, QStringLiteral("L6")));
    QVERIFY(invoice(QStringLiteral("STK")));
    // Ten on the invoice but only 6 in transit, so the receipt cannot be covered.
    QVERIFY(f.item(a, QStringLiteral("STK"), QStringLiteral("0001"), QStringLiteral("P1"), 10, QStringLiteral("L9"), 6));
    QVERIFY(invoice(QStringLiteral("RCV"), QStringLiteral("1"), QStringLiteral("S")));
    // Nothing is left in transit, as after a real receipt. A generator that checked stock before
    // the received flag would refuse this invoice.
    QVERIFY(f.item(a, QStringLiteral("RCV"), QStringLiteral("0001"), QStringLiteral("P1"), 1, QStringLiteral("L7"), 0));
    // Goes to a branch the operator has no right to. Only the test of refused requests sends it.
    QVERIFY(invoice(QStringLiteral("OTH"), QStringLiteral("1"), QStringLiteral("N"), QStringLiteral("0003")));
    QVERIFY(f.item(a, QStringLiteral("OTH"), QStringLiteral("0001"), QStringLiteral("P1"), 1, QStringLiteral("L8")));
    // Two items on one transit position that holds exactly their sum.
    QVERIFY(invoice(QStringLiteral("TWO")));
    QVERIFY(f.item(a, QStringLiteral("TWO"), QStringLiteral("0001"), QStringLiteral("P1"), 3, QStringLiteral("L5")));
    QVERIFY(f.item(a, QStringLiteral("TWO"), QStringLiteral("0002"), QStringLiteral("P1"), 4, QStringLiteral("L5")));
    // Sums a double gets wrong: ten items of 0.1 on a transit position the
    // database summed from ten parts of 0.1; 0.1 + 0.2 against 0.3; and ten
    // times 0.1 against 0.999.
    QVERIFY(invoice(QStringLiteral("TEN")));
    QVERIFY(invoice(QStringLiteral("ADD")));
    QVERIFY(invoice(QStringLiteral("SHORT")));
    for (int s = 1; s <= 10; ++s) {
        // Item sequences are text padded to four digits, so 1 becomes "0001" and 10 becomes
        // "0010".
        const QString sequence = QStringLiteral("%1").arg(s, 4, 10, QLatin1Char('0'));
        QVERIFY(f.item(a, QStringLiteral("TEN"), sequence, QStringLiteral("P1"), 0.1, QStringLiteral("LT10")));
        // The first item puts 0.999 in transit and the other nine add 0, while the ten items
        // together ask for 1.000. The shortfall is one thousandth, the smallest step the stock is
        // stored in.
        QVERIFY(f.item(a, QStringLiteral("SHORT"), sequence, QStringLiteral("P1"), 0.1, QStringLiteral("LSH"), s == 1 ? 0.999 : 0));
    }
    QVERIFY(f.item(a, QStringLiteral("ADD"), QStringLiteral("0001"), QStringLiteral("P1"), 0.1, QStringLiteral("LA"), 0.3));
    QVERIFY(f.item(a, QStringLiteral("ADD"), QStringLiteral("0002"), QStringLiteral("P1"), 0.2, QStringLiteral("LA"), 0));
    // Five invoices of five items with 2 each, so each lot LC1 to LC5 has 10 in transit. They
    // serve the test with two clients.
    for (int i = 1; i <= 5; ++i) {
        const QString entry = QStringLiteral("C%1").arg(i);
        QVERIFY(invoice(entry));
        for (int s = 1; s <= 5; ++s)
            QVERIFY(f.item(a, entry, QStringLiteral("%1").arg(s, 4, 10, QLatin1Char('0')), QStringLiteral("P1"), 2,
                           QStringLiteral("LC%1").arg(i)));
    }
    OperatorStore operators(*m_c);
    // The right covers only the receiving branch. The name and password must match those the
    // clients log in with in the last test.
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), QStringLiteral("pw-ana"), {b}, 10000, &error), qPrintable(error));
}

// Builds a new store and generator for each call, so a repeated call can know of the earlier one
// only through the database.
ReceiptAnswer TestReceipt::run(const QStringList &invoices, const QStringList &items, const protocol::CallContext *context)
{
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext relaxed(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    return generator.run(invoicesPacket(invoices), itemsPacket(items), b, QStringLiteral("ana"), context ? *context : relaxed);
}

qint64 TestReceipt::entries(const QString &entry)
{
    // An invoice is identified by sending branch and number together, hence both in the condition.
    return Fixture(*m_c).count(QStringLiteral("ENTRADA"), QStringLiteral("CDFILIAL = ? AND NRLANCTONF = ?"), {a, entry});
}

void TestReceipt::eachOutcome_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("generated");
    QTest::addColumn<QStringList>("withoutProfile");
    QTest::addColumn<QStringList>("refused");
    // Number of entries expected in the database. It is separate from the answer because an
    // invoice can be answered OK without anything being written.
    QTest::addColumn<int>("written");
    QTest::newRow("generated") << "OK1" << "OK" << QStringList{"0001/OK1"} << QStringList{} << QStringList{} << 1;
    // The last part of the key is the error text, which for an unregistered series is the series
    // itself, here 9.
    QTest::newRow("series not registered") << "SER" << "ERRO" << QStringList{} << QStringList{}
                                           << QStringList{"0001/SER/9"} << 0;
    // Only item 0002 is reported, since P1 in item 0001 is fine, but the invoice is booked whole
    // or not at all: nothing is written for item 0001 either.
    QTest::newRow("item without valid profile") << "PRF" << "ERRO" << QStringList{} << QStringList{"0001/PRF/0002/PA2"}
                                                << QStringList{} << 0;
    QTest::newRow("later profile version in force") << "VER" << "OK" << QStringList{"0001/VER"} << QStringList{}
                                                    << QStringList{} << 1;
    QTest::newRow("irregular stock") << "STK" << "ERRO" << QStringList{} << QStringList{}
                                     << QStringList{"0001/STK/IrreEsto"} << 0;
    // Counts as generated for the client, though no new entry is made. This lets a client repeat a
    // request whose answer it lost.
    QTest::newRow("already received") << "RCV" << "OK" << QStringList{"0001/RCV"} << QStringList{} << QStringList{} << 0;
    QTest::newRow("transit used up exactly") << "TWO" << "OK" << QStringList{"0001/TWO"} << QStringList{} << QStringList{} << 1;
    // Adding 0.1 ten times as doubles gives 0.9999999999999999, so comparing doubles would miss
    // equality with 1.
    QTest::newRow("ten times 0.1 is exactly 1") << "TEN" << "OK" << QStringList{"0001/TEN"} << QStringList{} << QStringList{} << 1;
    // As doubles this sum is 0.30000000000000004, more than 0.3, and the invoice would be refused
    // for lack of stock.
    QTest::newRow("0.1 + 0.2 is exactly 0.3") << "ADD" << "OK" << QStringList{"0001/ADD"} << QStringList{} << QStringList{} << 1;
    QTest::newRow("one thousandth short") << "SHORT" << "ERRO" << QStringList{} << QStringList{}
                                          << QStringList{"0001/SHORT/IrreEsto"} << 0;
}

void TestReceipt::eachOutcome()
{
    QFETCH(QString, entry);
    QFETCH(QString, answer);
    QFETCH(QStringList, generated);
    QFETCH(QStringList, withoutProfile);
    QFETCH(QStringList, refused);
    QFETCH(int, written);
    Fixture f(*m_c);
    // Lot L9 belongs to STK alone and holds 6. Rows that write nothing compare it again at the
    // end.
    const double transitBefore = f.stockOf(a, TransitWarehouse, b, QStringLiteral("P1"), QStringLiteral("L9"));

    const ReceiptAnswer r = run({a + u'/' + entry}, {});
    QCOMPARE(r.text, answer);
    const DecodedPacket ok(r.generated), semVige(r.withoutProfile), irr(r.refused);
    // Checked before the keys, so that a packet that cannot be read is not mistaken for an empty
    // one where an empty list is expected.
    QVERIFY(ok.ok && semVige.ok && irr.ok);
    QCOMPARE(ok.keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}), generated);
    QCOMPARE(semVige.keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD"),
                           QStringLiteral("DSERRO")}),
             withoutProfile);
    QCOMPARE(irr.keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("DSERRO")}), refused);

    QCOMPARE(entries(entry), qint64(written));
    // The condition reads as (written or RCV): a booked invoice must now be marked received, RCV
    // was so from the start, and a refused one must stay unmarked.
    const QString receivedFlag = written || entry == QLatin1String("RCV") ? QStringLiteral("S") : QStringLiteral("N");
    QCOMPARE(f.count(QStringLiteral("NOTATRANSF"), QStringLiteral("CDFILIAL = ? AND NRLANCTONF = ? AND IDRECEBIDA = ?"),
                     {a, entry, receivedFlag}),
             1);
    if (entry == QLatin1String("OK1")) {
        QCOMPARE(f.count(QStringLiteral("ITEMENTRADA")), 2);
        // Two movements per item, one out of transit and one into the receiving warehouse, so 2
        // items make 4.
        QCOMPARE(f.count(QStringLiteral("MOVESTOQUE")), 4);
        // A transit position lies under the sending branch, with the receiving branch as its
        // location. After the receipt it stays at zero while the goods appear under the receiving
        // branch.
        QCOMPARE(f.stockOf(a, TransitWarehouse, b, QStringLiteral("P1"), QStringLiteral("L1")), 0.0);
        QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), QStringLiteral("L1")), 10.0);
        QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P4"), QStringLiteral("L2")), 2.5);
        QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("CDOPERADOR = 'ana' AND CDFILIPROC = '0002'")), 1);
    }
    if (entry == QLatin1String("TWO")) {
        QCOMPARE(f.stockOf(a, TransitWarehouse, b, QStringLiteral("P1"), QStringLiteral("L5")), 0.0);
        // Both items land on the same position: 3 + 4 = 7.
        QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), QStringLiteral("L5")), 7.0);
    }
    // Exactly: the stored thousandths, not a double near them.
    auto holds = [&](const QString &branch, const QString &warehouse, const QString &lot, qint64 thousandths) {
        // Compares whole thousandths inside the database, so 0.3 is looked up as 300 and no
        // rounding can hide a difference. It returns the number of matching positions, which must
        // be 1.
        return f.count(QStringLiteral("ESTOQUE"),
                       QStringLiteral("CDFILIAL = ? AND CDALMOXARIFE = ? AND NRLOTEESTQ = ? AND QTESTOQUE = ?"),
                       {branch, warehouse, lot, thousandths});
    };
    if (entry == QLatin1String("TEN")) {
        QCOMPARE(holds(a, TransitWarehouse, QStringLiteral("LT10"), 0), 1);
        QCOMPARE(holds(b, QStringLiteral("AL01"), QStringLiteral("LT10"), 1000), 1);
        QCOMPARE(f.count(QStringLiteral("MOVESTOQUE")), 20);
    }
    if (entry == QLatin1String("ADD")) {
        QCOMPARE(holds(a, TransitWarehouse, QStringLiteral("LA"), 0), 1);
        QCOMPARE(holds(b, QStringLiteral("AL01"), QStringLiteral("LA"), 300), 1);
    }
    if (entry == QLatin1String("SHORT"))
        QCOMPARE(holds(a, TransitWarehouse, QStringLiteral("LSH"), 999), 1);
    // Includes RCV: although answered OK, it must not move stock a second time.
    if (!written) {
        QCOMPARE(f.count(QStringLiteral("ITEMENTRADA")), 0);
        QCOMPARE(f.count(QStringLiteral("MOVESTOQUE")), 0);
        QCOMPARE(f.stockOf(a, TransitWarehouse, b, QStringLiteral("P1"), QStringLiteral("L9")), transitBefore);
    }
}

// Each invoice is judged by itself: the faulty ones make the overall text ERRO but do not hold
// back the good ones in the same request.
void TestReceipt::mixedShipment()
{
    const ReceiptAnswer r = run({QStringLiteral("0001/OK1"), QStringLiteral("0001/SER"), QStringLiteral("0001/PRF"),
                                 QStringLiteral("0001/STK"), QStringLiteral("0001/VER")},
                                {QStringLiteral("0001/OK1/0001"), QStringLiteral("0001/PRF/0002")});
    QCOMPARE(r.text, QStringLiteral("ERRO"));
    // The expected list also fixes the order: invoices come back in the order they were sent.
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), (QStringList{"OK1", "VER"}));
    QCOMPARE(DecodedPacket(r.refused).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("DSERRO")}),
             (QStringList{"SER/9", "STK/IrreEsto"}));
    // PRF appears here and not among the refused, since a missing profile is reported per item in
    // its own packet.
    QCOMPARE(DecodedPacket(r.withoutProfile).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD")}),
             (QStringList{"PRF/0002"}));
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("ENTRADA")), 2);
    QCOMPARE(entries(QStringLiteral("PRF")), 0);
}

// The second round finds the invoice already received and must give the same answer. Booking again
// would leave 8 movements and a stock of 20 instead of 4 and 10.
void TestReceipt::repeatWritesNothingNew()
{
    for (int round = 0; round < 2; ++round) {
        const ReceiptAnswer r = run({QStringLiteral("0001/OK1")}, {QStringLiteral("0001/OK1/0001")});
        QCOMPARE(r.text, QStringLiteral("OK"));
        QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), QStringList{"OK1"});
    }
    Fixture f(*m_c);
    QCOMPARE(entries(QStringLiteral("OK1")), 1);
    QCOMPARE(f.count(QStringLiteral("MOVESTOQUE")), 4);
    QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), QStringLiteral("L1")), 10.0);
}

void TestReceipt::fieldsInAnyOrder()
{
    // Fields in another order, with one the layout does not know and names
    // in other letters, as a record set would take them.
    records::Packet invoices, items;
    records::decodePacket(invoicesPacket({QStringLiteral("0001/OK1")}), &invoices, nullptr);
    records::decodePacket(itemsPacket({QStringLiteral("0001/OK1/0002")}), &items, nullptr);
    records::FieldDef extra;
    extra.name = QStringLiteral("EXTRA");
    extra.size = 3;
    for (records::Packet *p : {&invoices, &items}) {
        // Fields and row values are turned round and extended in step, so each value still stands
        // under its own field. Changing only one of them would make a different request, not a
        // reordered one.
        std::reverse(p->fields.begin(), p->fields.end());
        p->fields.prepend(extra);
        // Starts after the added field and takes every second one, which leaves the packet with a
        // mix of upper and lower case names.
        for (qsizetype f = 1; f < p->fields.size(); f += 2)
            p->fields[f].name = p->fields[f].name.toLower();
        for (QVariantList &row : p->rows) {
            std::reverse(row.begin(), row.end());
            row.prepend(QStringLiteral("X"));
        }
    }
    // Calls the generator directly, because run() would build its own packets in the normal
    // layout.
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    const ReceiptAnswer r = generator.run(records::encodePacket(invoices), records::encodePacket(items), b,
                                          QStringLiteral("ana"), context);
    QCOMPARE(r.text, QStringLiteral("OK"));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}),
             QStringList{"0001/OK1"});
    QCOMPARE(entries(QStringLiteral("OK1")), 1);
}

void TestReceipt::clientCopiesAreNotTrusted()
{
    // The client sends one of the two items, with a quantity of 999 and a
    // product that does not exist: the entry is still the server's own.
    const ReceiptAnswer r = run({QStringLiteral("0001/OK1")}, {QStringLiteral("0001/OK1/0002")});
    QCOMPARE(r.text, QStringLiteral("OK"));
    Fixture f(*m_c);
    // Both items are entered although only 0002 was sent: the item list comes from the server's
    // tables.
    QCOMPARE(f.count(QStringLiteral("ITEMENTRADA")), 2);
    // Stored in thousandths and hundredths: 999 is 999000, 100.00 is 10000.
    QCOMPARE(f.count(QStringLiteral("ITEMENTRADA"), QStringLiteral("CDPRODUTO = 'FAKE' OR QTITEMPROD = 999000")), 0);
    QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P4"), QStringLiteral("L2")), 2.5);
    QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("VRNOTAFISC = 10000")), 1);
}

void TestReceipt::wholeRequestRefused_data()
{
    QTest::addColumn<QByteArray>("invoices");
    QTest::addColumn<QByteArray>("items");
    // A piece of text the answer must contain, so that a request refused for some other reason
    // does not pass the row.
    QTest::addColumn<QString>("mentions");
    const QByteArray okInvoice = invoicesPacket({QStringLiteral("0001/OK1")});
    const QByteArray noItems = itemsPacket({});
    // Pairs a good invoice with an unknown one. The good one must not be booked either, unlike in
    // a mixed shipment, where the invoices are known and merely fail a rule.
    QTest::newRow("unknown invoice") << invoicesPacket({QStringLiteral("0001/OK1"), QStringLiteral("0001/NOPE")}) << noItems
                                     << "0001/NOPE";
    QTest::newRow("unknown item") << okInvoice << itemsPacket({QStringLiteral("0001/OK1/0099")}) << "0099";
    // The item exists in the database, but its invoice is not part of this request.
    QTest::newRow("item of an invoice not sent") << okInvoice << itemsPacket({QStringLiteral("0001/VER/0001")})
                                                 << "não pertence";
    // The request names a branch the operator may use, yet 0001/OTH is addressed to 0003. The
    // right is checked against each invoice's receiver too.
    QTest::newRow("receiving branch without right")
        << invoicesPacket({QStringLiteral("0001/OK1"), QStringLiteral("0001/OTH")}) << noItems << "0003";
    QTest::newRow("garbage invoice packet") << QByteArray("garbage") << noItems << "cdsNotasAux";
    QTest::newRow("garbage item packet") << okInvoice << QByteArray("\xa1\x01\x02", 3) << "cdsItensAux";
    QTest::newRow("items where invoices belong") << itemsPacket({QStringLiteral("0001/OK1/0001")}) << noItems
                                                 << "cdsNotasAux";
    records::Packet wrongKind;
    // Has the fields but no rows, so the wrong kind of the key field must be enough for a refusal.
    wrongKind.fields = records::layouts::cdsNotasAux().fields;
    wrongKind.fields[0].kind = records::FieldKind::Float;
    QTest::newRow("key field of another kind") << records::encodePacket(wrongKind) << noItems << "CDFILIAL";
    // The number has 11 characters, more than its field takes. It must be refused rather than cut,
    // as a shortened key could match another invoice.
    QTest::newRow("key longer than its field") << invoicesPacket({QStringLiteral("0001/OK1"), QStringLiteral("0001/12345678901")})
                                               << noItems << "NRLANCTONF";
    QTest::newRow("invoice without key") << invoicesPacket({QStringLiteral("0001/OK1"), QStringLiteral("/")}) << noItems
                                         << "chave";
    // The keys are read from the bytes without decoding the rows; these are
    // what that reading must refuse as the decoding does.
    auto changed = [](const QByteArray &bytes, auto &&change) {
        records::Packet p;
        records::decodePacket(bytes, &p, nullptr);
        change(p);
        return records::encodePacket(p);
    };
    // Names match whatever their letter case: such a packet is read, and
    // what is refused in it is its real fault.
    QTest::newRow("null key named in other letters")
        << changed(okInvoice, [](records::Packet &p) { p.fields[1].name = QStringLiteral("NrLanctoNf"); p.rows[0][1] = QVariant(); })
        << noItems << "NRLANCTONF is not a text";
    // This field is not a key, but its kind is still checked. The value becomes a text as well, so
    // that it agrees with the changed field.
    QTest::newRow("other field of another kind")
        << changed(okInvoice, [](records::Packet &p) { p.fields[2].kind = records::FieldKind::Text; p.rows[0][2] = QString(); })
        << noItems << "DTENTRSAID is text";
    QTest::newRow("null key") << changed(okInvoice, [](records::Packet &p) { p.rows[0][1] = QVariant(); }) << noItems
                              << "NRLANCTONF is not a text";
    QTest::newRow("control character in a key")
        << changed(okInvoice, [](records::Packet &p) { p.rows[0][1] = QStringLiteral("OK") + QChar(1) + QStringLiteral("1"); }) << noItems
        << "NRLANCTONF";
    QTest::newRow("null item sequence")
        << okInvoice << changed(itemsPacket({QStringLiteral("0001/OK1/0001")}), [](records::Packet &p) { p.rows[0][2] = QVariant(); })
        << "NRSEQITPROD is not a text";
}

// A refused request has a text of its own, neither OK nor ERRO, and still carries three readable
// packets without rows, so a client can decode the answer as usual.
void TestReceipt::wholeRequestRefused()
{
    QFETCH(QByteArray, invoices);
    QFETCH(QByteArray, items);
    QFETCH(QString, mentions);
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    const ReceiptAnswer r = generator.run(invoices, items, b, QStringLiteral("ana"), context);
    QVERIFY2(r.text.startsWith(QStringLiteral("Requisição recusada")), qPrintable(r.text));
    QVERIFY2(r.text.contains(mentions), qPrintable(r.text));
    for (const QByteArray &packet : {r.generated, r.withoutProfile, r.refused}) {
        const DecodedPacket p(packet);
        QVERIFY(p.ok);
        QCOMPARE(p.rows(), 0);
    }
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("ENTRADA")), 0);
    // OK1 is in most of these requests and would be accepted alone, so it shows that nothing was
    // booked before the fault was found.
    QCOMPARE(f.count(QStringLiteral("NOTATRANSF"), QStringLiteral("NRLANCTONF = 'OK1' AND IDRECEBIDA = 'N'")), 1);
}

void TestReceipt::stopsBetweenInvoices_data()
{
    QTest::addColumn<bool>("stopping");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("deadline passed") << false << "Tempo limite";
    QTest::newRow("server stopping") << true << "desligado";
}

void TestReceipt::stopsBetweenInvoices()
{
    QFETCH(bool, stopping);
    QFETCH(QString, mentions);
    std::atomic<bool> stop{stopping};
    // Only one cause applies at a time: a timer of 0 has expired at once, while the stopping row
    // has 60 seconds left. The flag is passed by address and must outlive the context.
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(stopping ? 60000 : 0), &stop);
    const ReceiptAnswer r = run({QStringLiteral("0001/OK1"), QStringLiteral("0001/VER")}, {}, &context);
    QVERIFY2(r.text.contains(mentions), qPrintable(r.text));
    // The text tells how many invoices were finished, here none of the two, so the limits are
    // checked before the first invoice as well.
    QVERIFY2(r.text.contains(QStringLiteral("0 de 2")), qPrintable(r.text));
    QCOMPARE(DecodedPacket(r.generated).rows(), 0);
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("ENTRADA")), 0);
}

void TestReceipt::twoClientsConfirmTheSameInvoices()
{
    protocol::BackgroundServer server;
    QString error;
    // The sessions get the fixed date through a function, as the generator does directly in the
    // other tests. Otherwise the result would depend on the day of the run.
    QVERIFY2(server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings(), [] { return today; }), &error),
             qPrintable(error));
    const QStringList keys{QStringLiteral("0001/C1"), QStringLiteral("0001/C2"), QStringLiteral("0001/C3"),
                           QStringLiteral("0001/C4"), QStringLiteral("0001/C5")};
    const QByteArray invoices = invoicesPacket(keys);
    const QByteArray items = itemsPacket({});
    constexpr int clients = 2;
    // Holds both threads until each has tried to connect, so that the two calls start together and
    // compete for the same invoices.
    std::latch ready(clients);
    QString answers[clients];
    QStringList generated[clients];
    QString failures[clients];
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        // The thread number is captured by value because the loop goes on changing it. Each thread
        // writes only to its own element of the arrays, so no lock is needed.
        threads.emplace_back([&, i] {
            protocol::Client client;
            protocol::ClientOptions o;
            o.port = server.port();
            o.operatorName = QStringLiteral("ana");
            o.secret = QStringLiteral("pw-ana");
            QString code, message;
            const bool connected = client.connectToServer(o, &code, &message);
            // Reached even after a failed connection; returning earlier would leave the other
            // thread waiting forever.
            ready.arrive_and_wait();
            if (!connected) {
                failures[i] = message;
                return;
            }
            const protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"),
                                                       {invoices, items, b, QStringLiteral("ana")});
            if (!r.ok) {
                failures[i] = r.message;
                return;
            }
            // The answer is a list with the text first and the packet of generated invoices
            // second.
            answers[i] = r.answer.toList().value(0).toString();
            generated[i] = DecodedPacket(r.answer.toList().value(1).toByteArray()).keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")});
        });
    }
    // Joined before any check, because a failing QCOMPARE returns from the function, and
    // destroying a thread that is still joinable ends the program.
    for (auto &t : threads)
        t.join();
    Fixture f(*m_c);
    for (int i = 0; i < clients; ++i) {
        QVERIFY2(failures[i].isEmpty(), qPrintable(failures[i]));
        QCOMPARE(answers[i], QStringLiteral("OK"));
        // Both clients must be told that all five invoices are done, whichever of them booked each
        // one. The order is left open here.
        QCOMPARE(sorted(generated[i]), keys);
    }
    for (const QString &key : keys) {
        // Takes the part after the slash: "0001/C1" gives C1, whose lot is LC1.
        const QString entry = key.section(u'/', 1);
        QCOMPARE(entries(entry), 1);
        QCOMPARE(f.stockOf(a, TransitWarehouse, b, QStringLiteral("P1"), QStringLiteral("L") + entry), 0.0);
        QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), QStringLiteral("L") + entry), 10.0);
    }
    // Five invoices of five items with two movements each make 50. Booking them once per client
    // would make 100.
    QCOMPARE(f.count(QStringLiteral("MOVESTOQUE")), 5 * 5 * 2);
}

// Provides a main() with an event-capable core application but no GUI, so the tests run without a
// display.
QTEST_GUILESS_MAIN(TestReceipt)
#include "tst_receipt.moc"
