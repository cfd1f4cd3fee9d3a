/*
 * Tests receipts of transfer invoices whose items were counted on arrival, with short (F), damaged
 * (A) and over (S) lines, checking stock, moves, register and answer together. Before each test,
 * and each data row of one, the database is emptied and refilled with the same three invoices, so
 * the expected numbers are absolute. Most tests pass packets straight to the receipt generator on
 * the shared connection and then read the tables back through it. Those about concurrency, listing
 * and argument checks start a server and go through protocol clients instead. Stock is compared in
 * thousandths and money in hundredths, while packets carry plain decimals.
 */
#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/discrepancy.h"
#include "server/discrepancyregister.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/value.h"
#include "server/oledate.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTest>

#include <latch>
#include <thread>

using namespace server;

namespace {

// The date handed to the generator and to the server sessions, so receipts do not depend on the
// day the tests run. It lies after the invoices' exit date of 2025-02-10.
const QDate today(2025, 3, 1);
const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");

// A discrepancy line as a client sends it: item as "branch/entry/sequence".
struct Line
{
    QString item, reason;
    QVariant quantity;
    // A line written without a note sends a null text, which the server must accept like an empty
    // one.
    QVariant note = QString();
};

// Builds the packet of counted lines from the server's own field layout. Cells are placed by
// position, so they must stay in the layout's order: the three parts of the item, then reason,
// quantity and note. QStringList::value() gives an empty text for a part that is absent, so a
// malformed item still makes a packet of the right width.
QByteArray linesPacket(const QList<Line> &lines)
{
    records::Packet p;
    p.fields = records::layouts::cdsDivergencia().fields;
    for (const Line &line : lines) {
        const QStringList k = line.item.split(u'/');
        p.rows << QVariantList{k.value(0), k.value(1), k.value(2), line.reason, line.quantity, line.note};
    }
    return records::encodePacket(p);
}

} // namespace

// Qt Test runs the private slots in declaration order: initTestCase() once, init() before each
// test function and again before each of its data rows. A slot ending in _data only supplies rows
// to the slot of the same name. Helpers therefore belong under plain private, where they are not
// taken for tests.
class TestCounting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void stockArithmetic_data();
    void stockArithmetic();
    void countedInvoiceBesidePlainOnes();
    void noteMayBeLeftOut_data();
    void noteKeptAsWritten_data();
    void noteKeptAsWritten();
    void noteMayBeLeftOut();
    void refusals_data();
    void refusals();
    void repeatAnswersTheRecordedRows();
    void refusedForStockRecordsNothing();
    void clientsAtOnceRecordOneSet();
    void registerListedAndSettled();
    void sessionRefusesBadArguments();

private:
    // Runs one counted receipt as operator ana for branch 0002, without a server.
    ReceiptAnswer run(const QStringList &invoices, const QStringList &items, const QList<Line> &lines);
    // What a position holds in thousandths; -1 for none.
    qint64 held(const QString &branch, const QString &warehouse, const QString &location, const QString &lot);

    // Declared before the connection so that it is destroyed after it: members go in reverse
    // order, and the connection must not outlive the database it is open on.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

void TestCounting::initTestCase()
{
    qInfo() << "backend:" << TestDatabase::backendName();
    // Silences the info messages of the qtr categories. The backend line above uses the default
    // category and still shows.
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QString error;
    // A failure here stops the whole run, since Qt Test executes no test function once
    // initTestCase() has failed. The tests can therefore use m_c without checking it.
    QVERIFY2(m_db.create(&error), qPrintable(error));
    m_c = m_db.connect(&error);
    QVERIFY2(m_c, qPrintable(error));
}

// Invoice N1 from 0001 to 0002: item 0001 of 10 (lot L1), item 0002 of 4
// (lot L2) at 2.50; invoice N2: one item of 5 (lot L3); invoice LOW: 10
// sent, 6 in transit.
void TestCounting::init()
{
    QString error;
    // Clearing comes first because tests leave their receipts behind. Counts such as "one row in
    // ENTRADA" hold only when nothing of an earlier test or data row remains.
    QVERIFY2(clearAllData(*m_c, &error), qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.transferRoute(a, b, QStringLiteral("P1")));
    const QDate exit(2025, 2, 10);
    for (const char *entry : {"N1", "N2", "LOW"})
        QVERIFY(f.invoice(a, QString::fromLatin1(entry), b, exit, exit));
    // Fixture quantities are whole units, while held() reads thousandths: the 10 given here shows
    // up as 10000 in transit. Each item has a lot of its own, so a lot number alone tells which
    // item a stock position came from.
    QVERIFY(f.item(a, QStringLiteral("N1"), QStringLiteral("0001"), QStringLiteral("P1"), 10, QStringLiteral("L1")));
    QVERIFY(f.item(a, QStringLiteral("N1"), QStringLiteral("0002"), QStringLiteral("P1"), 4, QStringLiteral("L2")));
    QVERIFY(f.item(a, QStringLiteral("N2"), QStringLiteral("0001"), QStringLiteral("P1"), 5, QStringLiteral("L3")));
    QVERIFY(f.item(a, QStringLiteral("LOW"), QStringLiteral("0001"), QStringLiteral("P1"), 10, QStringLiteral("L4"), 6));
    OperatorStore operators(*m_c);
    // ana is given the receiving branch 0002 only. The listing test relies on this when it has her
    // read the register as the receiver.
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), QStringLiteral("pw-ana"), {b}, 10000, &error), qPrintable(error));
}

