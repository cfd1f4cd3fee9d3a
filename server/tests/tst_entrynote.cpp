/*
 * Calls NotaRecebimento and ListaEntradas on a ReceiptSession and checks the answers against rows
 * in a real test database. Before each test the data is cleared and two receipts are made through
 * ReceiptGenerator, a counted one and a plain one, whose entry numbers the tests share. Requests
 * then pass through a helper that encodes and decodes them as the wire does, and the packets that
 * come back are decoded and read by field name. The database has to exist before the connection
 * and the session are opened, and those stay open across the tests while the rows under them
 * change.
 */
#include "fixture.h"
#include "outbound.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/entrynote.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"
#include "server/receiptsession.h"

#include "protocol/errors.h"
#include "protocol/message.h"
#include "protocol/value.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/oledate.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>

using namespace server;

namespace {

// The day handed to ReceiptGenerator and used for the large invoice. It is not the day of the
// entries: init stamps those with the current date, and the list tests ask by that.
const QDate today(2025, 3, 1);
const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QString c3 = QStringLiteral("0003");

// Cells are appended without names, so each line must follow the field order of cdsDivergencia:
// branch, invoice, item, reason, quantity, remark. An empty list still gives a packet with its
// fields, which the refusals use.
QByteArray linesPacket(const QList<QVariantList> &lines)
{
    records::Packet p;
    p.fields = records::layouts::cdsDivergencia().fields;
    for (const QVariantList &line : lines)
        p.rows << line;
    return records::encodePacket(p);
}

QVariant at(const QDateTime &utc)
{
    return QVariant::fromValue(protocol::OleDate{records::toOleDate(utc)});
}

// The start of a UTC day: ListaEntradas takes instants.
QVariant day(QDate d)
{
    return at(QDateTime(d, QTime(0, 0), Qt::UTC));
}

// A packet of an answer, decoded, its cells read by field name.
struct Rows
{
    records::Packet packet;
    // True only when the value was a byte array, decoded as a packet, and had exactly the layout's
    // field names in the layout's order. Check it before reading cells.
    bool ok = false;

    Rows(const QVariant &bytes, const records::Layout &layout)
    {
        QString error;
        // The type is tested first because QVariant::toByteArray would also convert a text; an
        // invalid variant, as from a missing part of an answer, stops here too.
        ok = bytes.metaType().id() == QMetaType::QByteArray && records::decodePacket(bytes.toByteArray(), &packet, &error);
        if (ok) {
            QStringList names, expected;
            for (const records::FieldDef &f : std::as_const(packet.fields))
                names << f.name;
            for (const records::FieldDef &f : layout.fields)
                expected << f.name;
            // Comparing the lists checks order as well as names, so two swapped columns fail here
            // even though reading by name would hide it.
            ok = names == expected;
        }
    }
    qsizetype size() const { return packet.rows.size(); }
    // An unknown field gives a text that names it, so the comparison fails with the cause in its
    // output. The row is not checked, so compare size() first.
    QVariant at(qsizetype row, const QString &field) const
    {
        for (qsizetype i = 0; i < packet.fields.size(); ++i) {
            if (packet.fields.at(i).name == field)
                return packet.rows.at(row).at(i);
        }
        return QStringLiteral("<no field %1>").arg(field);
    }
    // Returns the cells in the order the names are given, not the packet's, so one comparison
    // covers a whole row.
    QVariantList at(qsizetype row, const QStringList &fields) const
    {
        QVariantList cells;
        for (const QString &field : fields)
            cells << at(row, field);
        return cells;
    }
};

// One row of one cell per number, in the order given. The numbers travel as doubles, which hold
// whole numbers exactly up to 2^53.
QByteArray numbersPacket(const QList<qint64> &numbers)
{
    records::Packet p;
    p.fields = records::layouts::cdsNotaPedido().fields;
    for (const qint64 n : numbers)
        p.rows << QVariantList{double(n)};
    return records::encodePacket(p);
}

} // namespace

// Qt Test runs initTestCase once, and init before every test function and before every row of
// refusals_data. The helpers below are not slots, so they are not run as tests.
class TestEntryNote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void noteAgainstTheDatabase();
    void notesInTheOrderAsked();
    void largeNoteOverTheWire();
    void listOfTheBranch();
    void listByInstants();
    void refusals_data();
    void refusals();
    void noteRefusedWhole();

