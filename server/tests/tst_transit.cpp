/*
 * Checks the list of invoices still in transit between branches: who may see them, how old they
 * are, and how they add up by pair, by age band and in total. One demo set is loaded and partly
 * received at the start, and every test reads what is left of it against a fixed day. The same
 * list is then followed outwards, from readTransit through the remote method and a session to the
 * encoded message and back through transitFromAnswer, and out as CSV. Tests that add invoices
 * delete them again, since the others rely on exactly four being in transit.
 */
#include "fixture.h"
#include "outbound.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/operatoradmin.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"
#include "server/receiptsession.h"
#include "server/transitlist.h"
#include "server/tools/transitprint.h"

#include "protocol/errors.h"
#include "protocol/message.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QTest>

using namespace server;

namespace {

// Shortens each invoice to a text such as "0001>0002 100002 3d", so one comparison checks
// branches, entry, age and order together. The d after %4 is plain text for days, not part of the
// placeholder.
QStringList entries(const TransitList &list)
{
    QStringList keys;
    for (const TransitInvoice &i : list.invoices)
        keys << QStringLiteral("%1>%2 %3 %4d").arg(i.sending, i.receiving, i.entry).arg(i.ageDays);
    return keys;
}

} // namespace

class TestTransit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bands_data();
    void bands();
    void demoSetAfterAReceipt();
    void narrowedAndByRights_data();
    void narrowedAndByRights();
    void ageBandsOnAFixedDate();
    void throughTheMethod();
    void throughTheSession();
    void csvInExactCents();
    void moreThanTheWireLetsAnArrayHold();
    void refusesAMalformedAnswer_data();
    void refusesAMalformedAnswer();

private:
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    // Fixed, because ages are counted from it: an exit on 2025-01-07 is 3 days old whenever the
    // test runs.
    const QDate m_today{2025, 1, 10};
};

// Builds the state the other tests start from: demo data, three operators, and one receipt run
// that takes some invoices out of transit.
void TestTransit::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
    DemoOptions options;
    options.scale = 0;   // the invoices of the documented outcomes alone
    DemoSummary summary;
    QVERIFY2(loadDemoData(*m_c, options, &summary, &error), qPrintable(error));
    OperatorStore operators(*m_c);
    // demo has rights on all four branches and eva on 0003 only. off gets the same rights as demo
    // before being disabled, so an empty list for off can only come from the disabling.
    const QStringList all{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"), QStringLiteral("0004")};
    QVERIFY2(operators.setOperator(QStringLiteral("demo"), QStringLiteral("demo-secret"), all, 10000, &error), qPrintable(error));
    QVERIFY2(operators.setOperator(QStringLiteral("eva"), QStringLiteral("eva-secret"), {QStringLiteral("0003")}, 10000, &error),
             qPrintable(error));
    QVERIFY2(operators.setOperator(QStringLiteral("off"), QStringLiteral("off-secret"), all, 10000, &error), qPrintable(error));
    QVERIFY2(OperatorAdmin(*m_c).setActive(QStringLiteral("off"), false, &error), qPrintable(error));

    // 100001, 100005 and 100006 are received; 100002 to 100004 are refused
    // and stay in transit, beside 100008 (to 0003); 100007 came received.
    ReceiptGenerator generator(*m_c, operators, m_today);
    const protocol::CallContext context(QStringLiteral("demo"), QDeadlineTimer(60000), nullptr);
    QStringList keys;
    for (const char *entry : {"100001", "100002", "100003", "100004", "100005", "100006"})
        keys << QStringLiteral("0001/") + QLatin1String(entry);
    const ReceiptAnswer r = generator.run(invoicesPacket(keys), itemsPacket({}), QStringLiteral("0002"),
                                          QStringLiteral("demo"), context);
    // One refused invoice is enough for ERRO on the whole run, yet the good ones are still
    // received. The count that follows proves it: three from this run and 100007 from the demo
    // data make 4.
    QCOMPARE(r.text, QStringLiteral("ERRO"));
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("NOTATRANSF"), QStringLiteral("IDRECEBIDA = 'S'")), 4);
}

