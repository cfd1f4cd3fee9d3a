/*
 * Runs getNotas against a real test database and checks which invoices and items it selects, how
 * they look in the two packets it returns, and which arguments it refuses. initTestCase fills the
 * database once through Fixture, and the later tests read those rows. Most go through fetch, which
 * parses an argument list into an InvoiceFilter, runs the query and keeps both decoded packets;
 * the refusal and type-list tests call the parsers directly and need no query. The amounts test
 * adds its own invoices, in a month and from a branch that the other tests do not ask for.
 */
#include "fixture.h"
#include "packets.h"
#include "testdb.h"

#include "server/getnotas.h"
#include "server/oledate.h"

#include "protocol/errors.h"
#include "protocol/value.h"
#include "records/layouts.h"

#include <QTest>

using namespace server;

namespace {

// Turns an ISO date such as 2025-01-10 into the OLE day number, here 45667, wrapped in the
// protocol's own date type rather than sent as a bare double.
QVariant ole(const QString &iso)
{
    return QVariant::fromValue(protocol::OleDate{oleFromDate(QDate::fromString(iso, Qt::ISODate))});
}

// Day number zero stands for a date left out. It is accepted for the issue dates when the switch
// is T, but refused as the start of the entry range.
const QVariant noDate = QVariant::fromValue(protocol::OleDate{0});

} // namespace

class TestGetNotas : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filters_data();
    void filters();
    void packetsCarryTheLists();
    void datesMayBePlainNumbers();
    void amountsGoOutAsDoubles_data();
    void amountsGoOutAsDoubles();
    void refusals_data();
    void refusals();
    void operationTypeLists_data();
    void operationTypeLists();

private:
    // The switch comes before the issue dates in this parameter list but goes last in the list it
    // returns. Tests that replace an argument by index depend on the returned order: 0 and 1
    // branches, 2 types, 3 and 4 entry dates, 5 and 6 issue dates, 7 switch.
    QVariantList request(const QString &sending, const QString &receiving, const QString &types, const QString &entryFrom,
                         const QString &entryTo, const QString &issueSwitch, const QString &issueFrom,
                         const QString &issueTo) const;
    // The pointers handed out belong to m_invoices and m_items, so they are valid until the next
    // fetch replaces those packets. On a false return caused by a refusal they are left as the
    // caller set them.
    bool fetch(const QVariantList &args, DecodedPacket **invoices, DecodedPacket **items);

    // Declared before the connection so that it is destroyed after it: members go in reverse
    // order.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    std::unique_ptr<DecodedPacket> m_invoices, m_items;
};