private:
    // Never fails the test itself: a message that cannot be encoded or decoded comes back as a
    // failure with the code "wire", which no test expects, so it cannot pass for a refusal by the
    // server.
    protocol::Reply call(const QString &who, const QString &method, QVariantList arguments);
    qint64 entryOf(const QString &invoice);

    // Members are destroyed in reverse order, so the session and the connection go before the
    // database they use. Keep m_db first.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    std::unique_ptr<ReceiptSession> m_session;
    // Entry numbers of N1 (counted) and N2 (plain), set anew by each init; a copy kept from an
    // earlier test would be stale.
    qint64 m_counted = 0, m_plain = 0;
};

void TestEntryNote::initTestCase()
{
    qInfo() << "backend:" << TestDatabase::backendName();
    // Silences the info messages of the logging categories that start with "qtr."; warnings still
    // show.
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QString error;
    QVERIFY2(m_db.create(&error), qPrintable(error));
    m_c = m_db.connect(&error);
    QVERIFY2(m_c, qPrintable(error));
    // Opened from the settings, not from m_c, and before any operator or entry exists. Each init
    // replaces the rows under the open session, so its calls have to see the data as it is at the
    // time of the call.
    m_session = ReceiptSession::open(m_db.settings(), {}, &error);
    QVERIFY2(m_session, qPrintable(error));
}

// N1 from 0001 "Matriz" to 0002 "Campinas", counted: item 0001 of 10 at
// 19.99 with 3 short and 0.333 damaged, item 0002 of 4 at 2.50 with 1.5 over.
// N2, plain, number 000000777. ana works at 0002, bob at 0003.
void TestEntryNote::init()
{
    QString error;
    // Also undoes what a test changed in place, such as the reversal right of ana or the moved
    // entry time of N1.
    QVERIFY2(clearAllData(*m_c, &error), qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.branch(a, QStringLiteral("Matriz")));
    QVERIFY(f.branch(b, QStringLiteral("Campinas")));
    QVERIFY(f.branch(c3, QStringLiteral("Santos")));
    QVERIFY(f.operationType(QStringLiteral("51")));
    QVERIFY(f.series(b, QStringLiteral("1")));
    QVERIFY(f.product(QStringLiteral("P1"), QStringLiteral("01010010001"), QStringLiteral("Parafuso sextavado")));
    const QDate exit(2025, 2, 10);
    QVERIFY(f.invoice(a, QStringLiteral("N1"), b, exit, exit, QStringLiteral("51"), QStringLiteral("1"), 206.40));
    QVERIFY(f.invoice(a, QStringLiteral("N2"), b, exit, exit, QStringLiteral("51"), QStringLiteral("1"), 12.50));
    // The leading zeros are what listOfTheBranch needs to look for 777 both with and without them.
    // N1 keeps the number the fixture gave it, NFN1.
    QVERIFY(f.exec(QStringLiteral("UPDATE NOTATRANSF SET NRNOTAFISC = ? WHERE NRLANCTONF = ?"),
                   {QStringLiteral("000000777"), QStringLiteral("N2")}));
    QVERIFY(f.item(a, QStringLiteral("N1"), QStringLiteral("0001"), QStringLiteral("P1"), 10, QStringLiteral("L1")));
    QVERIFY(f.item(a, QStringLiteral("N1"), QStringLiteral("0002"), QStringLiteral("P1"), 4, QStringLiteral("L2")));
    QVERIFY(f.item(a, QStringLiteral("N2"), QStringLiteral("0001"), QStringLiteral("P1"), 5, QStringLiteral("L3")));
    // Money is stored in hundredths: 1999 is 19.99, and 10 of them make 19990, or 199.90. Item
    // 0002 keeps the fixture's price, which the note test expects to be 2.50.
    QVERIFY(f.exec(QStringLiteral("UPDATE ITEMNOTATRANSF SET VRUNITITEM = 1999, VRTOTAITEM = 19990"
                                  " WHERE NRLANCTONF = 'N1' AND NRSEQITPROD = '0001'")));
    OperatorStore operators(*m_c);
    // The one branch given to each operator is what the Denied cases rest on: ana holds only 0002,
    // the receiving branch of both invoices, and bob only 0003.
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), QStringLiteral("pw-ana"), {b}, 10000, &error), qPrintable(error));
    QVERIFY2(operators.setOperator(QStringLiteral("bob"), QStringLiteral("pw-bob"), {c3}, 10000, &error), qPrintable(error));

    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    // The counted receipt runs before the plain one, so it gets the lower entry number. In the
    // lines F is the quantity short, A the damaged and S the surplus.
    const ReceiptAnswer counted = generator.runCounted(
        invoicesPacket({QStringLiteral("0001/N1")}),
        itemsPacket({QStringLiteral("0001/N1/0001"), QStringLiteral("0001/N1/0002")}),
        linesPacket({{a, QStringLiteral("N1"), QStringLiteral("0001"), QStringLiteral("F"), 3.0, QStringLiteral("caixa aberta")},
                     {a, QStringLiteral("N1"), QStringLiteral("0001"), QStringLiteral("A"), 0.333, QString()},
                     {a, QStringLiteral("N1"), QStringLiteral("0002"), QStringLiteral("S"), 1.5, QString()}}),
        b, QStringLiteral("ana"), context);
    QCOMPARE(counted.text, QStringLiteral("OK"));
    const ReceiptAnswer plain = generator.run(invoicesPacket({QStringLiteral("0001/N2")}),
                                              itemsPacket({QStringLiteral("0001/N2/0001")}), b, QStringLiteral("ana"), context);
    QCOMPARE(plain.text, QStringLiteral("OK"));
    m_counted = entryOf(QStringLiteral("N1"));
    m_plain = entryOf(QStringLiteral("N2"));
    // Other tests lean on this order: m_plain is the higher number, so asking for it first is not
    // ascending order, and m_plain + 100 lies beyond both.
    QVERIFY(m_counted > 0 && m_plain > m_counted);
    // N2 a second later, so that newest first has one answer.
    QVERIFY(f.exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"),
                   {QDateTime(QDate::currentDate(), QTime(0, 0, 1), Qt::UTC).addSecs(1), m_plain}));
    // Both entries sit in the first seconds of the day, the counted one at 00:00:01 and the plain
    // one at 00:00:02. The local date is taken as a UTC day here and in the list tests alike, so
    // the machine's time zone does not shift them.
    QVERIFY(f.exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"),
                   {QDateTime(QDate::currentDate(), QTime(0, 0, 1), Qt::UTC), m_counted}));
}