// Takes both ends of each band, where a comparison that is off by one would show: 2 still belongs
// to 0-2 and 3 already to 3-7.
void TestTransit::bands_data()
{
    QTest::addColumn<int>("age");
    QTest::addColumn<QString>("band");
    for (const auto &[age, band] : std::initializer_list<std::pair<int, const char *>>{
             {0, "0-2"}, {2, "0-2"}, {3, "3-7"}, {7, "3-7"}, {8, "8-30"}, {30, "8-30"}, {31, "31+"}, {4000, "31+"}})
        QTest::addRow("%d days", age) << age << QString::fromLatin1(band);
}

void TestTransit::bands()
{
    QFETCH(int, age);
    QFETCH(QString, band);
    QCOMPARE(transitBandName(transitBand(age)), band);
}

void TestTransit::demoSetAfterAReceipt()
{
    TransitList list;
    QString error;
    QVERIFY2(readTransit(*m_c, QStringLiteral("demo"), {}, {}, m_today, &list, &error), qPrintable(error));
    QCOMPARE(list.today, m_today);
    // Sorted by pair first and by exit date only within a pair: 100008 is the oldest at 4 days and
    // still comes last, because 0001>0003 follows 0001>0002.
    QCOMPARE(entries(list), (QStringList{"0001>0002 100002 3d", "0001>0002 100003 3d", "0001>0002 100004 2d",
                                         "0001>0003 100008 4d"}));
    // Each invoice's value is the sum of its items: 30 x 2.35 + 12 x 6.90, ...
    QList<qint64> values;
    QList<int> items;
    for (const TransitInvoice &i : list.invoices) {
        values << i.value;
        items << i.items;
    }
    // Values are whole hundredths, so sums are exact: 70.50 + 82.80 = 153.30 is held as 15330.
    QCOMPARE(values, (QList<qint64>{15330, 63870, 32375, 21840}));
    QCOMPARE(items, (QList<int>{2, 3, 2, 1}));
    QCOMPARE(list.invoices.first().number, QStringLiteral("000005002"));
    QCOMPARE(list.invoices.first().series, QStringLiteral("D1"));
    QCOMPARE(list.invoices.first().exit, QDate(2025, 1, 7));

    QCOMPARE(list.pairs.size(), 2);
    QCOMPARE(list.pairs[0].sending, QStringLiteral("0001"));
    QCOMPARE(list.pairs[0].receiving, QStringLiteral("0002"));
    QCOMPARE(list.pairs[0].invoices, 3);
    // 15330 + 63870 + 32375 for the three invoices to 0002, with 2 + 3 + 2 items.
    QCOMPARE(list.pairs[0].value, 111575);
    QCOMPARE(list.pairs[0].items, 7);
    QCOMPARE(list.pairs[1].receiving, QStringLiteral("0003"));
    QCOMPARE(list.pairs[1].value, 21840);

    // Every band is present even when empty, so a band can be found by its index.
    QCOMPARE(list.bands.size(), TransitBandCount);
    QCOMPARE(list.bands[0].invoices, 1);
    QCOMPARE(list.bands[0].value, 32375);
    QCOMPARE(list.bands[1].invoices, 3);
    // The invoices of 3, 3 and 4 days: 15330 + 63870 + 21840 = 101040. The one of 2 days stands
    // alone in the first band with 32375.
    QCOMPARE(list.bands[1].value, 101040);
    QCOMPARE(list.bands[1].items, 6);
    QCOMPARE(list.bands[2].invoices + list.bands[3].invoices, 0);
    QCOMPARE(list.total.invoices, 4);
    QCOMPARE(list.total.value, 133415);
    QCOMPARE(list.total.items, 8);
}