// A new store and generator are made for each call, so nothing but the database links one run to
// the next; a repeated receipt has to be recognised from the stored rows. The deadline of 60
// seconds keeps a slow backend from ending the call early.
ReceiptAnswer TestCounting::run(const QStringList &invoices, const QStringList &items, const QList<Line> &lines)
{
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext relaxed(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    return generator.runCounted(invoicesPacket(invoices), itemsPacket(items), linesPacket(lines), b, QStringLiteral("ana"),
                                relaxed);
}

// Zero and -1 mean different things: an emptied position keeps its row and reads 0, as transit
// does after a receipt, while -1 says no row was found. A query that fails gives -1 as well.
// Product P1 and sublot 0001 are fixed in the statement, so only fixture goods can be looked up.
// For the sender's transit and short warehouses the location is the receiving branch.
qint64 TestCounting::held(const QString &branch, const QString &warehouse, const QString &location, const QString &lot)
{
    QSqlQuery q(m_c->db());
    q.prepare(QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE WHERE CDFILIAL = ? AND CDALMOXARIFE = ? AND CDLOCALESTOQ = ?"
                             " AND CDPRODUTO = 'P1' AND NRLOTEESTQ = ? AND NRSUBLOTE = '0001'"));
    // The values are bound by position, so their order must follow the question marks in the
    // statement.
    for (const QVariant &v : QVariantList{branch, warehouse, location, lot})
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

void TestCounting::stockArithmetic_data()
{
    // Lines on item 0001 of N1 (10 sent, lot L1); item 0002 (4, L2) has
    // none. Quantities in thousandths: sound at AL01, damaged at AVARIA,
    // over at SOBRA (all of 0002), short at the sender's DIVERG; -1: no
    // such position. The unit price in hundredths, the values of the
    // lines' register rows in their order (item, reason).
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<qint64>("price");
    QTest::addColumn<qint64>("sound");
    QTest::addColumn<qint64>("damaged");
    QTest::addColumn<qint64>("over");
    QTest::addColumn<qint64>("lost");
    // Counts moves for the whole invoice, so the two of item 0002, out of transit and into AL01,
    // are in each number.
    QTest::addColumn<int>("moves");
    QTest::addColumn<QStringList>("registered");
    const QString item = QStringLiteral("0001/N1/0001");
    // Four moves: each of the two items leaves transit once and enters AL01 once.
    QTest::newRow("no line") << QList<Line>{} << qint64(250) << qint64(10000) << qint64(-1) << qint64(-1) << qint64(-1)
                             << 4 << QStringList{};
    // Of 10 sent, 3 are short: transit loses 10, AL01 gains 7 and DIVERG gains 3, which with the
    // two moves of item 0002 makes 5. Registered texts read item/reason/thousandths/hundredths, so
    // 3 units at 2.50 give 3000 and 750.
    QTest::newRow("short") << QList<Line>{{item, "F", 3.0}} << qint64(250) << qint64(7000) << qint64(-1) << qint64(-1)
                           << qint64(3000) << 5 << QStringList{"0001/F/3000/750"};
    QTest::newRow("damaged") << QList<Line>{{item, "A", 2.5, "caixa molhada"}} << qint64(250) << qint64(7500)
                             << qint64(2500) << qint64(-1) << qint64(-1) << 5 << QStringList{"0001/A/2500/625"};
    // An over line takes nothing from the sent quantity: all 10 go to AL01, and the extra 1 enters
    // SOBRA on top. Transit still loses 10, not 11.
    QTest::newRow("over") << QList<Line>{{item, "S", 1.0}} << qint64(250) << qint64(10000) << qint64(-1) << qint64(1000)
                          << qint64(-1) << 5 << QStringList{"0001/S/1000/250"};
    // 4 short and 6 damaged use up all 10, the most the two reasons may reach together. Nothing is
    // left for AL01, so it gets neither a position nor a move: three moves for this item and two
    // for the other. The lines go in as F, A but are expected as A, F, the register being read in
    // order of reason.
    QTest::newRow("short and damaged") << QList<Line>{{item, "F", 4.0}, {item, "A", 6.0}} << qint64(250) << qint64(-1)
                                       << qint64(6000) << qint64(-1) << qint64(4000) << 5
                                       << QStringList{"0001/A/6000/1500", "0001/F/4000/1000"};
    // 0.333 at 19.99 is 6.65667: 6.66.
    QTest::newRow("value of thousandths") << QList<Line>{{item, "F", 0.333}} << qint64(1999) << qint64(9667)
                                          << qint64(-1) << qint64(-1) << qint64(333) << 5
                                          << QStringList{"0001/F/333/666"};
    // 0.01 at 0.50 is 0.005, rounded half away from zero.
    QTest::newRow("value rounded half up") << QList<Line>{{item, "A", 0.01}} << qint64(50) << qint64(9990)
                                           << qint64(10) << qint64(-1) << qint64(-1) << 5
                                           << QStringList{"0001/A/10/1"};
}

// Receives N1 with the lines of the data row and checks the result from four sides that must
// agree: the stock positions, the moves, the register rows and the packet in the answer.
void TestCounting::stockArithmetic()
{
    QFETCH(QList<Line>, lines);
    QFETCH(qint64, price);
    QFETCH(qint64, sound);
    QFETCH(qint64, damaged);
    QFETCH(qint64, over);
    QFETCH(qint64, lost);
    QFETCH(int, moves);
    QFETCH(QStringList, registered);
    Fixture f(*m_c);
    // The price has to be in place before the run, since the value of a register row is worked out
    // from it during the receipt. Item 0002 keeps the fixture's price, as no line touches it.
    QVERIFY(f.exec(QStringLiteral("UPDATE ITEMNOTATRANSF SET VRUNITITEM = ? WHERE NRLANCTONF = 'N1' AND NRSEQITPROD = '0001'"),
                   {price}));

    // Both items are sent although the lines speak of the first only; the second must arrive in
    // full, 4000 in lot L2, whatever the row says.
    const ReceiptAnswer r = run({QStringLiteral("0001/N1")}, {QStringLiteral("0001/N1/0001"), QStringLiteral("0001/N1/0002")},
                                lines);
    QCOMPARE(r.text, QStringLiteral("OK"));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), QStringList{"N1"});

    // Transit exactly zero; every other quantity where it belongs.
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L1")), 0);
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L2")), 0);
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L1")), sound);
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L2")), 4000);
    QCOMPARE(held(b, DamagedWarehouse, QStringLiteral("L01"), QStringLiteral("L1")), damaged);
    QCOMPARE(held(b, OverWarehouse, QStringLiteral("L01"), QStringLiteral("L1")), over);
    QCOMPARE(held(a, ShortWarehouse, b, QStringLiteral("L1")), lost);

    // One move per quantity, summing to what the stock shows.
    QCOMPARE(f.count(QStringLiteral("MOVESTOQUE")), moves);
    // A quantity of nothing must leave no move behind, as with the sound part when short and
    // damaged take everything.
    QCOMPARE(f.count(QStringLiteral("MOVESTOQUE"), QStringLiteral("QTMOVESTQ = 0")), 0);
    // Compares the sum of the moves with the stock at each position. Transit is excluded because
    // the fixture's stock there has no move behind it: the moves sum to -10000 while the position
    // holds 0. The join repeats the same stock row for each move of a position, so MIN only picks
    // that one value out of the group.
    QSqlQuery sums(m_c->db());
    QVERIFY(sums.exec(QStringLiteral("SELECT M.CDFILIAL, M.CDALMOXARIFE, M.CDLOCALESTOQ, M.NRLOTEESTQ, SUM(M.QTMOVESTQ),"
                                     " MIN(E.QTESTOQUE) FROM MOVESTOQUE M JOIN ESTOQUE E ON E.CDFILIAL = M.CDFILIAL"
                                     " AND E.CDALMOXARIFE = M.CDALMOXARIFE AND E.CDLOCALESTOQ = M.CDLOCALESTOQ"
                                     " AND E.CDPRODUTO = M.CDPRODUTO AND E.NRLOTEESTQ = M.NRLOTEESTQ"
                                     " AND E.NRSUBLOTE = M.NRSUBLOTE"
                                     " WHERE M.CDALMOXARIFE <> 'TRANSF'"
                                     " GROUP BY M.CDFILIAL, M.CDALMOXARIFE, M.CDLOCALESTOQ, M.NRLOTEESTQ")));
    while (sums.next())
        QCOMPARE(sums.value(4).toLongLong(), sums.value(5).toLongLong());
    // What leaves transit is the full quantity sent, in a single move, whichever lines were given.
    QCOMPARE(f.count(QStringLiteral("MOVESTOQUE"), QStringLiteral("CDALMOXARIFE = 'TRANSF' AND QTMOVESTQ = -10000")), 1);

    // The register: one row per line, with its value, operator and entry.
    QStringList rows;
    // Joined to ENTRADA through the entry number, so a register row pointing at no entry would
    // drop out and make the comparison below fail. The ordering by item and reason is what the
    // expected lists are written in.
    QSqlQuery q(m_c->db());
    QVERIFY(q.exec(QStringLiteral("SELECT D.NRSEQITPROD, D.IDMOTIVO, D.QTDIVERG, D.VRDIVERG, D.CDOPERADOR, D.IDSITUACAO,"
                                  " D.CDFILIRECE, D.CDPRODUTO, E.NRLANCTONF FROM DIVERGENCIA D"
                                  " JOIN ENTRADA E ON E.NRENTRADA = D.NRENTRADA ORDER BY D.NRSEQITPROD, D.IDMOTIVO")));
    while (q.next()) {
        rows << QStringLiteral("%1/%2/%3/%4").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                   q.value(3).toString());
        QCOMPARE(q.value(4).toString(), QStringLiteral("ana"));
        QCOMPARE(q.value(5).toString(), QStringLiteral("A"));
        QCOMPARE(q.value(6).toString(), b);
        QCOMPARE(q.value(7).toString(), QStringLiteral("P1"));
        QCOMPARE(q.value(8).toString(), QStringLiteral("N1"));
    }
    QCOMPARE(rows, registered);

    // The answer's fifth packet: the same rows with their numbers.
    const DecodedPacket recorded(r.discrepancies);
    QVERIFY2(recorded.ok, qPrintable(recorded.error));
    QCOMPARE(recorded.rows(), qsizetype(registered.size()));
    // The packet's rows must come in the same order as the register was read. Units change on the
    // way: the packet holds decimals, so 3000 thousandths are expected as 3.0 and 750 hundredths
    // as 7.5.
    for (qsizetype row = 0; row < recorded.rows(); ++row) {
        QVERIFY(recorded.cell(row, QStringLiteral("NRDIVERG")).toDouble() > 0);
        const QStringList parts = registered.at(row).split(u'/');
        QCOMPARE(recorded.text(row, QStringLiteral("NRSEQITPROD")), parts.at(0));
        QCOMPARE(recorded.text(row, QStringLiteral("IDMOTIVO")), parts.at(1));
        QCOMPARE(recorded.cell(row, QStringLiteral("QTDIVERG")).toDouble(), parts.at(2).toDouble() / 1000);
        QCOMPARE(recorded.cell(row, QStringLiteral("VRDIVERG")).toDouble(), parts.at(3).toDouble() / 100);
    }
}