// Meant for an invoice that has already been received; init checks that the number found is above
// zero.
qint64 TestEntryNote::entryOf(const QString &invoice)
{
    return Fixture(*m_c).scalar(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE NRLANCTONF = '%1'").arg(invoice));
}

// Through the wire's own encoding both ways, so its limits on arrays and
// items apply to the arguments and to the answer.
protocol::Reply TestEntryNote::call(const QString &who, const QString &method, QVariantList arguments)
{
    QByteArray body;
    QString error;
    protocol::Message decoded;
    protocol::DecodeFailure failure;
    if (!protocol::encodeMessage(protocol::Message::call(7, RemoteObjectName, method, arguments), &body, &error))
        return protocol::Reply::failure(QStringLiteral("wire"), error);
    if (!protocol::decodeMessage(body, &decoded, &failure))
        return protocol::Reply::failure(QStringLiteral("wire"), QStringLiteral("the call: ") + failure.message);
    const protocol::CallContext context(who, QDeadlineTimer(60000), nullptr);
    // The session gets the decoded arguments, not the caller's, so it sees the types the wire
    // delivers.
    protocol::Reply reply = m_session->call(context, RemoteObjectName, method, decoded.arguments);
    // A refusal is returned as it came; only a successful answer makes the way back through the
    // encoding.
    if (!reply.ok)
        return reply;
    if (!protocol::encodeMessage(protocol::Message::result(7, reply.answer, {}), &body, &error))
        return protocol::Reply::failure(QStringLiteral("wire"), error);
    if (!protocol::decodeMessage(body, &decoded, &failure))
        return protocol::Reply::failure(QStringLiteral("wire"), QStringLiteral("the answer: ") + failure.message);
    // Only the answer is replaced; the rest of the reply is still the session's own.
    reply.answer = decoded.answer;
    return reply;
}

void TestEntryNote::noteAgainstTheDatabase()
{
    using namespace records::fields;
    // The inner QVariant makes the list of numbers a single argument. Without it the braces could
    // take that list for the argument list itself.
    const protocol::Reply reply =
        call(QStringLiteral("ana"), QStringLiteral("NotaRecebimento"), {QVariant(QVariantList{m_counted})});
    QVERIFY2(reply.ok, qPrintable(reply.message));
    const QVariantList parts = reply.answer.toList();
    // The parts are the entries, their items and their divergence lines, in that order. The count
    // is compared before at(), which must not go past the end.
    QCOMPARE(parts.size(), 3);
    const Rows entries(parts.at(0), records::layouts::cdsNotaEntradas());
    const Rows items(parts.at(1), records::layouts::cdsNotaItens());
    const Rows lines(parts.at(2), records::layouts::cdsNotaDivergencias());
    QVERIFY(entries.ok && items.ok && lines.ok);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0, {NRENTRADA, CDFILIAL, NMFILIAL, CDFILIRECE, NMFILIRECE, CDFILIPROC, NMFILIPROC, CDOPERADOR}),
             (QVariantList{double(m_counted), a, QStringLiteral("Matriz"), b, QStringLiteral("Campinas"), b,
                           QStringLiteral("Campinas"), QStringLiteral("ana")}));
    // The expected time is the one init wrote over the entry, so the result does not depend on
    // when the receipt was made.
    QCOMPARE(entries.at(0, DTHRENTRADA).toDouble(), records::toOleDate(QDateTime(QDate::currentDate(), QTime(0, 0, 1), Qt::UTC)));
    QCOMPARE(entries.at(0, {NRLANCTONF, NRNOTAFISC, CDSERIE, VRNOTAFISC, IDESTORNADA}),
             (QVariantList{QStringLiteral("N1"), QStringLiteral("NFN1"), QStringLiteral("1"), 206.40, QStringLiteral("N")}));
    const QStringList itemFields{NRENTRADA, NRSEQITPROD, CDPRODUTO, NMPRODUTO, QTITEMPROD, QTRECEBIDA, VRUNITITEM, VRTOTAITEM};
    QCOMPARE(items.size(), 2);
    // Item 0001: 10 sent, 3 short and 0.333 damaged: 6.667 at its place.
    QCOMPARE(items.at(0, itemFields), (QVariantList{double(m_counted), QStringLiteral("0001"), QStringLiteral("P1"),
                                                    QStringLiteral("Parafuso sextavado"), 10.0, 6.667, 19.99, 199.90}));
    // Item 0002: 4 sent, 1.5 over: the 4 sent at its place, the 1.5 in SOBRA.
    QCOMPARE(items.at(1, itemFields), (QVariantList{double(m_counted), QStringLiteral("0002"), QStringLiteral("P1"),
                                                    QStringLiteral("Parafuso sextavado"), 4.0, 4.0, 2.50, 10.0}));
    // By item, then reason: A before F; 3 x 19.99 = 59.97, 0.333 x 19.99 =
    // 6.65667: 6.66.
    const QStringList lineFields{NRENTRADA, NRSEQITPROD, IDMOTIVO, QTDIVERG, VRDIVERG, DSOBSERV};
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0, lineFields),
             (QVariantList{double(m_counted), QStringLiteral("0001"), QStringLiteral("A"), 0.333, 6.66, QString()}));
    QCOMPARE(lines.at(1, lineFields), (QVariantList{double(m_counted), QStringLiteral("0001"), QStringLiteral("F"), 3.0, 59.97,
                                                    QStringLiteral("caixa aberta")}));
    // The surplus is valued at the item's own price: 1.5 x 2.50 = 3.75.
    QCOMPARE(lines.at(2, lineFields),
             (QVariantList{double(m_counted), QStringLiteral("0002"), QStringLiteral("S"), 1.5, 3.75, QString()}));

    // The received quantities are what the receipt moved into each place,
    // and the line numbers the register's.
    Fixture f(*m_c);
    // Stock quantities are stored in thousandths: 6667 is the 6.667 of item 0001, and 4000 the 4.0
    // of item 0002. The query looks only at place AL01, so the surplus of 1.5, kept elsewhere,
    // does not add to the 4000.
    for (const auto &[sequence, received] : {std::pair{"0001", 6667}, std::pair{"0002", 4000}}) {
        QCOMPARE(f.scalar(QStringLiteral("SELECT QTMOVESTQ FROM MOVESTOQUE WHERE NRENTRADA = %1 AND NRSEQITPROD = '%2'"
                                         " AND CDALMOXARIFE = 'AL01'")
                              .arg(m_counted)
                              .arg(QLatin1String(sequence))),
                 qint64(received));
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Number, entry, item and reason must all match the same row, so a line number that exists
        // but belongs to another line is caught.
        QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"),
                         QStringLiteral("NRDIVERG = ? AND NRENTRADA = ? AND NRSEQITPROD = ? AND IDMOTIVO = ?"),
                         {lines.at(i, NRDIVERG), m_counted, lines.at(i, NRSEQITPROD), lines.at(i, IDMOTIVO)}),
                 1);
    }
}