// An empty branch means no narrowing on that end. A right on either end is enough to see an
// invoice, so eva finds the one sent to 0003 without any right on 0001.
void TestTransit::narrowedAndByRights_data()
{
    QTest::addColumn<QString>("operatorName");
    QTest::addColumn<QString>("sending");
    QTest::addColumn<QString>("receiving");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one pair") << "demo" << "0001" << "0003" << QStringList{"0001>0003 100008 4d"};
    QTest::newRow("one receiving branch") << "demo" << "" << "0002"
                                          << QStringList{"0001>0002 100002 3d", "0001>0002 100003 3d", "0001>0002 100004 2d"};
    QTest::newRow("a pair with nothing") << "demo" << "0002" << "0001" << QStringList{};
    QTest::newRow("rights on the receiving end only") << "eva" << "" << "" << QStringList{"0001>0003 100008 4d"};
    // Missing rights give an empty list and not an error, as do a disabled and an unknown operator
    // in the rows below.
    QTest::newRow("no right on either end") << "eva" << "0001" << "0002" << QStringList{};
    QTest::newRow("a disabled operator") << "off" << "" << "" << QStringList{};
    QTest::newRow("no such operator") << "nobody" << "" << "" << QStringList{};
}

void TestTransit::narrowedAndByRights()
{
    QFETCH(QString, operatorName);
    QFETCH(QString, sending);
    QFETCH(QString, receiving);
    QFETCH(QStringList, expected);
    TransitList list;
    QString error;
    QVERIFY2(readTransit(*m_c, operatorName, sending, receiving, m_today, &list, &error), qPrintable(error));
    QCOMPARE(entries(list), expected);
    // The total counts only what the operator may see, so it gives nothing away about the invoices
    // left out.
    QCOMPARE(list.total.invoices, expected.size());
    QCOMPARE(list.bands.size(), TransitBandCount);
}

void TestTransit::ageBandsOnAFixedDate()
{
    // Invoices of their own from 0004, so the demo set's stay as they are.
    Fixture f(*m_c);
    const QDate today(2025, 3, 31);
    // Both edges of each band, and -1 for an exit dated one day after today. The position sets the
    // value: age 3 stands at index 3 and is worth 4 cents.
    const QList<int> ages{-1, 0, 2, 3, 7, 8, 30, 31, 365};
    for (int i = 0; i < ages.size(); ++i)
        QVERIFY(f.invoice(QStringLiteral("0004"), QStringLiteral("4000%1").arg(i), QStringLiteral("0002"),
                          today.addDays(-ages[i]), today.addDays(-ages[i]), QStringLiteral("51"), QStringLiteral("1"),
                          0.01 * (i + 1)));
    TransitList list;
    QString error;
    // Narrowed to sending branch 0004, which keeps the demo invoices out although they would be in
    // transit on this date too.
    QVERIFY2(readTransit(*m_c, QStringLiteral("demo"), QStringLiteral("0004"), {}, today, &list, &error), qPrintable(error));
    QList<int> got;
    for (const TransitInvoice &i : list.invoices)
        got << i.ageDays;
    // By exit date: the oldest first; an exit dated tomorrow is 0 days old.
    QCOMPARE(got, (QList<int>{365, 31, 30, 8, 7, 3, 2, 0, 0}));
    // Values 1 to 9 cents by age -1, 0, 2 ...: 0-2 holds 1+2+3, 3-7 4+5, 8-30 6+7, 31+ 8+9.
    QCOMPARE(list.bands[0].invoices, 3);
    // Each invoice has its own value, so one in the wrong band changes the sum: the 4 cents of age
    // 3 counted here would give 10 instead of 6.
    QCOMPARE(list.bands[0].value, 6);
    QCOMPARE(list.bands[1].value, 9);
    QCOMPARE(list.bands[2].value, 13);
    QCOMPARE(list.bands[3].value, 17);
    QCOMPARE(list.total.value, 45);
    // Takes the added invoices out again; the tests that follow expect only the demo set.
    QVERIFY(f.exec(QStringLiteral("DELETE FROM NOTATRANSF WHERE CDFILIAL = '0004'")));
}