// N1 is sent without items or lines and is received as sent, while N2 in the same call is counted.
// Having no items listed for N1 must not count as a refusal or as nothing arrived.
void TestCounting::countedInvoiceBesidePlainOnes()
{
    const ReceiptAnswer r = run({QStringLiteral("0001/N1"), QStringLiteral("0001/N2")},
                                {QStringLiteral("0001/N2/0001")}, {{QStringLiteral("0001/N2/0001"), "F", 5.0, "nada chegou"}});
    QCOMPARE(r.text, QStringLiteral("OK"));
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L1")), 0);
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L1")), 10000);
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L3")), 0);
    // All short: nothing reaches the place; its move of nothing is left out.
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L3")), -1);
    QCOMPARE(held(a, ShortWarehouse, b, QStringLiteral("L3")), 5000);
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRLANCTONF = 'N2' AND DSOBSERV = 'nada chegou'")), 1);
    // With the one row above belonging to N2, a total of one shows that the plain invoice got no
    // register row.
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA")), 1);
    QCOMPARE(DecodedPacket(r.discrepancies).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("IDMOTIVO")}),
             QStringList{"N2/F"});
}

// The note is optional: a client may send a null cell, or an empty text.
void TestCounting::noteMayBeLeftOut_data()
{
    QTest::addColumn<QVariant>("note");
    QTest::newRow("null cell") << QVariant();
    QTest::newRow("null text") << QVariant(QString());
    QTest::newRow("empty text") << QVariant(QStringLiteral(""));
}