// m_plain is asked first although it is the higher number, so an answer sorted by number would
// fail. The array mixes an integer with a double, and both must be taken as entry numbers.
void TestEntryNote::notesInTheOrderAsked()
{
    using namespace records::fields;
    // Asked as a plain array and as a packet: the same answer.
    for (const QVariant &asked :
         {QVariant(QVariantList{m_plain, double(m_counted)}), QVariant(numbersPacket({m_plain, m_counted}))}) {
        const protocol::Reply reply = call(QStringLiteral("ana"), QStringLiteral("NotaRecebimento"), {asked});
        QVERIFY2(reply.ok, qPrintable(reply.message));
        const QVariantList parts = reply.answer.toList();
        QCOMPARE(parts.size(), 3);
        const Rows entries(parts.at(0), records::layouts::cdsNotaEntradas());
        const Rows items(parts.at(1), records::layouts::cdsNotaItens());
        QVERIFY(entries.ok && items.ok);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0, NRENTRADA).toLongLong(), m_plain);
        QCOMPARE(entries.at(1, NRENTRADA).toLongLong(), m_counted);
        // The items follow the entries' order: the plain one's first, all
        // of it at its place.
        QCOMPARE(items.size(), 3);
        // The plain entry has one item and the counted one two, which makes three rows. Nothing
        // was reported on N2, so received equals sent, 5 and 5.
        QCOMPARE(items.at(0, {NRENTRADA, QTITEMPROD, QTRECEBIDA}), (QVariantList{double(m_plain), 5.0, 5.0}));
        QCOMPARE(items.at(1, NRENTRADA).toLongLong(), m_counted);
    }
}