// Sends the list through the answer format and back: transitCall packs it and transitFromAnswer
// unpacks it, so dates, hundredths, pairs and bands must all survive the trip.
void TestTransit::throughTheMethod()
{
    const protocol::Reply good = transitCall(*m_c, QStringLiteral("demo"), m_today, {QString(), QStringLiteral("0003")});
    QVERIFY(good.ok);
    TransitList list;
    QString error;
    QVERIFY2(transitFromAnswer(good.answer, &list, &error), qPrintable(error));
    QCOMPARE(entries(list), QStringList{"0001>0003 100008 4d"});
    QCOMPARE(list.invoices.first().exit, QDate(2025, 1, 6));
    QCOMPARE(list.invoices.first().value, 21840);
    QCOMPARE(list.today, m_today);
    QCOMPARE(list.pairs.size(), 1);
    QCOMPARE(list.bands.size(), TransitBandCount);
    QCOMPARE(list.total.value, 21840);

    // The method takes exactly two texts, sending and receiving. One argument too few and a number
    // in place of a text are both refused as bad arguments.
    const protocol::Reply count = transitCall(*m_c, QStringLiteral("demo"), m_today, {QString()});
    QVERIFY(!count.ok);
    QCOMPARE(count.code, protocol::codes::BadArguments);
    const protocol::Reply kind = transitCall(*m_c, QStringLiteral("demo"), m_today, {1, QString()});
    QVERIFY(!kind.ok);
    QCOMPARE(kind.code, protocol::codes::BadArguments);
    // Five characters are too long for a branch code. It must be refused, not cut to 0000 or
    // searched for in vain.
    const protocol::Reply size = transitCall(*m_c, QStringLiteral("demo"), m_today, {QStringLiteral("00001"), QString()});
    QVERIFY(!size.ok);
}

void TestTransit::throughTheSession()
{
    QString error;
    // The session gets its day from the function passed in, which keeps ages fixed here as well.
    auto session = ReceiptSession::open(m_db.settings(), [this] { return m_today; }, &error);
    QVERIFY2(session, qPrintable(error));
    const protocol::CallContext eva(QStringLiteral("eva"), QDeadlineTimer(60000), nullptr);
    QVariantList arguments{QString(), QString()};
    const protocol::Reply reply = session->call(eva, RemoteObjectName, QStringLiteral("getTransito"), arguments);
    QVERIFY(reply.ok);
    TransitList list;
    QVERIFY2(transitFromAnswer(reply.answer, &list, &error), qPrintable(error));
    // The logged-in operator's rights and the session's day.
    QCOMPARE(entries(list), QStringList{"0001>0003 100008 4d"});
    QCOMPARE(list.today, m_today);
    // A control character is refused before the database is asked.
    QVariantList unclean{QStringLiteral("0\x01"), QString()};
    QVERIFY(!session->call(eva, RemoteObjectName, QStringLiteral("getTransito"), unclean).ok);
}