void TestCounting::noteMayBeLeftOut()
{
    QFETCH(QVariant, note);
    const ReceiptAnswer r = run({QStringLiteral("0001/N2")}, {QStringLiteral("0001/N2/0001")},
                                {{QStringLiteral("0001/N2/0001"), "A", 2.0, note}});
    QCOMPARE(r.text, QStringLiteral("OK"));
    Fixture f(*m_c);
    // In SQL a NULL never equals a text, so this count also shows that the null forms were stored
    // as text and not as NULL.
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRLANCTONF = 'N2' AND DSOBSERV = ''")), 1);
    const DecodedPacket recorded(r.discrepancies);
    QCOMPARE(recorded.rows(), 1);
}

// Whatever a note holds besides control characters is kept as written, in
// the register and in the answer.
void TestCounting::noteKeptAsWritten_data()
{
    QTest::addColumn<QString>("note");
    // Characters that would do damage if a note were pasted into an SQL statement or a quoted text
    // instead of being bound or encoded.
    QTest::newRow("quotes and backslashes") << QStringLiteral("caixa \"B\\2\" e 'C', {3}");
    QTest::newRow("accents and symbols") << QStringLiteral("avaria na ção: 50% ; ok | ≥ 2 ☐");
}

void TestCounting::noteKeptAsWritten()
{
    QFETCH(QString, note);
    const ReceiptAnswer r = run({QStringLiteral("0001/N2")}, {QStringLiteral("0001/N2/0001")},
                                {{QStringLiteral("0001/N2/0001"), "A", 2.0, note}});
    QCOMPARE(r.text, QStringLiteral("OK"));
    Fixture f(*m_c);
    // The note is bound as a parameter here too; its single quotes would otherwise end the SQL
    // literal.
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRLANCTONF = 'N2' AND DSOBSERV = ?"), {note}), 1);
    const DecodedPacket recorded(r.discrepancies);
    QCOMPARE(recorded.rows(), 1);
    QCOMPARE(recorded.text(0, QStringLiteral("DSOBSERV")), note);
}