void TestGetNotas::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    // One branch and one operation type contain a quote, so a value pasted into the SQL text
    // instead of being bound would break the statement or change its meaning.
    for (const char *b : {"0001", "0002", "0003", "0'1"})
        QVERIFY(f.branch(QString::fromLatin1(b)));
    for (const char *t : {"51", "52", "53", "9'"})
        QVERIFY(f.operationType(QString::fromLatin1(t)));
    QVERIFY(f.product(QStringLiteral("P1"), QStringLiteral("01020030004"), QStringLiteral("Parafuso inox 6 mm")));
    QVERIFY(f.product(QStringLiteral("P2"), QStringLiteral("01020030005"), QStringLiteral("Porca d'aço")));
    const QString a = QStringLiteral("0001"), b = QStringLiteral("0002");
    // Each row differs from the plain case in one respect that a filter must notice. Invoice 4 is
    // marked S, as received, and is in no expected list; 5 has another receiver, 6 runs the other
    // way, 7 has a quoted sender and 8 a quoted type. Invoice 3 was issued in the year before its
    // exit date, which separates the issue range from the entry range.
    struct Row { QString from, entry, to; QDate exit, issue; QString op, received; int items; };
    const QList<Row> rows{
        {a, QStringLiteral("1"), b, QDate(2025, 1, 10), QDate(2025, 1, 9), QStringLiteral("51"), QStringLiteral("N"), 2},
        {a, QStringLiteral("2"), b, QDate(2025, 1, 15), QDate(2025, 1, 15), QStringLiteral("52"), QStringLiteral("N"), 1},
        {a, QStringLiteral("3"), b, QDate(2025, 1, 20), QDate(2024, 12, 30), QStringLiteral("53"), QStringLiteral("N"), 3},
        {a, QStringLiteral("4"), b, QDate(2025, 1, 20), QDate(2025, 1, 20), QStringLiteral("51"), QStringLiteral("S"), 1},
        {a, QStringLiteral("5"), QStringLiteral("0003"), QDate(2025, 1, 15), QDate(2025, 1, 15), QStringLiteral("51"), QStringLiteral("N"), 1},
        {b, QStringLiteral("6"), a, QDate(2025, 1, 15), QDate(2025, 1, 15), QStringLiteral("51"), QStringLiteral("N"), 1},
        {QStringLiteral("0'1"), QStringLiteral("7"), b, QDate(2025, 1, 15), QDate(2025, 1, 15), QStringLiteral("9'"), QStringLiteral("N"), 1},
        {a, QStringLiteral("8"), b, QDate(2025, 1, 15), QDate(2025, 1, 15), QStringLiteral("9'"), QStringLiteral("N"), 1},
    };
    for (const Row &r : rows) {
        // The amount is ten times the entry number, so invoice 3 is worth 30.0, a value
        // packetsCarryTheLists relies on.
        QVERIFY(f.invoice(r.from, r.entry, r.to, r.exit, r.issue, r.op, QStringLiteral("1"), 10.0 * r.entry.toInt(), r.received));
        // Items are numbered 0001, 0002 and so on; odd ones use P1 and even ones P2, with quantity
        // 1.5 times the number. Item 0002 therefore has P2 and 3.0.
        for (int i = 1; i <= r.items; ++i)
            QVERIFY(f.item(r.from, r.entry, QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')),
                           i % 2 ? QStringLiteral("P1") : QStringLiteral("P2"), i * 1.5));
    }
}

QVariantList TestGetNotas::request(const QString &sending, const QString &receiving, const QString &types,
                                   const QString &entryFrom, const QString &entryTo, const QString &issueSwitch,
                                   const QString &issueFrom, const QString &issueTo) const
{
    return {sending, receiving, types, ole(entryFrom), ole(entryTo),
            issueFrom.isEmpty() ? noDate : ole(issueFrom), issueTo.isEmpty() ? noDate : ole(issueTo), issueSwitch};
}

bool TestGetNotas::fetch(const QVariantList &args, DecodedPacket **invoices, DecodedPacket **items)
{
    // Parsing and running are the two places where a refusal can arise. Either one is logged with
    // its code, since the caller's QVERIFY would report just that fetch returned false.
    InvoiceFilter filter;
    Refusal refusal;
    if (!parseGetNotasArguments(args, &filter, &refusal)) {
        qWarning() << refusal.code << refusal.message;
        return false;
    }
    const protocol::CallContext context(QStringLiteral("test"), QDeadlineTimer(60000), nullptr);
    QByteArray a, b;
    if (!runGetNotas(*m_c, filter, context, &a, &b, &refusal)) {
        qWarning() << refusal.code << refusal.message;
        return false;
    }
    m_invoices = std::make_unique<DecodedPacket>(a);
    m_items = std::make_unique<DecodedPacket>(b);
    *invoices = m_invoices.get();
    *items = m_items.get();
    return m_invoices->ok && m_items->ok;
}