void TestTransit::csvInExactCents()
{
    TransitList list;
    QString error;
    QVERIFY2(readTransit(*m_c, QStringLiteral("demo"), {}, {}, m_today, &list, &error), qPrintable(error));
    // The text ends in a line break; skipping empty parts makes last() the total row and not an
    // empty string.
    const QStringList lines = transitCsv(list).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(), QStringLiteral("ROW;SENDING;RECEIVING;ENTRY;NUMBER;SERIES;EXIT;DAYS;BAND;INVOICES;VALUE;ITEMS"));
    QCOMPARE(lines.at(1), QStringLiteral("invoice;0001;0002;100002;000005002;D1;2025-01-07;3;3-7;1;153.30;2"));
    // Each kind of row fills only the columns that apply to it and leaves the others empty, so
    // every row keeps the header's twelve columns. A pair row has six empty ones between RECEIVING
    // and INVOICES.
    QVERIFY(lines.contains(QStringLiteral("pair;0001;0002;;;;;;;3;1115.75;7")));
    // Empty bands are written too, with zeros, so a reader of the file finds the same band rows
    // every time.
    QVERIFY(lines.contains(QStringLiteral("band;;;;;;;;8-30;0;0.00;0")));
    QCOMPARE(lines.last(), QStringLiteral("total;;;;;;;;;4;1334.15;8"));
    // Dividing -5 by 100 in whole numbers gives 0 and loses the sign, so the minus has to be
    // handled apart from the digits.
    QCOMPARE(hundredthsText(-5), QStringLiteral("-0.05"));
    QCOMPARE(hundredthsText(999999999999999), QStringLiteral("9999999999999.99"));
}

void TestTransit::moreThanTheWireLetsAnArrayHold()
{
    // More invoices than one array (1,024 items) or one message (16,384
    // items) of the wire may hold, with cents that must come back exact.
    const int many = 2000;
    Fixture f(*m_c);
    QVERIFY(m_c->db().transaction());
    // Ages run from 0 to 39 days, 50 invoices on each, and the value grows by one hundredth each
    // time from 10.01, so a lost or rounded invoice changes the sum.
    for (int n = 0; n < many; ++n) {
        QVERIFY(f.exec(QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC, CDSERIE,"
                                      " VRNOTAFISC, CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER, CDEMPRESA, IDRECEBIDA)"
                                      " VALUES ('0004', ?, ?, ?, '1', ?, '0003', '0004', ?, '51', '01', 'N')"),
                       {QStringLiteral("M%1").arg(n, 5, 10, QLatin1Char('0')), m_today.addDays(-(n % 40)),
                        QStringLiteral("NF%1").arg(n), 1001 + n, m_today.addDays(-(n % 40))}));
    }
    // Committed before the session opens, because it reads the database through its own settings
    // and would not see an open transaction.
    QVERIFY(m_c->db().commit());

    QString error;
    auto session = ReceiptSession::open(
        m_db.settings(), [this] { return m_today; }, &error);
    QVERIFY2(session, qPrintable(error));
    const protocol::CallContext eva(QStringLiteral("eva"), QDeadlineTimer(60000), nullptr);
    QVariantList arguments{QString(), QString()};
    const protocol::Reply reply = session->call(eva, RemoteObjectName, QStringLiteral("getTransito"), arguments);
    // Done before the reply is checked. A failing check leaves the test at once, and the 2000
    // invoices would then stay behind for the next one.
    QVERIFY(f.exec(QStringLiteral("DELETE FROM NOTATRANSF WHERE NRLANCTONF LIKE 'M%'")));
    QVERIFY(reply.ok);
    // The answer as the client receives it.
    QByteArray body;
    // Encoding is where the limits of the wire would refuse the message, and decoding applies them
    // again on the way in, so both directions have to accept the list.
    QVERIFY2(protocol::encodeMessage(protocol::Message::result(7, reply.answer, arguments), &body, &error), qPrintable(error));
    protocol::Message received;
    protocol::DecodeFailure failure;
    QVERIFY2(protocol::decodeMessage(body, &received, &failure), qPrintable(failure.message));
    TransitList list;
    QVERIFY2(transitFromAnswer(received.answer, &list, &error), qPrintable(error));
    // The extra one is 100008 from the demo set, which eva also sees because it goes to 0003.
    QCOMPARE(list.invoices.size(), many + 1);
    qint64 cents = 0;
    for (const TransitInvoice &i : std::as_const(list.invoices))
        cents += i.value;
    // The sum of 1001 + n for n from 0 to 1999: 2000 x 1001 + 2000 x 1999 / 2 = 2002000 + 1999000
    // = 4001000. It is worked out apart from the list, so the two check each other.
    const qint64 ours = qint64(many) * 1001 + qint64(many) * (many - 1) / 2;
    QCOMPARE(cents, ours + 21840);
    QCOMPARE(list.total.value, cents);
    QCOMPARE(list.total.invoices, many + 1);
    const TransitInvoice &last = list.invoices.last();
    // By exit date, then entry: the last of those sent today.
    QCOMPARE(last.entry, QStringLiteral("M01960"));
    QCOMPARE(last.ageDays, 0);
    QCOMPARE(last.value, 1001 + 1960);
    QCOMPARE(list.pairs.size(), 2);
    QCOMPARE(list.pairs.last().sending, QStringLiteral("0004"));
    QCOMPARE(list.pairs.last().invoices, many);
    QCOMPARE(list.pairs.last().value, ours);
}