// More than the wire takes in one array: an entry of 1,100 items, asked
// among 1,200 numbers, travels whole as packets both ways.
void TestEntryNote::largeNoteOverTheWire()
{
    using namespace records::fields;
    Fixture f(*m_c);
    QVERIFY(f.invoice(a, QStringLiteral("N3"), b, today, today, QStringLiteral("51"), QStringLiteral("1"), 1100.0));
    QStringList keys;
    for (int i = 1; i <= 1100; ++i) {
        // Padded to four digits, 1 becomes 0001 and 1100 stays 1100, so the order as text is also
        // the order by number.
        const QString sequence = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(f.item(a, QStringLiteral("N3"), sequence, QStringLiteral("P1"), 1, QStringLiteral("L4")));
        keys << QStringLiteral("0001/N3/") + sequence;
    }
    // A new store on the same connection is enough, as init has already written the operators to
    // the database.
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    QCOMPARE(
        generator.run(invoicesPacket({QStringLiteral("0001/N3")}), itemsPacket(keys), b, QStringLiteral("ana"), context).text,
        QStringLiteral("OK"));
    const qint64 large = entryOf(QStringLiteral("N3"));

    protocol::Reply reply =
        call(QStringLiteral("ana"), QStringLiteral("NotaRecebimento"), {QVariant(numbersPacket({large, m_counted}))});
    QVERIFY2(reply.ok, qPrintable(reply.message));
    // value() gives an invalid variant when the part is missing, so Rows is simply not ok, where
    // at() would go out of range.
    const Rows items(reply.answer.toList().value(1), records::layouts::cdsNotaItens());
    QVERIFY(items.ok);
    // 1,100 items of N3 and then the 2 of N1: row 1099 is the last of the large entry and row 1100
    // the first of the next.
    QCOMPARE(items.size(), 1102);
    QCOMPARE(items.at(1099, {NRENTRADA, NRSEQITPROD}), (QVariantList{double(large), QStringLiteral("1100")}));
    QCOMPARE(items.at(1100, NRENTRADA).toLongLong(), m_counted);

    // 1,200 numbers: the packet reaches the server, which names the first
    // that does not exist.
    QList<qint64> many{large};
    // Every number after the first is more than 1,000 above the large entry, beyond all entries
    // made here. The first to be missed is therefore many.at(1), the one the message must name.
    for (qint64 n = 1; many.size() < 1200; ++n) {
        if (n != large && n != m_counted && n != m_plain)
            many << large + 1000 + n;
    }
    reply = call(QStringLiteral("ana"), QStringLiteral("NotaRecebimento"), {QVariant(numbersPacket(many))});
    QVERIFY(!reply.ok);
    QCOMPARE(reply.code, protocol::codes::BadRequest);
    QVERIFY2(reply.message.contains(QString::number(many.at(1))), qPrintable(reply.message));

    // And the list of the branch carries them as rows of one packet.
    reply = call(QStringLiteral("ana"), QStringLiteral("ListaEntradas"),
                 {b, day(QDate(2000, 1, 1)), day(QDate(2100, 1, 1)), QString()});
    QVERIFY2(reply.ok, qPrintable(reply.message));
    const Rows listed(reply.answer.toList().value(0), records::layouts::cdsEntradas());
    QVERIFY(listed.ok);
    QCOMPARE(listed.size(), 3);
    bool found = false;
    // The row is searched for, not taken by position, because the time that orders it is not fixed
    // here.
    for (qsizetype i = 0; i < listed.size(); ++i) {
        if (listed.at(i, NRENTRADA).toLongLong() == large) {
            QCOMPARE(listed.at(i, QTITENS), QVariant(1100.0));
            found = true;
        }
    }
    QVERIFY(found);
}