// Expected lists are in packet order, by exit date and then by entry number: for the whole month,
// 1 leaves on the 10th, 2 and 8 on the 15th, 3 on the 20th. The cases move one argument at a time,
// so a failing row points at one condition.
void TestGetNotas::filters_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QStringList>("expected");
    const QString a = QStringLiteral("0001"), b = QStringLiteral("0002");
    // The generic lambda lets the rows pass plain string literals, which convert to QString at the
    // call to request. An empty issue date becomes noDate there.
    auto r = [this](auto... v) { return request(v...); };
    QTest::newRow("every type, whole month") << r(a, b, "T", "2025-01-01", "2025-01-31", "T", "", "")
                                             << QStringList{"1", "2", "8", "3"};
    // This row and the next two show that both ends of the entry range are inclusive: a range
    // starting on the 15th keeps 2 and 8, and one ending on the 10th keeps 1.
    QTest::newRow("entry range starts on an exit date") << r(a, b, "T", "2025-01-15", "2025-01-31", "T", "", "")
                                                        << QStringList{"2", "8", "3"};
    QTest::newRow("entry range ends on an exit date") << r(a, b, "T", "2025-01-01", "2025-01-10", "T", "", "")
                                                      << QStringList{"1"};
    QTest::newRow("one-day entry range") << r(a, b, "T", "2025-01-20", "2025-01-20", "T", "", "") << QStringList{"3"};
    QTest::newRow("between exit dates") << r(a, b, "T", "2025-01-11", "2025-01-14", "T", "", "") << QStringList{};
    // A reversed range is a valid request that selects nothing; it is not refused.
    QTest::newRow("entry range reversed") << r(a, b, "T", "2025-01-31", "2025-01-01", "T", "", "") << QStringList{};
    QTest::newRow("issue range") << r(a, b, "T", "2025-01-01", "2025-01-31", "", "2025-01-01", "2025-01-31")
                                 << QStringList{"1", "2", "8"};
    // The entry range covers January in full, so the issue date alone picks invoice 3, the one
    // issued on 2024-12-30.
    QTest::newRow("issue range on one edge date") << r(a, b, "T", "2025-01-01", "2025-01-31", "", "2024-12-30", "2024-12-30")
                                                  << QStringList{"3"};
    // With the switch at T the 2030 dates must have no effect; if they were applied, the result
    // would be empty.
    QTest::newRow("issue switch T ignores issue dates") << r(a, b, "T", "2025-01-01", "2025-01-31", "T", "2030-01-01", "2030-01-02")
                                                        << QStringList{"1", "2", "8", "3"};
    QTest::newRow("one operation type") << r(a, b, "52", "2025-01-01", "2025-01-31", "T", "", "") << QStringList{"2"};
    QTest::newRow("two operation types") << r(a, b, "51,53", "2025-01-01", "2025-01-31", "T", "", "")
                                         << QStringList{"1", "3"};
    QTest::newRow("operation type with a quote") << r(a, b, "9'", "2025-01-01", "2025-01-31", "T", "", "")
                                                 << QStringList{"8"};
    QTest::newRow("unknown operation type") << r(a, b, "77", "2025-01-01", "2025-01-31", "T", "", "") << QStringList{};
    QTest::newRow("sending branch with a quote") << r("0'1", b, "T", "2025-01-01", "2025-01-31", "T", "", "")
                                                 << QStringList{"7"};
    QTest::newRow("another receiving branch") << r(a, "0003", "T", "2025-01-01", "2025-01-31", "T", "", "")
                                              << QStringList{"5"};
    QTest::newRow("the other direction") << r(b, a, "T", "2025-01-01", "2025-01-31", "T", "", "") << QStringList{"6"};
    // 0' is a prefix of the existing branch 0'1, so a prefix or pattern match would wrongly find
    // invoice 7.
    QTest::newRow("quote is no wildcard") << r("0'", b, "T", "2025-01-01", "2025-01-31", "T", "", "") << QStringList{};
}

void TestGetNotas::filters()
{
    QFETCH(QVariantList, args);
    QFETCH(QStringList, expected);
    DecodedPacket *invoices = nullptr, *items = nullptr;
    QVERIFY(fetch(args, &invoices, &items));
    // The comparison covers the order as well as the selection, so a changed sort in the query
    // fails here.
    QCOMPARE(invoices->keys({QStringLiteral("NRLANCTONF")}), expected);
    // Every item of those invoices, nothing else.
    QStringList itemInvoices = items->keys({QStringLiteral("NRLANCTONF")});
    // An invoice's number appears once per item, so repeats are dropped first. The items are
    // ordered by entry number and not by exit date: the invoices come as 1, 2, 8, 3 but their
    // items as 1, 2, 3, 8, hence the sorted copy of the expected list.
    itemInvoices.removeDuplicates();
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(itemInvoices, sorted);
}