// Each message is the start of the expected reason, after the common prefix. Lines are numbered
// from 1 in the order of the packet, and the one named is the line at which the rule is first
// broken.
void TestCounting::refusals_data()
{
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<QString>("message");
    const QString item = QStringLiteral("0001/N1/0001");
    const QString other = QStringLiteral("0001/N1/0002");
    // The sound line comes first, so the number 2 shows that the position in the packet is
    // reported and not a count of faulty lines.
    QTest::newRow("unknown reason") << QList<Line>{{other, "A", 1.0}, {item, "X", 1.0}}
                                    << "a linha de divergência 2 (item 0001 da nota 0001/N1) tem o motivo \"X\"";
    QTest::newRow("negative") << QList<Line>{{item, "F", -1.0}} << "a linha de divergência 1 (item 0001 da nota 0001/N1) tem quantidade negativa";
    QTest::newRow("zero") << QList<Line>{{item, "F", 0.0}} << "a linha de divergência 1 (item 0001 da nota 0001/N1) tem quantidade zero";
    // In thousandths this would be 1e19, beyond the 9.22e18 or so that a signed 64-bit number can
    // hold.
    QTest::newRow("too large") << QList<Line>{{item, "S", 1e16}} << "a linha de divergência 1 (item 0001 da nota 0001/N1) tem uma quantidade inválida";
    QTest::newRow("not a number") << QList<Line>{{item, "S", qQNaN()}} << "a linha de divergência 1 (item 0001 da nota 0001/N1) tem uma quantidade inválida";
    // About 1e15 in thousandths, which does fit in 64 bits. The quantity is readable, so the
    // reason differs from that of the two rows above.
    QTest::newRow("value too large") << QList<Line>{{item, "S", 999999999999.0}}
                                     << "a linha de divergência 1 (item 0001 da nota 0001/N1) tem uma quantidade grande demais";
    QTest::newRow("short and damaged beyond sent") << QList<Line>{{item, "F", 6.0}, {item, "A", 4.001}}
                                                   << "a linha de divergência 2 (item 0001 da nota 0001/N1): Falta e Avaria somam mais";
    QTest::newRow("short beyond sent") << QList<Line>{{item, "F", 10.001}} << "a linha de divergência 1 (item 0001 da nota 0001/N1): Falta e Avaria";
    // An over excludes short and damaged in either order; this row has the over first and the next
    // has it last, and both times the second line is named.
    QTest::newRow("over with short") << QList<Line>{{item, "S", 1.0}, {item, "F", 1.0}}
                                     << "a linha de divergência 2 (item 0001 da nota 0001/N1): uma Sobra exclui";
    QTest::newRow("damaged then over") << QList<Line>{{item, "A", 1.0}, {item, "S", 1.0}}
                                       << "a linha de divergência 2 (item 0001 da nota 0001/N1): uma Sobra exclui";
    QTest::newRow("reason twice") << QList<Line>{{item, "F", 1.0}, {item, "F", 1.0}}
                                  << "a linha de divergência 2 (item 0001 da nota 0001/N1) repete o motivo";
    // N2 exists in the database, but the test sends only LOW and N1. Lines are held against what
    // the call sent, not against what is stored.
    QTest::newRow("invoice not sent") << QList<Line>{{QStringLiteral("0001/N2/0001"), "F", 1.0}}
                                      << "a linha de divergência 1 (item 0001 da nota 0001/N2) é de uma nota que não foi enviada";
    // The item number reads 0"\{ once the C++ escapes are resolved, and the message must repeat it
    // unchanged.
    QTest::newRow("item of quotes not sent") << QList<Line>{{QStringLiteral("0001/N1/0\"\\{"), "F", 1.0}}
                                             << "a linha de divergência 1 (item 0\"\\{ da nota 0001/N1) é de um item que não foi enviado";
    QTest::newRow("item not sent") << QList<Line>{{QStringLiteral("0001/N1/0003"), "F", 1.0}}
                                   << "a linha de divergência 1 (item 0003 da nota 0001/N1) é de um item que não foi enviado";
    QTest::newRow("note with a control character") << QList<Line>{{item, "F", 1.0, "linha\nquebrada"}}
                                                   << "a linha de divergência 1 (item 0001 da nota 0001/N1) tem uma observação inválida";
    QTest::newRow("note too long") << QList<Line>{{item, "F", 1.0, QString(201, u'x')}}
                                   << "a linha de divergência 1 (item 0001 da nota 0001/N1) tem uma observação inválida";
    // Without a quantity the line cannot be read at all, so the message gives its number but no
    // item or invoice.
    QTest::newRow("no quantity") << QList<Line>{{item, "F", QVariant()}} << "a linha de divergência 1 é inválida";
}

// One bad line refuses the whole call, with the other invoice in it. The four packets must still
// decode, with no rows, and nothing may have been written.
void TestCounting::refusals()
{
    QFETCH(QList<Line>, lines);
    QFETCH(QString, message);
    // Sent: N1 with its two items, and an invoice the lines leave alone.
    const ReceiptAnswer r = run({QStringLiteral("0001/LOW"), QStringLiteral("0001/N1")},
                                {QStringLiteral("0001/N1/0001"), QStringLiteral("0001/N1/0002")}, lines);
    QVERIFY2(r.text.startsWith(QStringLiteral("Requisição recusada: ") + message), qPrintable(r.text));
    QVERIFY(r.text.endsWith(QStringLiteral("Nenhuma nota foi gerada.")));
    for (const QByteArray &packet : {r.generated, r.withoutProfile, r.refused, r.discrepancies}) {
        const DecodedPacket decoded(packet);
        QVERIFY(decoded.ok);
        QCOMPARE(decoded.rows(), 0);
    }
    Fixture f(*m_c);
    for (const char *table : {"ENTRADA", "MOVESTOQUE", "DIVERGENCIA"})
        QCOMPARE(f.count(QString::fromLatin1(table)), 0);
    // Transit as the fixture left it: a refusal takes nothing out.
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L1")), 10000);
}