void TestEntryNote::listOfTheBranch()
{
    using namespace records::fields;
    const QDate now = QDate::currentDate();
    // Whole UTC days from `from` to `to`.
    const auto list = [&](const QVariant &number, QDate from, QDate to) {
        // The end is outside the range, so the last day is covered by asking up to the start of
        // the next: 1 to 3 March asks until 4 March 00:00.
        const protocol::Reply reply =
            call(QStringLiteral("ana"), QStringLiteral("ListaEntradas"), {b, day(from), day(to.addDays(1)), number});
        // A refused call gives rows that are not ok, and the error code where the reversal right
        // would be.
        if (!reply.ok)
            return std::pair{Rows(QVariant(), records::layouts::cdsEntradas()), reply.code};
        return std::pair{Rows(reply.answer.toList().value(0), records::layouts::cdsEntradas()),
                         reply.answer.toList().value(1).toString()};
    };
    auto [rows, right] = list(QString(), now, now);
    QVERIFY(rows.ok);
    QCOMPARE(rows.size(), 2);
    // Newest first.
    QCOMPARE(rows.at(0, NRENTRADA).toLongLong(), m_plain);
    QCOMPARE(rows.at(1, {NRENTRADA, CDFILIAL, NMFILIAL, NRLANCTONF, NRNOTAFISC, CDSERIE}),
             (QVariantList{double(m_counted), a, QStringLiteral("Matriz"), QStringLiteral("N1"), QStringLiteral("NFN1"),
                           QStringLiteral("1")}));
    QCOMPARE(rows.at(1, DTHRENTRADA).toDouble(), records::toOleDate(QDateTime(now, QTime(0, 0, 1), Qt::UTC)));
    // QTDIVERGS counts the lines, 3, and not their quantities, which would add up to 4.833.
    // QTITENS likewise counts the 2 items, not the 14 pieces.
    QCOMPARE(rows.at(1, {CDOPERADOR, VRNOTAFISC, QTITENS, QTDIVERGS, IDESTORNADA}),
             (QVariantList{QStringLiteral("ana"), 206.40, 2.0, 3.0, QStringLiteral("N")}));
    QCOMPARE(right, QStringLiteral("N"));

    // The invoice number, with or without its leading zeros; null is any.
    for (const QString &number : {QStringLiteral("777"), QStringLiteral("000000777"), QStringLiteral(" 777 ")}) {
        // Blanks around the number are ignored as the leading zeros are; all three forms find N2.
        const Rows one = list(number, now, now).first;
        QCOMPARE(one.size(), 1);
        QCOMPARE(one.at(0, NRENTRADA).toLongLong(), m_plain);
    }
    QCOMPARE(list(QStringLiteral("778"), now, now).first.size(), 0);
    QCOMPARE(list(QVariant(), now, now).first.size(), 2);
    // Days that hold none.
    QCOMPARE(list(QString(), now.addDays(1), now.addDays(3)).first.size(), 0);
    // This range ends at 00:00 of the current day, one second before the earlier entry.
    QCOMPARE(list(QString(), now.addDays(-3), now.addDays(-1)).first.size(), 0);

    // The reversal right, as the operator holds it now.
    Fixture f(*m_c);
    // Written through the test's own connection while the session is open; the very next call must
    // already answer S.
    QVERIFY(f.exec(QStringLiteral("UPDATE OPERADOR SET IDESTORNA = 'S' WHERE CDOPERADOR = 'ana'")));
    QCOMPARE(list(QString(), now, now).second, QStringLiteral("S"));
}