void TestGetNotas::packetsCarryTheLists()
{
    DecodedPacket *invoices = nullptr, *items = nullptr;
    // Type 53 selects invoice 3 alone, which has three items and different exit and issue dates,
    // so swapped date columns would show.
    QVERIFY(fetch(request(QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("53"), QStringLiteral("2025-01-01"),
                          QStringLiteral("2025-01-31"), QStringLiteral("T"), QString(), QString()),
                  &invoices, &items));
    // Names are compared as an ordered list with the layout, so a missing, extra or moved field
    // fails.
    QStringList layoutFields;
    for (const auto &f : records::layouts::cdsNotas().fields)
        layoutFields << f.name;
    QCOMPARE(invoices->fieldNames(), layoutFields);
    QCOMPARE(invoices->rows(), 1);
    QCOMPARE(invoices->text(0, QStringLiteral("IDMARCADO")), QStringLiteral("N"));
    // The type is checked before the text because a null cell has to be told apart from an empty
    // string; STATUS must go out as the latter.
    QCOMPARE(invoices->cell(0, QStringLiteral("STATUS")).metaType().id(), int(QMetaType::QString));
    QCOMPARE(invoices->text(0, QStringLiteral("STATUS")), QString());
    QCOMPARE(invoices->text(0, QStringLiteral("CDFILIAL")), QStringLiteral("0001"));
    QCOMPARE(invoices->text(0, QStringLiteral("NRNOTAFISC")), QStringLiteral("NF3"));
    QCOMPARE(invoices->text(0, QStringLiteral("CDFILIRECE")), QStringLiteral("0002"));
    QCOMPARE(invoices->text(0, QStringLiteral("CDTIPOOPER")), QStringLiteral("53"));
    QCOMPARE(invoices->cell(0, QStringLiteral("VRNOTAFISC")).toDouble(), 30.0);
    QCOMPARE(invoices->cell(0, QStringLiteral("DTENTRSAID")).toDouble(), oleFromDate(QDate(2025, 1, 20)));
    QCOMPARE(invoices->cell(0, QStringLiteral("DTEMISSAO")).toDouble(), oleFromDate(QDate(2024, 12, 30)));

    QStringList itemFields;
    for (const auto &f : records::layouts::cdsItemProduto().fields)
        itemFields << f.name;
    QCOMPARE(items->fieldNames(), itemFields);
    // The key joins the fields with slashes. The trailing slash is there because STATUS, the last
    // field, is empty.
    QCOMPARE(items->keys({QStringLiteral("NRSEQITPROD"), QStringLiteral("CDPRODUTO"), QStringLiteral("CDARVPROD"),
                          QStringLiteral("NMPRODUTO"), QStringLiteral("STATUS")}),
             (QStringList{QStringLiteral("0001/P1/01020030004/Parafuso inox 6 mm/"),
                          QStringLiteral("0002/P2/01020030005/Porca d'aço/"),
                          QStringLiteral("0003/P1/01020030004/Parafuso inox 6 mm/")}));
    QCOMPARE(items->cell(1, QStringLiteral("QTITEMPROD")).toDouble(), 3.0);
    // initTestCase passes neither warehouse nor lot for these items, so both values are the
    // fixture's defaults.
    QCOMPARE(items->text(1, QStringLiteral("CDALMOXARIFE")), QStringLiteral("AL01"));
    QCOMPARE(items->text(1, QStringLiteral("NRLOTEESTQ")), QStringLiteral("LT1"));
}

void TestGetNotas::datesMayBePlainNumbers()
{
    QVariantList args = request(QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"),
                                QStringLiteral("2025-01-10"), QStringLiteral("2025-01-10"), QStringLiteral("T"), QString(), QString());
    // The same day is given once as a double and once as an integer, and the missing issue dates
    // as an integer and a double zero. All four must be read as the OLE form is, which leaves the
    // one-day range that holds invoice 1.
    args[3] = oleFromDate(QDate(2025, 1, 10));            // double
    args[4] = qint64(oleFromDate(QDate(2025, 1, 10)));    // integer
    args[5] = 0;
    args[6] = 0.0;
    DecodedPacket *invoices = nullptr, *items = nullptr;
    QVERIFY(fetch(args, &invoices, &items));
    QCOMPARE(invoices->keys({QStringLiteral("NRLANCTONF")}), QStringList{QStringLiteral("1")});
}