void TestCounting::repeatAnswersTheRecordedRows()
{
    const QList<Line> first{{QStringLiteral("0001/N1/0001"), "F", 2.0}, {QStringLiteral("0001/N1/0002"), "S", 1.0}};
    const ReceiptAnswer once = run({QStringLiteral("0001/N1")}, {QStringLiteral("0001/N1/0001"), QStringLiteral("0001/N1/0002")}, first);
    QCOMPARE(once.text, QStringLiteral("OK"));
    // The register number is among the compared fields, so rows deleted and written anew would be
    // noticed even if their contents were the same.
    const QStringList fields{QStringLiteral("NRDIVERG"), QStringLiteral("NRSEQITPROD"), QStringLiteral("IDMOTIVO"),
                             QStringLiteral("QTDIVERG")};
    const QStringList recorded = DecodedPacket(once.discrepancies).keys(fields);
    QCOMPARE(recorded.size(), 2);
    // Again, and once more with other lines: the invoice is received, its
    // rows stand.
    for (const QList<Line> &again : {first, QList<Line>{{QStringLiteral("0001/N1/0001"), "A", 1.0}}}) {
        // An invoice already received is answered as generated, with its stored rows, and the
        // lines sent this time have no effect.
        const ReceiptAnswer r = run({QStringLiteral("0001/N1")}, {QStringLiteral("0001/N1/0001"), QStringLiteral("0001/N1/0002")}, again);
        QCOMPARE(r.text, QStringLiteral("OK"));
        QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), QStringList{"N1"});
        QCOMPARE(DecodedPacket(r.discrepancies).keys(fields), recorded);
    }
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA")), 2);
    QCOMPARE(f.count(QStringLiteral("ENTRADA")), 1);
    // Still 2000 and not 4000, so the repeats moved no stock. The damaged line of the last call
    // likewise opened no position in AVARIA, as the -1 below shows.
    QCOMPARE(held(a, ShortWarehouse, b, QStringLiteral("L1")), 2000);
    QCOMPARE(held(b, OverWarehouse, QStringLiteral("L01"), QStringLiteral("L2")), 1000);
    QCOMPARE(held(b, DamagedWarehouse, QStringLiteral("L01"), QStringLiteral("L1")), -1);
}

// Unlike a bad line, missing stock refuses only its own invoice: N2 is received in the same call
// although the text is ERRO. LOW's numbers are picked so that the arriving part, 10 - 4 = 6,
// equals what transit holds; a check against the arriving quantity would let it through.
void TestCounting::refusedForStockRecordsNothing()
{
    // LOW's transit holds 6 of the 10 sent: what leaves transit is what was
    // sent, whatever arrived, so a short line does not make it pass.
    const ReceiptAnswer r = run({QStringLiteral("0001/LOW"), QStringLiteral("0001/N2")},
                                {QStringLiteral("0001/LOW/0001"), QStringLiteral("0001/N2/0001")},
                                {{QStringLiteral("0001/LOW/0001"), "F", 4.0}, {QStringLiteral("0001/N2/0001"), "A", 1.0}});
    QCOMPARE(r.text, QStringLiteral("ERRO"));
    QCOMPARE(DecodedPacket(r.refused).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("DSERRO")}),
             QStringList{"LOW/IrreEsto"});
    QCOMPARE(DecodedPacket(r.discrepancies).keys({QStringLiteral("NRLANCTONF")}), QStringList{"N2"});
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRLANCTONF = 'LOW'")), 0);
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L4")), 6000);
    QCOMPARE(held(a, ShortWarehouse, b, QStringLiteral("L4")), -1);
    QCOMPARE(held(b, DamagedWarehouse, QStringLiteral("L01"), QStringLiteral("L3")), 1000);
}

// Clerks confirming the same invoices with their own lines at once: one
// entry and one set of register rows per invoice, the stock moved once.
void TestCounting::clientsAtOnceRecordOneSet()
{
    protocol::BackgroundServer server;
    QString error;
    QVERIFY2(server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings(), [] { return today; }), &error),
             qPrintable(error));
    constexpr int clients = 6;
    // Holds the clients back until all six have tried to connect, so that their calls overlap as
    // far as possible.
    std::latch ready(clients);
    // Each thread writes only to its own index and the arrays are read after the joins, so they
    // need no lock.
    QString texts[clients];
    qsizetype elements[clients] = {};
    QStringList recorded[clients];
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, i] {
            protocol::Client client;
            protocol::ClientOptions o;
            o.port = server.port();
            o.operatorName = QStringLiteral("ana");
            o.secret = QStringLiteral("pw-ana");
            QString code, message;
            const bool connected = client.connectToServer(o, &code, &message);
            // The clerks disagree on purpose: client i reports i + 1 units of N1 short, from 1 to
            // 6, and for N2 the reason alternates between S and A. A mix of two clerks' receipts
            // would therefore show in the rows or the stock.
            const QList<Line> lines{{QStringLiteral("0001/N1/0001"), "F", double(i + 1)},
                                    {QStringLiteral("0001/N2/0001"), i % 2 ? "A" : "S", 1.0}};
            // Comes before the check of the connection: a client that left without arriving would
            // keep the others waiting at the latch forever.
            ready.arrive_and_wait();
            if (!connected) {
                texts[i] = message;
                return;
            }
            const protocol::CallResult r = client.call(
                RemoteObjectName, QStringLiteral("GeraEntradaConferida"),
                {invoicesPacket({QStringLiteral("0001/N2"), QStringLiteral("0001/N1")}),
                 itemsPacket({QStringLiteral("0001/N1/0001"), QStringLiteral("0001/N2/0001")}), linesPacket(lines), b,
                 QStringLiteral("ana")});
            if (!r.ok) {
                texts[i] = r.message;
                return;
            }
            // The answer holds the text first and the packet of recorded discrepancies last, at
            // index 4 of five elements.
            const QVariantList answer = r.answer.toList();
            texts[i] = answer.value(0).toString();
            elements[i] = answer.size();
            recorded[i] = DecodedPacket(answer.value(4).toByteArray())
                              .keys({QStringLiteral("NRDIVERG"), QStringLiteral("NRLANCTONF"), QStringLiteral("IDMOTIVO")});
        });
    }
    // Joined before any check, because a failing QCOMPARE returns from the function, and
    // destroying a thread that is still joinable ends the program.
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < clients; ++i) {
        QCOMPARE(texts[i], QStringLiteral("OK"));
        QCOMPARE(elements[i], 5);
        QCOMPARE(recorded[i].size(), 2);
        // With the register number compared, every client must have been given the very same rows,
        // including those whose own lines were not the ones recorded.
        QCOMPARE(recorded[i], recorded[0]);
    }
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("ENTRADA")), 2);
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRLANCTONF = 'N1'")), 1);
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRLANCTONF = 'N2'")), 1);
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L1")), 0);
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L3")), 0);
    // The short quantity is the one of the clerk whose receipt stood.
    QSqlQuery q(m_c->db());
    QVERIFY(q.exec(QStringLiteral("SELECT QTDIVERG FROM DIVERGENCIA WHERE NRLANCTONF = 'N1'")) && q.next());
    // Which clerk comes first is not fixed, so the expected stock is taken from the register. If
    // the one reporting 3 short is recorded, 3000 lie in DIVERG and 7000 in AL01.
    const qint64 lost = q.value(0).toLongLong();
    QCOMPARE(held(a, ShortWarehouse, b, QStringLiteral("L1")), lost);
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L1")), 10000 - lost);
}