// The range is of instants: an entry at 23:30 on a clerk's day at UTC-3 is
// 02:30 UTC of the next day, inside the clerk's day and outside the UTC one.
void TestEntryNote::listByInstants()
{
    using namespace records::fields;
    Fixture f(*m_c);
    const QDateTime late(QDate(2025, 2, 21), QTime(2, 30), Qt::UTC); // 20 Feb 23:30 at UTC-3
    // Only N1 is moved. N2 stays on the current day, outside the ranges asked below, so each count
    // is 0 or 1.
    QVERIFY(f.exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"), {late, m_counted}));
    // A fixed offset of -10,800 seconds, with no daylight saving to change the day's limits.
    const QTimeZone saoPaulo(-3 * 3600);
    const auto count = [&](const QDateTime &from, const QDateTime &to) {
        const protocol::Reply reply =
            call(QStringLiteral("ana"), QStringLiteral("ListaEntradas"), {b, at(from), at(to), QString()});
        // A refusal counts as -1, so it cannot pass for a range that holds no entry.
        return reply.ok ? Rows(reply.answer.toList().value(0), records::layouts::cdsEntradas()).size() : -1;
    };
    const QDateTime clerkDay(QDate(2025, 2, 20), QTime(0, 0), saoPaulo);
    // The clerk's 20 February runs from 03:00 UTC of the 20th to 03:00 UTC of the 21st, and 02:30
    // falls within it. The next clerk's day starts half an hour after the entry.
    QCOMPARE(count(clerkDay.toUTC(), clerkDay.addDays(1).toUTC()), 1);
    QCOMPARE(count(clerkDay.addDays(1).toUTC(), clerkDay.addDays(2).toUTC()), 0);
    // The UTC day of the 20th ends at 00:00 of the 21st, two and a half hours before the entry.
    QCOMPARE(count(QDateTime(QDate(2025, 2, 20), QTime(0, 0), Qt::UTC), QDateTime(QDate(2025, 2, 21), QTime(0, 0), Qt::UTC)), 0);
    // The end is not in the range, the start is.
    QCOMPARE(count(late.addSecs(-3600), late), 0);
    QCOMPARE(count(late, late.addSecs(1)), 1);
}

// Each row is a call and the code it must be refused with. BadArguments goes with a wrong count or
// type of arguments or an unusable number in the list, BadRequest with well-formed values that
// cannot be served, and Denied with a branch the operator does not hold.
void TestEntryNote::refusals_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("code");
    const QDate now = QDate::currentDate();
    const QString list = QStringLiteral("ListaEntradas"), note = QStringLiteral("NotaRecebimento");
    const QString ana = QStringLiteral("ana");
    QTest::newRow("list: three arguments") << ana << list << QVariantList{b, day(now), day(now)} << protocol::codes::BadArguments;
    // The invoice number has to be a text: 777 as a number is refused, while the text "777" is a
    // valid search.
    QTest::newRow("list: number as a number")
        << ana << list << QVariantList{b, day(now), day(now), 777} << protocol::codes::BadArguments;
    QTest::newRow("list: a text for a day") << ana << list << QVariantList{b, QStringLiteral("hoje"), day(now), QString()}
                                            << protocol::codes::BadArguments;
    QTest::newRow("list: backwards") << ana << list << QVariantList{b, day(now), day(now.addDays(-1)), QString()}
                                     << protocol::codes::BadRequest;
    // With the end outside the range, equal instants can hold nothing; that is refused, not
    // answered with an empty list.
    QTest::newRow("list: empty range") << ana << list << QVariantList{b, day(now), day(now), QString()}
                                       << protocol::codes::BadRequest;
    // A plain 0 is accepted as a type, unlike the text above, and is refused for its value.
    QTest::newRow("list: no day") << ana << list << QVariantList{b, 0, day(now), QString()} << protocol::codes::BadRequest;
    // Five characters where the branches have four; the range is a valid one, so the branch alone
    // causes the refusal.
    QTest::newRow("list: long branch") << ana << list
                                       << QVariantList{QStringLiteral("00002"), day(now), day(now.addDays(1)), QString()}
                                       << protocol::codes::BadRequest;
    QTest::newRow("list: another branch") << ana << list << QVariantList{c3, day(now), day(now.addDays(1)), QString()}
                                          << protocol::codes::Denied;
    QTest::newRow("list: for bob") << QStringLiteral("bob") << list << QVariantList{b, day(now), day(now.addDays(1)), QString()}
                                   << protocol::codes::Denied;
    QTest::newRow("note: no list") << ana << note << QVariantList{1} << protocol::codes::BadArguments;
    QTest::newRow("note: empty") << ana << note << QVariantList{QVariant(QVariantList())} << protocol::codes::BadRequest;
    QTest::newRow("note: a fraction") << ana << note << QVariantList{QVariant(QVariantList{1.5})}
                                      << protocol::codes::BadArguments;
    QTest::newRow("note: zero") << ana << note << QVariantList{QVariant(QVariantList{0})} << protocol::codes::BadArguments;
    // A text is not converted, even when it reads as a whole number.
    QTest::newRow("note: a text") << ana << note << QVariantList{QVariant(QVariantList{QStringLiteral("1")})}
                                  << protocol::codes::BadArguments;
    QList<qint64> manyNumbers;
    // One more than the limit, taken from the constant so that the case follows it when it
    // changes.
    for (int i = 1; i <= MaxListedEntries + 1; ++i)
        manyNumbers << i;
    QTest::newRow("note: too many") << ana << note << QVariantList{QVariant(numbersPacket(manyNumbers))}
                                    << protocol::codes::BadRequest;
    // A well-formed packet with no rows, so only its field names can tell it from a packet of
    // numbers.
    QTest::newRow("note: a packet of another layout")
        << ana << note << QVariantList{QVariant(linesPacket({}))} << protocol::codes::BadArguments;
    QTest::newRow("note: bytes that are no packet")
        << ana << note << QVariantList{QVariant(QByteArray("\xa1\x01"))} << protocol::codes::BadArguments;
    // Built by hand because numbersPacket takes whole numbers only. It must be refused like the
    // fraction in a plain array.
    records::Packet fraction;
    fraction.fields = records::layouts::cdsNotaPedido().fields;
    fraction.rows << QVariantList{2.5};
    QTest::newRow("note: a fraction in a packet")
        << ana << note << QVariantList{QVariant(records::encodePacket(fraction))} << protocol::codes::BadArguments;
    QTest::newRow("note: an empty packet") << ana << note << QVariantList{QVariant(numbersPacket({}))}
                                           << protocol::codes::BadRequest;
}