// Amounts keep two decimals and quantities three, so one input can round in one column and survive
// in the other. The double written 2.675 lies slightly below that decimal and becomes 2.67 as an
// amount, but stays 2.675 as a quantity. 0.125 and 0.0625 are exact in binary, so they are true
// halves and go up to 0.13 and 0.063.
void TestGetNotas::amountsGoOutAsDoubles_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("valueOut");
    QTest::addColumn<double>("quantityOut");
    QTest::newRow("0.1 + 0.2") << "A1" << 0.1 + 0.2 << 0.1 + 0.2 << 0.3 << 0.3;
    QTest::newRow("2.675 as displayed") << "A2" << 2.675 << 2.675 << 2.67 << 2.675;
    QTest::newRow("exact halves away from zero") << "A3" << 0.125 << 0.0625 << 0.13 << 0.063;
    QTest::newRow("below the last decimal") << "A4" << 0.004 << 1e-4 << 0.0 << 0.0;
    QTest::newRow("negative") << "A5" << -12.345 << -0.0015 << -12.35 << -0.002;
    QTest::newRow("large") << "A6" << 1234567890123.45 << 999999999999.999 << 1234567890123.45 << 999999999999.999;
}

// Stored units leave as the double nearest to the decimal, every digit of it.
void TestGetNotas::amountsGoOutAsDoubles()
{
    QFETCH(QString, entry);
    QFETCH(double, value);
    QFETCH(double, quantity);
    QFETCH(double, valueOut);
    QFETCH(double, quantityOut);
    const QString sending = QStringLiteral("0003"), receiving = QStringLiteral("0002");
    // Each data row adds an invoice that stays in the database, so later rows find the earlier
    // ones in their packets too. The entry number is therefore looked up instead of assuming row
    // 0.
    Fixture f(*m_c);
    QVERIFY(f.invoice(sending, entry, receiving, QDate(2025, 2, 1), QDate(2025, 2, 1), QStringLiteral("51"),
                      QStringLiteral("1"), value));
    QVERIFY(f.item(sending, entry, QStringLiteral("0001"), QStringLiteral("P1"), quantity, QStringLiteral("L") + entry));
    DecodedPacket *invoices = nullptr, *items = nullptr;
    QVERIFY(fetch(request(sending, receiving, QStringLiteral("T"), QStringLiteral("2025-02-01"), QStringLiteral("2025-02-01"),
                          QStringLiteral("T"), QString(), QString()),
                  &invoices, &items));
    const qsizetype row = invoices->keys({QStringLiteral("NRLANCTONF")}).indexOf(entry);
    const qsizetype itemRow = items->keys({QStringLiteral("NRLANCTONF")}).indexOf(entry);
    QVERIFY(row >= 0 && itemRow >= 0);
    const QVariant v = invoices->cell(row, QStringLiteral("VRNOTAFISC"));
    const QVariant q = items->cell(itemRow, QStringLiteral("QTITEMPROD"));
    QCOMPARE(v.metaType().id(), int(QMetaType::Double));
    QCOMPARE(q.metaType().id(), int(QMetaType::Double));
    // QCOMPARE on doubles allows a small relative difference and would accept 0.30000000000000004
    // for 0.3. Seventeen significant digits identify a double exactly, so comparing the texts
    // catches an error in the last bit.
    QCOMPARE(QString::number(v.toDouble(), 'g', 17), QString::number(valueOut, 'g', 17));
    QCOMPARE(QString::number(q.toDouble(), 'g', 17), QString::number(quantityOut, 'g', 17));
}