void TestCounting::registerListedAndSettled()
{
    QCOMPARE(run({QStringLiteral("0001/N1")}, {QStringLiteral("0001/N1/0001")},
                 {{QStringLiteral("0001/N1/0001"), "F", 3.0, "faltou uma caixa"}})
                 .text,
             QStringLiteral("OK"));
    QSqlQuery q(m_c->db());
    QVERIFY(q.exec(QStringLiteral("SELECT NRDIVERG FROM DIVERGENCIA")) && q.next());
    const qint64 number = q.value(0).toLongLong();
    // Ends the SELECT so that it does not stay active on the shared connection while the rest of
    // the test uses it.
    q.finish();

    OperatorStore operators(*m_c);
    QString error;
    // Three views of one discrepancy: bia has only the sending branch, ana only the receiving one,
    // and caio only 0003, which has no part in it.
    QVERIFY2(operators.setOperator(QStringLiteral("bia"), QStringLiteral("pw-bia"), {a}, 10000, &error), qPrintable(error));
    QVERIFY(Fixture(*m_c).branch(QStringLiteral("0003")));
    QVERIFY2(operators.setOperator(QStringLiteral("caio"), QStringLiteral("pw-caio"), {QStringLiteral("0003")}, 10000, &error),
             qPrintable(error));
    protocol::BackgroundServer server;
    QVERIFY2(server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings(), [] { return today; }), &error),
             qPrintable(error));
    // Lists the register over a new connection, logging in with the password pattern the operators
    // were created with. A failed login puts the message in failure and returns a packet decoded
    // from no bytes; a failed call puts its code there. The state is written only when exactly one
    // row came back and otherwise keeps its earlier value.
    auto list = [&](const QString &who, const QString &receiving, QString *state, QString *failure) {
        protocol::Client client;
        protocol::ClientOptions o;
        o.port = server.port();
        o.operatorName = who;
        o.secret = QStringLiteral("pw-") + who;
        QString code, message;
        if (!client.connectToServer(o, &code, &message)) {
            *failure = message;
            return DecodedPacket(QByteArray());
        }
        // The window is built around the real clock, not the fixed date of the receipts, and
        // reaches a day to either side so that a run across midnight still finds the row.
        const QDate day = QDate::currentDate();
        const protocol::CallResult r = client.call(
            RemoteObjectName, QStringLiteral("ListaDivergencias"),
            {a, receiving, QVariant::fromValue(protocol::OleDate{oleFromDate(day.addDays(-1))}),
             QVariant::fromValue(protocol::OleDate{oleFromDate(day.addDays(1))})});
        *failure = r.ok ? QString() : r.code;
        DecodedPacket packet(r.answer.toList().value(0).toByteArray());
        if (packet.rows() == 1)
            *state = packet.text(0, QStringLiteral("IDSITUACAO"));
        return packet;
    };
    QString state, failure;
    // The sender's operator and the receiver's both read it.
    for (const QString &who : {QStringLiteral("bia"), QStringLiteral("ana")}) {
        // bia leaves the receiving branch open, while ana names her own.
        const DecodedPacket listed = list(who, who == QLatin1String("ana") ? b : QString(), &state, &failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(listed.rows(), 1);
        QCOMPARE(listed.cell(0, QStringLiteral("NRDIVERG")).toDouble(), double(number));
        QCOMPARE(listed.keys({QStringLiteral("NRLANCTONF"), QStringLiteral("CDFILIRECE"), QStringLiteral("NRSEQITPROD"),
                              QStringLiteral("IDMOTIVO"), QStringLiteral("DSOBSERV"), QStringLiteral("CDOPERADOR")}),
                 QStringList{"N1/0002/0001/F/faltou uma caixa/ana"});
        QCOMPARE(listed.cell(0, QStringLiteral("QTDIVERG")).toDouble(), 3.0);
        QCOMPARE(listed.cell(0, QStringLiteral("VRDIVERG")).toDouble(), 7.5);
        QCOMPARE(state, QStringLiteral("A"));
    }
    // Another branch's operator does not.
    list(QStringLiteral("caio"), QString(), &state, &failure);
    QCOMPARE(failure, QStringLiteral("denied"));
    // With his own branch named as the receiver the same request is allowed, although the sender
    // is still 0001.
    list(QStringLiteral("caio"), QStringLiteral("0003"), &state, &failure);
    QVERIFY(failure.isEmpty());

    // The refused attempts come before the valid one, so its success also shows that they left the
    // discrepancy open. The tab in the note is the control character being refused.
    QVERIFY(!settleDiscrepancy(*m_c, number, QStringLiteral("root"), QStringLiteral("dois\tcampos"), &error));
    QVERIFY(error.contains(QStringLiteral("control character")));
    // The table holds a single row, so this number belongs to none.
    QVERIFY(!settleDiscrepancy(*m_c, number + 1000, QStringLiteral("root"), QStringLiteral("ok"), &error));
    QVERIFY(error.contains(QStringLiteral("no discrepancy")));
    QVERIFY2(settleDiscrepancy(*m_c, number, QStringLiteral("root"), QStringLiteral("creditado na nota 55"), &error),
             qPrintable(error));
    // A discrepancy is settled once; the listing below must still show the first note and not this
    // one.
    QVERIFY(!settleDiscrepancy(*m_c, number, QStringLiteral("root"), QStringLiteral("de novo"), &error));
    QVERIFY(error.contains(QStringLiteral("settled already")));
    const DecodedPacket settled = list(QStringLiteral("bia"), QString(), &state, &failure);
    QCOMPARE(state, QStringLiteral("L"));
    QCOMPARE(settled.keys({QStringLiteral("CDOPERLIQU"), QStringLiteral("DSOBSLIQU")}),
             QStringList{"root/creditado na nota 55"});
    // The moment comes from the clock, so only the length of the text is compared.
    QCOMPARE(settled.text(0, QStringLiteral("DTHRLIQU")).size(), 19);
}