// Each row replaces one element of a good answer: 1 holds the invoices and 2 the pairs.
void TestTransit::refusesAMalformedAnswer_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<QVariant>("value");
    // Builds a packet with one invoice that is valid except for the cell given. The cells must
    // follow the field order of cdsTransito, since the index picks the field to spoil: 0 the
    // sending branch, 6 the age, 7 the value, 8 the items.
    auto invoices = [](int field, const QVariant &cell) {
        records::Packet packet;
        packet.fields = records::layouts::cdsTransito().fields;
        QVariantList row{QStringLiteral("0001"),
                         QStringLiteral("0002"),
                         QStringLiteral("1001"),
                         QStringLiteral("NF1"),
                         QStringLiteral("1"),
                         45000.0,
                         3.0,
                         10.5,
                         2.0};
        row[field] = cell;
        packet.rows.append(row);
        return QVariant(records::encodePacket(packet));
    };
    QTest::newRow("invoices as plain arrays") << 1 << QVariant(QVariantList{QVariantList{QStringLiteral("0001")}});
    QTest::newRow("bytes that are no packet") << 1 << QVariant(QByteArray("\xa1\x01\x02", 3));
    // Has no rows, so only a check of the field layout can refuse it.
    QTest::newRow("invoices of another layout")
        << 1 << QVariant(records::encodePacket({records::layouts::cdsDivergencias().fields, {}}));
    // The cell put in is the one already there, so the packet is a valid list of invoices; it is
    // wrong only because it stands where the pairs belong.
    QTest::newRow("pairs in the invoices' layout") << 2 << invoices(0, QStringLiteral("0001"));
    QTest::newRow("a branch code too long") << 1 << invoices(0, QStringLiteral("00001"));
    QTest::newRow("an age that is no count") << 1 << invoices(6, -1.0);
    QTest::newRow("items that are no count") << 1 << invoices(8, 2.5);
    QTest::newRow("no value") << 1 << invoices(7, QVariant());
    // Far beyond what 64 bits can hold. The range must be checked while it is still a double,
    // since converting it to an integer is undefined.
    QTest::newRow("a value out of range") << 1 << invoices(7, 1e300);
}

void TestTransit::refusesAMalformedAnswer()
{
    QFETCH(int, element);
    QFETCH(QVariant, value);
    // Starts from an answer that is good, so the replaced element is the only possible reason for
    // the refusal.
    const protocol::Reply good = transitCall(*m_c, QStringLiteral("demo"), m_today, {QString(), QString()});
    QVERIFY(good.ok);
    QVariantList answer = good.answer.toList();
    answer[element] = value;
    TransitList list;
    QString error;
    QVERIFY(!transitFromAnswer(answer, &list, &error));
    QVERIFY(!error.isEmpty());
    // A refused answer leaves nothing half filled, even when the invoices were good and the pairs
    // after them were not.
    QVERIFY(list.invoices.isEmpty() && list.pairs.isEmpty());
}

QTEST_GUILESS_MAIN(TestTransit)
#include "tst_transit.moc"