// Two codes are kept apart: BadArguments for a wrong number or type of arguments, BadRequest for
// arguments of the right type whose content is unacceptable.
void TestGetNotas::refusals_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("code");
    const QVariantList good = request(QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"),
                                      QStringLiteral("2025-01-01"), QStringLiteral("2025-01-31"), QStringLiteral("T"),
                                      QString(), QString());
    // Works on a copy of the good list, so each case has one fault and the others cannot cause the
    // refusal.
    auto with = [&](int index, const QVariant &value) {
        QVariantList a = good;
        a[index] = value;
        return a;
    };
    QTest::newRow("seven arguments") << good.mid(0, 7) << protocol::codes::BadArguments;
    QTest::newRow("nine arguments") << (good + QVariantList{QStringLiteral("x")}) << protocol::codes::BadArguments;
    QTest::newRow("branch as a number") << with(0, 1) << protocol::codes::BadArguments;
    QTest::newRow("date as text") << with(3, QStringLiteral("2025-01-01")) << protocol::codes::BadArguments;
    QTest::newRow("types as a packet") << with(2, QByteArray("T")) << protocol::codes::BadArguments;
    QTest::newRow("switch as null") << with(7, QVariant()) << protocol::codes::BadArguments;
    QTest::newRow("types with a blank") << with(2, QStringLiteral("01, 05")) << protocol::codes::BadRequest;
    QTest::newRow("types with a semicolon") << with(2, QStringLiteral("01;05")) << protocol::codes::BadRequest;
    QTest::newRow("empty type list") << with(2, QStringLiteral("")) << protocol::codes::BadRequest;
    QTest::newRow("no entry start") << with(3, noDate) << protocol::codes::BadRequest;
    QTest::newRow("entry end out of range") << with(4, QVariant::fromValue(protocol::OleDate{1e9})) << protocol::codes::BadRequest;
    QTest::newRow("unknown issue switch") << with(7, QStringLiteral("X")) << protocol::codes::BadRequest;
    // The good list has no issue dates, which is fine with the switch at T. An empty switch turns
    // the issue filter on, and then they are required.
    QTest::newRow("issue filter without dates") << with(7, QStringLiteral("")) << protocol::codes::BadRequest;
    QTest::newRow("branch too long") << with(1, QStringLiteral("00002")) << protocol::codes::BadRequest;
    QTest::newRow("empty branch") << with(0, QStringLiteral("")) << protocol::codes::BadRequest;
}

void TestGetNotas::refusals()
{
    QFETCH(QVariantList, args);
    QFETCH(QString, code);
    InvoiceFilter filter;
    Refusal refusal;
    // Refusals are decided while parsing, before the database is touched, and must carry a message
    // as well as a code.
    QVERIFY(!parseGetNotasArguments(args, &filter, &refusal));
    QCOMPARE(refusal.code, code);
    QVERIFY(!refusal.message.isEmpty());
}

// A code has one or two characters, and codes are separated by single commas without blanks. For a
// refused list the expected output is empty, even when a valid code came first, as in 01 followed
// by a comma.
void TestGetNotas::operationTypeLists_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("codes");
    QTest::newRow("one") << "01" << true << QStringList{"01"};
    QTest::newRow("three") << "01,05,07" << true << QStringList{"01", "05", "07"};
    QTest::newRow("one-letter code") << "5" << true << QStringList{"5"};
    QTest::newRow("quote inside") << "0'" << true << QStringList{"0'"};
    QTest::newRow("trailing comma") << "01," << false << QStringList{};
    QTest::newRow("double comma") << "01,,05" << false << QStringList{};
    QTest::newRow("code too long") << "001" << false << QStringList{};
    QTest::newRow("leading blank") << " 01" << false << QStringList{};
    // The piece after the comma is two characters long, so the length rule alone would let it
    // through; the tab itself must be refused.
    QTest::newRow("tab") << "01,\t5" << false << QStringList{};
    // Each of the 201 codes is valid by itself, so the refusal can come just from the size of the
    // list.
    QStringList many;
    for (int i = 0; i < 201; ++i)
        many << QStringLiteral("01");
    QTest::newRow("too many") << many.join(u',') << false << QStringList{};
}

void TestGetNotas::operationTypeLists()
{
    QFETCH(QString, list);
    QFETCH(bool, valid);
    QFETCH(QStringList, codes);
    QStringList got;
    QCOMPARE(parseOperationTypes(list, &got), valid);
    QCOMPARE(got, codes);
}

QTEST_GUILESS_MAIN(TestGetNotas)
#include "tst_getnotas.moc"