// Through the server: the counted receipt's arguments checked as
// GeraEntrada's are, its lines packet's shape too; GeraEntrada itself
// still answers four elements.
void TestCounting::sessionRefusesBadArguments()
{
    protocol::BackgroundServer server;
    QString error;
    QVERIFY2(server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings(), [] { return today; }), &error),
             qPrintable(error));
    protocol::Client client;
    protocol::ClientOptions o;
    o.port = server.port();
    o.operatorName = QStringLiteral("ana");
    o.secret = QStringLiteral("pw-ana");
    QString code, message;
    QVERIFY2(client.connectToServer(o, &code, &message), qPrintable(message));
    const QByteArray invoices = invoicesPacket({QStringLiteral("0001/N2")});
    const QByteArray items = itemsPacket({QStringLiteral("0001/N2/0001")});
    const QByteArray lines = linesPacket({{QStringLiteral("0001/N2/0001"), "A", 1.0}});
    const QString method = QStringLiteral("GeraEntradaConferida");

    // Four arguments, the form GeraEntrada takes; the counted method wants the lines as well.
    protocol::CallResult r = client.call(RemoteObjectName, method, {invoices, items, b, QStringLiteral("ana")});
    QCOMPARE(r.code, QStringLiteral("bad-arguments"));
    QVERIFY2(r.message.contains(QStringLiteral("5 argumentos")), qPrintable(r.message));
    // A text where the lines packet belongs. Arguments are numbered from 1 in the message.
    r = client.call(RemoteObjectName, method, {invoices, items, QStringLiteral("x"), b, QStringLiteral("ana")});
    QCOMPARE(r.code, QStringLiteral("bad-arguments"));
    QVERIFY2(r.message.contains(QStringLiteral("argumento 3")), qPrintable(r.message));
    // The operator named in the call must be the one who logged in, which here is ana.
    r = client.call(RemoteObjectName, method, {invoices, items, lines, b, QStringLiteral("outro")});
    QCOMPARE(r.code, QStringLiteral("denied"));
    // A packet of another layout in the lines' place: refused whole, five
    // empty elements after the reason.
    r = client.call(RemoteObjectName, method, {invoices, items, items, b, QStringLiteral("ana")});
    // The arguments are of the right types, so the call itself succeeds and the refusal is carried
    // in the answer's text.
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.answer.toList().size(), 5);
    QVERIFY2(r.answer.toList().value(0).toString().contains(QStringLiteral("cdsDivergencia")),
             qPrintable(r.answer.toList().value(0).toString()));
    Fixture f(*m_c);
    // None of the four calls above made an entry, so N2 is still open for the plain receipt that
    // follows.
    QCOMPARE(f.count(QStringLiteral("ENTRADA")), 0);

    r = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"), {invoices, items, b, QStringLiteral("ana")});
    QVERIFY2(r.ok, qPrintable(r.message));
    QCOMPARE(r.answer.toList().size(), 4);
    QCOMPARE(r.answer.toList().value(0).toString(), QStringLiteral("OK"));
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA")), 0);
    // The plain receipt brings in all 5 units, with nothing left over from the lines refused
    // before.
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L3")), 5000);
}

// Gives the test a main() with a QCoreApplication, so it runs without a display. The moc file is
// included below because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestCounting)
#include "tst_counting.moc"