// Runs once for each row, each time on data freshly made by init. Only the code is compared;
// noteRefusedWhole looks at the messages.
void TestEntryNote::refusals()
{
    QFETCH(QString, who);
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, code);
    const protocol::Reply reply = call(who, method, arguments);
    QVERIFY(!reply.ok);
    QCOMPARE(reply.code, code);
}

// One number the operator may not read, or that does not exist, refuses the
// whole call: no note goes out without its right.
void TestEntryNote::noteRefusedWhole()
{
    const QString note = QStringLiteral("NotaRecebimento");
    // Above the highest number init makes, so no entry has it.
    const qint64 unknown = m_plain + 100;
    // In the first case a readable number comes before the unknown one, and still nothing is
    // answered. A number asked twice is refused and named. For bob the message names the branch he
    // lacks, and for an operator who does not exist it names the operator.
    const struct
    {
        QString who;
        QVariantList numbers;
        QString code;
        QString says;
    } cases[] = {
        {QStringLiteral("ana"), {m_counted, unknown}, protocol::codes::BadRequest, QString::number(unknown)},
        {QStringLiteral("ana"), {m_counted, m_plain, m_counted}, protocol::codes::BadRequest, QString::number(m_counted)},
        {QStringLiteral("bob"), {m_counted}, protocol::codes::Denied, b},
        {QStringLiteral("nobody"), {m_plain}, protocol::codes::Denied, QStringLiteral("nobody")},
    };
    for (const auto &c : cases) {
        const protocol::Reply reply = call(c.who, note, {QVariant(c.numbers)});
        // The cases share one loop, so the operator is printed to tell which of them failed.
        QVERIFY2(!reply.ok, qPrintable(c.who));
        QCOMPARE(reply.code, c.code);
        QVERIFY2(reply.message.contains(c.says), qPrintable(reply.message));
    }
}

// Runs the tests under a QCoreApplication, with no display needed. The include after it brings in
// the moc output that Q_OBJECT requires for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestEntryNote)
#include "tst_entrynote.moc"
