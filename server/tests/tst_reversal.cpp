// The reversal of a receiving entry: its stock arithmetic for a plain and
// each kind of counted receipt, its refusals (nothing written), its right,
// two reversals at once and a reversal racing a new receipt of the invoice,
// a server killed (SIGKILL) among reversals, and a receipt, a reversal and a
// second receipt ending with exactly one live entry.

#include "clerklogin.h"
#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "serverprocess.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/discrepancyregister.h"
#include "server/migrations.h"
#include "server/operatoradmin.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"
#include "server/receiptsession.h"
#include "server/reversal.h"

#include "protocol/client.h"
#include "protocol/errors.h"
#include "protocol/value.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/oledate.h"
#include "records/packet.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

#include <latch>
#include <thread>

using namespace server;

namespace {

// Taken from the clock once, at program start, so the tests agree on the day even when a run
// passes midnight.
const QDate today = QDate::currentDate();
// Goods travel from a to b; c3 takes no part in the transfers and is there for an operator who
// holds the right at another branch.
const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QString c3 = QStringLiteral("0003");
const QString ana = QStringLiteral("ana");

// A discrepancy line of invoice N1: item, reason, quantity.
struct Line
{
    // The reasons used here are F for goods that came short, A for damaged and S for over. An item
    // may have lines of more than one reason.
    QString item, reason;
    // In units, unlike the stock columns: 2.5 here becomes 2500 in ESTOQUE.
    double quantity = 0;
};

// The values stand in the order of the layout's fields, so a change to the columns of
// cdsDivergencia must be followed in this row. The sending branch is fixed as a.
QByteArray linesPacket(const QString &invoice, const QList<Line> &lines)
{
    records::Packet p;
    p.fields = records::layouts::cdsDivergencia().fields;
    for (const Line &line : lines)
        p.rows << QVariantList{a, invoice, line.item, line.reason, line.quantity, QString()};
    return records::encodePacket(p);
}

QVariant day(QDate d)
{
    return QVariant::fromValue(protocol::OleDate{records::toOleDate(d)});
}

} // namespace

// init() rebuilds the data before each test, so the tests share the database and the session but
// no rows. Receipts run directly on the generator; reversals go through a ReceiptSession or a real
// server, as a client's call would, and m_c reads back what they left.
class TestReversal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void stockArithmetic_data();
    void stockArithmetic();
    void refusedWritesNothing_data();
    void refusedWritesNothing();
    void ageLimit();
    void rights();
    void argumentsRefused_data();
    void argumentsRefused();
    void secondReceiptAfterReversal();
    void twoReversalsAtOnce();
    void reversalRacingAReceipt();
    void killedAmongReversalsLeavesEachEntryWhole();
    void migrationKeepsTheRowsBeforeIt();
    void registerRowsReferToTheirEntryItems();

private:
    // Receives N1 (counted with `lines` when any) as ana; its entry number.
    qint64 receive(const QString &invoice, const QList<Line> &lines = {});
    // Runs a method of the remote object in this process as operator `who`, without a network or a
    // login.
    protocol::Reply call(const QString &who, const QString &method, const QVariantList &arguments);
    // stockArithmetic() looks for the default reason again in the DSMOTIVO of the record.
    protocol::Reply reverse(qint64 entry, const QString &who = ana, const QString &reason = QStringLiteral("conferido errado"));
    // Thousandths a position holds; -1 for none.
    qint64 held(const QString &branch, const QString &warehouse, const QString &location, const QString &lot);
    // Every position of the test's product, "branch/warehouse/location/lot=quantity".
    QStringList positions();
    // What a reversal leaves beside the stock: counts of the entry's
    // counter-moves, register rows not closed, and its record.
    QString traces(qint64 entry);
    // A database `old` at schema `version` (its connection in *c) holding
    // invoice N1 from a to b, received, and its entry of `at` with item 0001.
    void oldEntry(TestDatabase &old, int version, const QDateTime &at, std::unique_ptr<DbConnection> *c, qint64 *entry);

    // Members are destroyed in reverse order: the session first, then the connection, then the
    // database both work on.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    std::unique_ptr<ReceiptSession> m_session;
};

void TestReversal::initTestCase()
{
    qInfo() << "backend:" << TestDatabase::backendName();
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QString error;
    QVERIFY2(m_db.create(&error), qPrintable(error));
    m_c = m_db.connect(&error);
    QVERIFY2(m_c, qPrintable(error));
    // Opened from the settings and not given m_c, so a reversal works on the database apart from
    // the connection that checks it.
    m_session = ReceiptSession::open(m_db.settings(), {}, &error);
    QVERIFY2(m_session, qPrintable(error));
}

// N1 from 0001 to 0002: item 0001 of 10 (lot L1), item 0002 of 4 (lot L2);
// N2: one item of 5 (lot L3). The place of L1 at 0002 holds 50 before.
// ana (0002) may reverse, bob (0002) may not, carl (0003) may.
void TestReversal::init()
{
    QString error;
    QVERIFY2(clearAllData(*m_c, &error), qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.transferRoute(a, b, QStringLiteral("P1")));
    QVERIFY(f.branch(c3));
    // Five days back lies within the 30 days that secondReceiptAfterReversal() fetches.
    const QDate exit = today.addDays(-5);
    for (const char *entry : {"N1", "N2"})
        QVERIFY(f.invoice(a, QString::fromLatin1(entry), b, exit, exit));
    QVERIFY(f.item(a, QStringLiteral("N1"), QStringLiteral("0001"), QStringLiteral("P1"), 10, QStringLiteral("L1")));
    QVERIFY(f.item(a, QStringLiteral("N1"), QStringLiteral("0002"), QStringLiteral("P1"), 4, QStringLiteral("L2")));
    QVERIFY(f.item(a, QStringLiteral("N2"), QStringLiteral("0001"), QStringLiteral("P1"), 5, QStringLiteral("L3")));
    // Goods that were at the place before the receipt. A reversal that emptied the position
    // instead of taking back its 10 units would be seen, because 50000 has to remain.
    QVERIFY(f.stock(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), QStringLiteral("L1"), 50));
    OperatorStore operators(*m_c);
    OperatorAdmin admin(*m_c);
    // One branch per operator. The right is set below without naming a branch; what an operator
    // may reverse depends on the branches given here as well.
    for (const auto &[name, branch] : {std::pair{"ana", b}, std::pair{"bob", b}, std::pair{"carl", c3}}) {
        QVERIFY2(operators.setOperator(QString::fromLatin1(name), QStringLiteral("pw-secret"), {branch}, 10000, &error),
                 qPrintable(error));
    }
    QVERIFY2(admin.setReversalRight(ana, true, &error), qPrintable(error));
    QVERIFY2(admin.setReversalRight(QStringLiteral("carl"), true, &error), qPrintable(error));
}

// Runs the generator on m_c and reads the item list from ITEMNOTATRANSF, so callers name the
// invoice alone. Returns -1 when that query fails or the answer is not OK.
qint64 TestReversal::receive(const QString &invoice, const QList<Line> &lines)
{
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext context(ana, QDeadlineTimer(60000), nullptr);
    QStringList items;
    QSqlQuery q(m_c->db());
    q.prepare(QStringLiteral("SELECT NRSEQITPROD FROM ITEMNOTATRANSF WHERE NRLANCTONF = ? ORDER BY NRSEQITPROD"));
    q.addBindValue(invoice);
    if (!q.exec())
        return -1;
    while (q.next())
        items << QStringLiteral("%1/%2/%3").arg(a, invoice, q.value(0).toString());
    // Without lines the receipt is a plain one; with lines it is a counted one, which also writes
    // register rows and splits the moves.
    const ReceiptAnswer answer = lines.isEmpty()
                                     ? generator.run(invoicesPacket({a + u'/' + invoice}), itemsPacket(items), b, ana, context)
                                     : generator.runCounted(invoicesPacket({a + u'/' + invoice}), itemsPacket(items),
                                                            linesPacket(invoice, lines), b, ana, context);
    if (answer.text != QLatin1String("OK"))
        return -1;
    // After a reversal the invoice has more than one entry, so the live one has to be asked for.
    return Fixture(*m_c).scalar(
        QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE NRLANCTONF = '%1' AND IDESTORNADA = 'N'").arg(invoice));
}

protocol::Reply TestReversal::call(const QString &who, const QString &method, const QVariantList &arguments)
{
    // The context carries the name of the operator who calls. The name among the arguments is a
    // separate one and has to agree with it.
    const protocol::CallContext context(who, QDeadlineTimer(60000), nullptr);
    QVariantList args = arguments;
    return m_session->call(context, RemoteObjectName, method, args);
}

// Sends `who` both as the caller and as the third argument; rights() uses call() where the two
// have to differ.
protocol::Reply TestReversal::reverse(qint64 entry, const QString &who, const QString &reason)
{
    return call(who, QStringLiteral("EstornaEntrada"), {entry, reason, who});
}

// The product and the sub-lot are fixed. A row at zero gives 0 and a missing row -1, and the tests
// use the difference to see that an emptied position keeps its row.
qint64 TestReversal::held(const QString &branch, const QString &warehouse, const QString &location, const QString &lot)
{
    QSqlQuery q(m_c->db());
    q.prepare(QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE WHERE CDFILIAL = ? AND CDALMOXARIFE = ? AND CDLOCALESTOQ = ?"
                             " AND CDPRODUTO = 'P1' AND NRLOTEESTQ = ? AND NRSUBLOTE = '0001'"));
    for (const QVariant &v : QVariantList{branch, warehouse, location, lot})
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Positions at zero are left out, since a receipt and its reversal leave emptied rows that were
// not there before. Sorting is done here and not in SQL, so the order is the same on either
// database. A failing query gives its error text as the one row.
QStringList TestReversal::positions()
{
    QStringList out;
    QSqlQuery q(m_c->db());
    if (!q.exec(QStringLiteral("SELECT CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, QTESTOQUE FROM ESTOQUE"
                               " WHERE QTESTOQUE <> 0")))
        return {q.lastError().text()};
    while (q.next())
        out << QStringLiteral("%1/%2/%3/%4=%5")
                   .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString())
                   .arg(q.value(4).toLongLong());
    out.sort();
    return out;
}

// One string for the whole state of an entry, so that before and after compare in one step and a
// failure shows the counts together. NRESTORNO is null on the receipt's own moves and set on
// counter-moves.
QString TestReversal::traces(qint64 entry)
{
    Fixture f(*m_c);
    const QVariantList e{entry};
    return QStringLiteral("moves %1, counter-moves %2, open rows %3, reversed rows %4, records %5, entry %6, invoice %7")
        .arg(f.count(QStringLiteral("MOVESTOQUE"), QStringLiteral("NRENTRADA = ? AND NRESTORNO IS NULL"), e))
        .arg(f.count(QStringLiteral("MOVESTOQUE"), QStringLiteral("NRENTRADA = ? AND NRESTORNO IS NOT NULL"), e))
        .arg(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRENTRADA = ? AND IDSITUACAO <> 'E'"), e))
        .arg(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRENTRADA = ? AND IDSITUACAO = 'E'"), e))
        .arg(f.count(QStringLiteral("ESTORNOENTRADA"), QStringLiteral("NRENTRADA = ?"), e))
        .arg(f.count(QStringLiteral("ENTRADA"), QStringLiteral("NRENTRADA = ? AND IDESTORNADA = 'S'"), e)
                 ? QStringLiteral("reversed")
                 : QStringLiteral("live"))
        .arg(f.count(QStringLiteral("NOTATRANSF"),
                     QStringLiteral("IDRECEBIDA = 'N' AND NRLANCTONF IN"
                                    " (SELECT NRLANCTONF FROM ENTRADA WHERE NRENTRADA = ?)"),
                     e)
                 ? QStringLiteral("pending")
                 : QStringLiteral("received"));
}

void TestReversal::stockArithmetic_data()
{
    // Lines on N1; the positions the receipt leaves (beside the transit
    // positions at zero); the moves the receipt wrote (a counted item's move
    // of nothing left out: all of item 0001 short or damaged).
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<int>("moves");
    const QString one = QStringLiteral("0001"), two = QStringLiteral("0002");
    // Two moves per item, out of transit and into the place: 2 * 2 = 4. L1 ends at 50000 + 10000 =
    // 60000.
    QTest::newRow("plain") << QList<Line>{} << QStringList{"0002/AL01/L01/L1=60000", "0002/AL01/L01/L2=4000"} << 4;
    // Of 10 units 7 reach the place, 50000 + 7000 = 57000, and the 3 missing ones move from
    // transit to DIVERG, still at the sending branch. That is one move more than the plain
    // receipt.
    QTest::newRow("short") << QList<Line>{{one, "F", 3}}
                           << QStringList{"0001/DIVERG/0002/L1=3000", "0002/AL01/L01/L1=57000", "0002/AL01/L01/L2=4000"} << 5;
    // 7.5 units go to the place and 2.5 to AVARIA, both at the receiving branch: 57500 and 2500.
    QTest::newRow("damaged") << QList<Line>{{one, "A", 2.5}}
                             << QStringList{"0002/AL01/L01/L1=57500", "0002/AL01/L01/L2=4000", "0002/AVARIA/L01/L1=2500"} << 5;
    // The surplus comes on top of the 4 units sent and takes nothing from transit, so the moves of
    // this receipt add up to 1500 and not to zero.
    QTest::newRow("over") << QList<Line>{{two, "S", 1.5}}
                          << QStringList{"0002/AL01/L01/L1=60000", "0002/AL01/L01/L2=4000", "0002/SOBRA/L01/L2=1500"} << 5;
    // Item 0001 splits into 4 short and 6 damaged, so nothing reaches the place, L1 stays at 50000
    // and three moves are left. Item 0002 is short by one thousandth, 4000 - 1 = 3999, and has
    // three moves too: 6 together.
    QTest::newRow("short and damaged, all of it")
        << QList<Line>{{one, "F", 4}, {one, "A", 6}, {two, "F", 0.001}}
        << QStringList{"0001/DIVERG/0002/L1=4000", "0001/DIVERG/0002/L2=1", "0002/AL01/L01/L1=50000", "0002/AL01/L01/L2=3999",
                       "0002/AVARIA/L01/L1=6000"}
        << 6;
}

// Checks the stock after the receipt as well as after the reversal. Without the check in the
// middle, a receipt that moved nothing would pass as a perfect reversal.
void TestReversal::stockArithmetic()
{
    QFETCH(QList<Line>, lines);
    QFETCH(QStringList, received);
    QFETCH(int, moves);
    const QStringList before = positions();
    // The starting stock is spelled out, so a change to init() or the fixture shows here and not
    // as a wrong result further down.
    QCOMPARE(before, (QStringList{"0001/TRANSF/0002/L1=10000", "0001/TRANSF/0002/L2=4000", "0001/TRANSF/0002/L3=5000",
                                  "0002/AL01/L01/L1=50000"}));
    const qint64 entry = receive(QStringLiteral("N1"), lines);
    QVERIFY(entry > 0);
    // N2 is not received in this test, so its goods stay in transit and belong to the expected
    // stock.
    QStringList expected = received + QStringList{"0001/TRANSF/0002/L3=5000"};
    expected.sort();
    QCOMPARE(positions(), expected);
    const QString rows = QString::number(lines.size());

    const protocol::Reply reply = reverse(entry);
    QVERIFY2(reply.ok, qPrintable(reply.message));
    // An accepted reversal answers with OK and the number of its record in ESTORNOENTRADA.
    const QVariantList answer = reply.answer.toList();
    QCOMPARE(answer.value(0).toString(), QStringLiteral("OK"));
    const qint64 number = answer.value(1).toLongLong();
    QVERIFY(number > 0);

    // Every position exactly as before the receipt; each move undone by
    // one of its own, named by the reversal.
    QCOMPARE(positions(), before);
    // arg() fills both places of %1, so there must be as many counter-moves as moves. The register
    // has one row per discrepancy line, and the reversal closes them.
    QCOMPARE(traces(entry), QStringLiteral("moves %1, counter-moves %1, open rows 0, reversed rows %2, records 1, "
                                           "entry reversed, invoice pending")
                                .arg(moves)
                                .arg(rows));
    Fixture f(*m_c);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM MOVESTOQUE WHERE NRESTORNO = %1").arg(number)), qint64(moves));
    // Moves and counter-moves of the entry over its positions. Even the receipt with a surplus,
    // whose own moves come to 1500, has to end at zero.
    QCOMPARE(f.scalar(QStringLiteral("SELECT SUM(QTMOVESTQ) FROM MOVESTOQUE WHERE NRENTRADA = %1").arg(entry)), 0);
    QCOMPARE(f.count(QStringLiteral("ESTORNOENTRADA"),
                     QStringLiteral("NRESTORNO = ? AND NRENTRADA = ? AND CDOPERADOR = 'ana' AND DSMOTIVO = 'conferido errado'"),
                     {number, entry}),
             1);
    // The entry stays, its items too.
    QCOMPARE(f.count(QStringLiteral("ITEMENTRADA"), QStringLiteral("NRENTRADA = ?"), {entry}), 2);
    // N2 was never touched.
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L3")), 5000);
}

void TestReversal::refusedWritesNothing_data()
{
    // What happened to the goods after the receipt (SQL on the stock), the
    // lines of the receipt, and what the refusal must name.
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QList<Line>>("lines");
    QTest::addColumn<QStringList>("named");
    // L1 stands at 60000 after the receipt and is set to 9999, one thousandth under the 10000 the
    // reversal has to take out, which tries the limit at its edge. The message gives quantities in
    // units with a decimal comma.
    QTest::newRow("sold at the place") << QStringLiteral(
        "UPDATE ESTOQUE SET QTESTOQUE = 9999 WHERE CDALMOXARIFE = 'AL01' AND NRLOTEESTQ = 'L1'")
                                       << QList<Line>{}
                                       << QStringList{"item 0001", "lote L1/0001", "almoxarifado AL01", "9,999", "10,000"};
    // The ordinary place still holds enough for its 8 units, so the refusal has to come from the
    // damaged position alone.
    QTest::newRow("damaged goods moved on") << QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = 0 WHERE CDALMOXARIFE = 'AVARIA'")
                                            << QList<Line>{{QStringLiteral("0001"), "A", 2}}
                                            << QStringList{"item 0001", "AVARIA", "0,000", "2,000"};
    // Half a unit of the surplus is left, 500 of 1000: goods there in part are not taken back in
    // part.
    QTest::newRow("over goods moved on") << QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = 500 WHERE CDALMOXARIFE = 'SOBRA'")
                                         << QList<Line>{{QStringLiteral("0002"), "S", 1}}
                                         << QStringList{"item 0002", "SOBRA", "0,500", "1,000"};
    // This position belongs to the sending branch, which is why the message has to name filial
    // 0001.
    QTest::newRow("the short claim settled")
        << QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = 0 WHERE CDALMOXARIFE = 'DIVERG'")
        << QList<Line>{{QStringLiteral("0001"), "F", 3}} << QStringList{"item 0001", "filial 0001", "DIVERG", "3,000"};
    // The row is deleted rather than emptied; a missing position has to count as 0,000 and be
    // refused in the same words.
    QTest::newRow("a position gone") << QStringLiteral("DELETE FROM ESTOQUE WHERE CDALMOXARIFE = 'AL01' AND NRLOTEESTQ = 'L2'")
                                     << QList<Line>{} << QStringList{"item 0002", "lote L2/0001", "0,000", "4,000"};
}

// The refusal is an ordinary answer: the reply is ok, the number is 0 and the text is for the
// clerk. Stock and traces are taken after `meanwhile` has run, so they show what the reversal
// alone did.
void TestReversal::refusedWritesNothing()
{
    QFETCH(QString, meanwhile);
    QFETCH(QList<Line>, lines);
    QFETCH(QStringList, named);
    const qint64 entry = receive(QStringLiteral("N1"), lines);
    QVERIFY(entry > 0);
    Fixture f(*m_c);
    QVERIFY(f.exec(meanwhile));
    const QStringList before = positions();
    const QString traced = traces(entry);

    const protocol::Reply reply = reverse(entry);
    QVERIFY2(reply.ok, qPrintable(reply.message));
    const QVariantList answer = reply.answer.toList();
    QCOMPARE(answer.value(1).toLongLong(), 0);
    const QString message = answer.value(0).toString();
    for (const QString &part : named)
        QVERIFY2(message.contains(part), qPrintable(message + QStringLiteral(" lacks ") + part));
    // In these cases other positions of the entry could still give back their part, so equal stock
    // shows that a reversal is not carried out halfway.
    QCOMPARE(positions(), before);
    QCOMPARE(traces(entry), traced);
    QCOMPARE(f.count(QStringLiteral("ESTORNOENTRADA")), 0);
}

// The entries are received now and then dated back in ENTRADA, whose DTHRENTRADA decides the age.
void TestReversal::ageLimit()
{
    const qint64 entry = receive(QStringLiteral("N1"));
    const qint64 other = receive(QStringLiteral("N2"));
    Fixture f(*m_c);
    // 30 days by default: a day short of them is reversed, a day beyond not.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 31 and 29 days keep a full day's distance from the limit on either side, so the time the
    // test takes does not tip the result.
    QVERIFY(f.exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"), {now.addDays(-31), entry}));
    QVERIFY(f.exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"), {now.addDays(-29), other}));
    QVariantList answer = reverse(entry).answer.toList();
    QCOMPARE(answer.value(1).toLongLong(), 0);
    QVERIFY2(answer.value(0).toString().contains(QStringLiteral("mais de 30 dias")), qPrintable(answer.value(0).toString()));
    QCOMPARE(traces(entry), QStringLiteral("moves 4, counter-moves 0, open rows 0, reversed rows 0, records 0, entry live, "
                                           "invoice received"));
    QCOMPARE(reverse(other).answer.toList().value(0).toString(), QStringLiteral("OK"));

    // The setting.
    Settings settings = m_db.settings();
    // A copy of the settings for a session of its own, whose limit of 40 days covers the entry of
    // 31 days refused above. m_session keeps the default.
    settings.reversalDays = 40;
    QString error;
    std::unique_ptr<ReceiptSession> patient = ReceiptSession::open(settings, {}, &error);
    QVERIFY2(patient, qPrintable(error));
    QVariantList args{entry, QStringLiteral("atrasado"), ana};
    const protocol::Reply late = patient->call(protocol::CallContext(ana, QDeadlineTimer(60000), nullptr), RemoteObjectName,
                                               QStringLiteral("EstornaEntrada"), args);
    QCOMPARE(late.answer.toList().value(0).toString(), QStringLiteral("OK"));

    // Already reversed, and no such entry: the clerk's words, nothing written.
    answer = reverse(entry).answer.toList();
    QCOMPARE(answer.value(1).toLongLong(), 0);
    // The entry is still 31 days old and m_session still has its limit of 30, yet the answer has
    // to tell of the earlier reversal and name who made it.
    QVERIFY2(answer.value(0).toString().contains(QStringLiteral("já foi estornada")), qPrintable(answer.value(0).toString()));
    QVERIFY2(answer.value(0).toString().contains(ana), qPrintable(answer.value(0).toString()));
    // One record for each of the two reversals that went through; the refused tries left none.
    QCOMPARE(f.count(QStringLiteral("ESTORNOENTRADA")), 2);
    answer = reverse(other + 1000).answer.toList();
    QCOMPARE(answer, (QVariantList{QStringLiteral("A entrada %1 não existe.").arg(other + 1000), 0}));
}

// A denied call must leave the entry untouched, so one entry serves the cases in turn and is
// reversed at the end by ana, with her right restored.
void TestReversal::rights()
{
    const qint64 entry = receive(QStringLiteral("N1"));
    const QString untouched = traces(entry);
    // bob works at 0002 without the right; carl has it at 0003 only.
    for (const QString &who : {QStringLiteral("bob"), QStringLiteral("carl")}) {
        // A missing right gives a failed reply with the code Denied, unlike refusals over stock,
        // age or an earlier reversal, which are ok replies with words for the clerk.
        const protocol::Reply reply = reverse(entry, who);
        QVERIFY(!reply.ok);
        QCOMPARE(reply.code, protocol::codes::Denied);
    }
    // ana sending another's name.
    protocol::Reply reply = call(ana, QStringLiteral("EstornaEntrada"), {entry, QStringLiteral("x"), QStringLiteral("bob")});
    // ana has the right herself; the denial comes from the name in the arguments not being the
    // caller's.
    QCOMPARE(reply.code, protocol::codes::Denied);
    // The right taken away counts at once; so does disabling.
    QString error;
    OperatorAdmin admin(*m_c);
    // m_session stays open throughout, so the right has to be read anew for the call and not kept
    // from when the session was opened.
    QVERIFY2(admin.setReversalRight(ana, false, &error), qPrintable(error));
    QCOMPARE(reverse(entry).code, protocol::codes::Denied);
    // The second value of the ListaEntradas answer tells whether the operator may reverse, S or N,
    // and has to follow the right just as EstornaEntrada does.
    const auto listed = [&] {
        const protocol::Reply r = call(ana, QStringLiteral("ListaEntradas"), {b, day(today), day(today.addDays(1)), QString()});
        return r.answer.toList().value(1).toString();
    };
    QCOMPARE(listed(), QStringLiteral("N"));
    QVERIFY2(admin.setReversalRight(ana, true, &error), qPrintable(error));
    QCOMPARE(listed(), QStringLiteral("S"));
    // The right stays with ana while she is disabled: enabling her again is enough for the
    // reversal further down.
    QVERIFY2(admin.setActive(ana, false, &error), qPrintable(error));
    QCOMPARE(reverse(entry).code, protocol::codes::Denied);
    QCOMPARE(traces(entry), untouched);
    QVERIFY2(admin.setActive(ana, true, &error), qPrintable(error));
    QCOMPARE(reverse(entry).answer.toList().value(0).toString(), QStringLiteral("OK"));
    // The right is listed with the operator.
    QList<OperatorAdmin::Entry> operators;
    QVERIFY2(admin.list(&operators, &error), qPrintable(error));
    QStringList reversers;
    for (const auto &o : std::as_const(operators)) {
        if (o.reverses)
            reversers << o.name;
    }
    QCOMPARE(reversers, (QStringList{"ana", "carl"}));
    // An unknown name has to fail and be named, rather than pass as an update that met no row.
    QVERIFY(!admin.setReversalRight(QStringLiteral("nobody"), true, &error));
    QVERIFY2(error.contains(QStringLiteral("nobody")), qPrintable(error));
}

// Two codes are told apart: BadArguments where the count, a type or a character does not fit,
// BadRequest where the types fit but the value will not do as an entry number or a reason.
void TestReversal::argumentsRefused_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("code");
    const QString why = QStringLiteral("motivo");
    QTest::newRow("two") << QVariantList{1, why} << protocol::codes::BadArguments;
    QTest::newRow("number as text") << QVariantList{QStringLiteral("1"), why, ana} << protocol::codes::BadArguments;
    QTest::newRow("reason as number") << QVariantList{1, 5, ana} << protocol::codes::BadArguments;
    // 1.5 passes as a number and fails on its value, whereas the text "1" above already fails on
    // its type.
    QTest::newRow("fraction") << QVariantList{1.5, why, ana} << protocol::codes::BadRequest;
    QTest::newRow("negative") << QVariantList{-3, why, ana} << protocol::codes::BadRequest;
    // Blanks alone count as no reason.
    QTest::newRow("no reason") << QVariantList{1, QStringLiteral("   "), ana} << protocol::codes::BadRequest;
    QTest::newRow("reason too long") << QVariantList{1, QString(201, u'x'), ana} << protocol::codes::BadRequest;
    QTest::newRow("control character") << QVariantList{1, QStringLiteral("a\tb"), ana} << protocol::codes::BadArguments;
}

void TestReversal::argumentsRefused()
{
    QFETCH(QVariantList, arguments);
    QFETCH(QString, code);
    const qint64 entry = receive(QStringLiteral("N1"));
    QVERIFY(entry > 0);
    // Puts a real entry number in place of an int of 1, so that the reversal fails on the argument
    // under test and not on a missing entry. The 1.5, the -3 and the text "1" stay, as there the
    // number is the fault.
    if (arguments.value(0).typeId() == QMetaType::Int && arguments.value(0).toInt() == 1)
        arguments[0] = entry;
    const protocol::Reply reply = call(ana, QStringLiteral("EstornaEntrada"), arguments);
    QVERIFY(!reply.ok);
    QCOMPARE(reply.code, code);
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("ESTORNOENTRADA")), 0);
}

// Takes N1 through receipt, reversal, receipt and reversal, and asks the other methods in between
// what they say of it.
void TestReversal::secondReceiptAfterReversal()
{
    // One unit of L1 short and one of L2 damaged, so both entries have register rows: closed ones
    // for the first, open ones for the second.
    const QList<Line> lines{{QStringLiteral("0001"), "F", 1}, {QStringLiteral("0002"), "A", 1}};
    const qint64 first = receive(QStringLiteral("N1"), lines);
    QVERIFY(first > 0);
    QCOMPARE(reverse(first).answer.toList().value(0).toString(), QStringLiteral("OK"));

    // Pending again: the next fetch lists it.
    const protocol::Reply fetched =
        call(ana, QStringLiteral("getNotas"),
             {a, b, QStringLiteral("T"), day(today.addDays(-30)), day(today), 0, 0, QStringLiteral("T")});
    QVERIFY2(fetched.ok, qPrintable(fetched.message));
    // N1 is listed again beside N2, which was pending all along.
    QCOMPARE(DecodedPacket(fetched.answer.toList().value(0).toByteArray()).keys({QStringLiteral("NRLANCTONF")}),
             (QStringList{"N1", "N2"}));
    // And DetalheEntrada tells of no entry.
    const protocol::Reply detail =
        call(ana, QStringLiteral("DetalheEntrada"), {QVariant(QVariantList{QVariant(QVariantList{a, QStringLiteral("N1")})})});
    // The third value of the invoice's detail is null while it has no live entry; the reversed one
    // does not count.
    QVERIFY(detail.answer.toList().value(0).toList().value(2).isNull());

    // Received again with the same lines: a new entry, its own rows.
    const qint64 second = receive(QStringLiteral("N1"), lines);
    QVERIFY(second > first);
    Fixture f(*m_c);
    QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("NRLANCTONF = 'N1'")), 2);
    QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("NRLANCTONF = 'N1' AND IDESTORNADA = 'N'")), 1);
    // State A is an open row, E one closed by a reversal. The same lines stand twice for the
    // invoice because they belong to different entries.
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRENTRADA = ? AND IDSITUACAO = 'A'"), {second}), 2);
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRENTRADA = ? AND IDSITUACAO = 'E'"), {first}), 2);
    // A row closed by the reversal is not settled afterwards.
    QString why;
    // Both rows of the first entry are in state E, so MIN just picks one of them. The refusal has
    // to give the reversal as its reason.
    QVERIFY(!settleDiscrepancy(*m_c,
                               f.scalar(QStringLiteral("SELECT MIN(NRDIVERG) FROM DIVERGENCIA WHERE NRENTRADA = %1").arg(first)),
                               QStringLiteral("root"), QStringLiteral("creditado"), &why));
    QVERIFY2(why.contains(QStringLiteral("reversal")), qPrintable(why));
    // 50000 from before, plus 10000 sent, less the 1000 that came short. The first receipt must
    // leave nothing in the sum.
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L1")), 59000);
    // 0 and not -1: the emptied transit position keeps its row.
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L1")), 0);
    // A third receipt finds it received.
    OperatorStore operators(*m_c);
    const ReceiptAnswer again =
        ReceiptGenerator(*m_c, operators, today)
            .run(invoicesPacket({QStringLiteral("0001/N1")}), itemsPacket({QStringLiteral("0001/N1/0001")}), b, ana,
                 protocol::CallContext(ana, QDeadlineTimer(60000), nullptr));
    QCOMPARE(again.text, QStringLiteral("OK"));
    QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("NRLANCTONF = 'N1'")), 2);

    // The database itself keeps one live entry per invoice.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    // Copies the live entry straight into the table. IDESTORNADA is not among the columns and
    // takes its default, live, so this would be a second live entry. The fixture warns of the
    // failed statement, and Qt Test fails the test if the warning announced above does not come.
    QVERIFY(!f.exec(QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR,"
                                   " DTHRENTRADA, NRNOTAFISC, CDSERIE, VRNOTAFISC) SELECT CDFILIAL, NRLANCTONF, CDFILIRECE,"
                                   " CDFILIPROC, CDOPERADOR, DTHRENTRADA, NRNOTAFISC, CDSERIE, VRNOTAFISC FROM ENTRADA"
                                   " WHERE NRENTRADA = ?"),
                    {second}));
    // The notes tell which is which.
    const protocol::Reply notes = call(ana, QStringLiteral("NotaRecebimento"), {QVariant(QVariantList{first, second})});
    records::Packet entries;
    QString packetError;
    QVERIFY2(records::decodePacket(notes.answer.toList().value(0).toByteArray(), &entries, &packetError),
             qPrintable(packetError));
    // The column is looked up in the layout by name, so the check does not depend on its place.
    const int reversedAt = records::layouts::cdsNotaEntradas().indexOf(records::fields::IDESTORNADA);
    QCOMPARE(entries.rows.size(), 2);
    QCOMPARE(entries.rows.at(0).at(reversedAt).toString(), QStringLiteral("S"));
    QCOMPARE(entries.rows.at(1).at(reversedAt).toString(), QStringLiteral("N"));
    // The second entry is reversed in its turn, back to the start.
    QCOMPARE(reverse(second).answer.toList().value(0).toString(), QStringLiteral("OK"));
    // 59000 less the 9000 that this receipt brought to the place.
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L1")), 50000);
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L1")), 10000);
}

// Six sessions reverse the same entry at the same moment. One has to win, and the others must get
// the clerk's words for an entry already reversed, not a database error.
void TestReversal::twoReversalsAtOnce()
{
    const qint64 entry = receive(QStringLiteral("N1"), {{QStringLiteral("0001"), "A", 2}});
    QVERIFY(entry > 0);
    constexpr int clients = 6;
    QStringList answers(clients);
    // Lets the threads go once their sessions are open, so that the calls overlap instead of being
    // spread out by the time of opening.
    std::latch start(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        // i is copied, as the loop changes it; the rest is taken by reference and outlives the
        // threads, which are joined below. Each thread writes its own place in answers.
        threads.emplace_back([&, i] {
            QString error;
            std::unique_ptr<ReceiptSession> session = ReceiptSession::open(m_db.settings(), {}, &error);
            if (!session) {
                answers[i] = error;
                return;
            }
            QVariantList args{entry, QStringLiteral("duplo"), ana};
            start.arrive_and_wait();
            const protocol::Reply r = session->call(protocol::CallContext(ana, QDeadlineTimer(60000), nullptr), RemoteObjectName,
                                                    QStringLiteral("EstornaEntrada"), args);
            answers[i] = r.ok ? r.answer.toList().value(0).toString() : r.code + u' ' + r.message;
        });
    }
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(answers.count(QStringLiteral("OK")), 1);
    for (const QString &answer : std::as_const(answers))
        QVERIFY2(answer == QLatin1String("OK") || answer.contains(QStringLiteral("já foi estornada")), qPrintable(answer));
    // Five moves: for item 0001 out of transit, 8 units to the place and 2 to AVARIA, and two for
    // item 0002. A second reversal slipping through would show as ten counter-moves or two
    // records.
    QCOMPARE(traces(entry), QStringLiteral("moves 5, counter-moves 5, open rows 0, reversed rows 1, records 1, "
                                           "entry reversed, invoice pending"));
    QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L1")), 50000);
    QCOMPARE(held(b, DamagedWarehouse, QStringLiteral("L01"), QStringLiteral("L1")), 0);
    QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L1")), 10000);
}

// A reversal and clerks receiving the same invoice again at the same time:
// whatever the order, one live entry at most, and the stock is what the
// live entries moved.
void TestReversal::reversalRacingAReceipt()
{
    for (int round = 0; round < 4; ++round) {
        // Qt Test calls init() once before the test function; the later rounds need it called here
        // to start from the same stock and without entries.
        init();
        const qint64 entry = receive(QStringLiteral("N1"));
        QVERIFY(entry > 0);
        constexpr int receivers = 3;
        std::latch start(receivers + 1);
        QString reversed;
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            QString error;
            std::unique_ptr<ReceiptSession> session = ReceiptSession::open(m_db.settings(), {}, &error);
            QVariantList args{entry, QStringLiteral("corrida"), ana};
            start.arrive_and_wait();
            const protocol::Reply r = session->call(protocol::CallContext(ana, QDeadlineTimer(60000), nullptr), RemoteObjectName,
                                                    QStringLiteral("EstornaEntrada"), args);
            reversed = r.ok ? r.answer.toList().value(0).toString() : r.message;
        });
        for (int i = 0; i < receivers; ++i) {
            threads.emplace_back([&] {
                QString error;
                // Opened inside the thread that uses it, because Qt ties an SQL connection to the
                // thread that created it.
                std::unique_ptr<DbConnection> c = m_db.connect(&error);
                OperatorStore operators(*c);
                start.arrive_and_wait();
                // Again and again for a while, so some land after the reversal.
                for (int n = 0; n < 5; ++n) {
                    // The answers are not looked at, since it depends on the moment whether the
                    // invoice is found received or pending. The state after the join is what
                    // counts.
                    ReceiptGenerator(*c, operators, today)
                        .run(invoicesPacket({QStringLiteral("0001/N1")}), itemsPacket({QStringLiteral("0001/N1/0001")}), b, ana,
                             protocol::CallContext(ana, QDeadlineTimer(60000), nullptr));
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(reversed, QStringLiteral("OK"));
        Fixture f(*m_c);
        const qint64 live = f.count(QStringLiteral("ENTRADA"), QStringLiteral("NRLANCTONF = 'N1' AND IDESTORNADA = 'N'"));
        // 0 when the receipts all came before the reversal, 1 when one came after it.
        QVERIFY(live <= 1);
        const qint64 received = f.count(QStringLiteral("NOTATRANSF"), QStringLiteral("NRLANCTONF = 'N1' AND IDRECEBIDA = 'S'"));
        QCOMPARE(received, live);
        // Every position is its start plus what the moves say.
        QCOMPARE(held(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("L1")), 50000 + live * 10000);
        QCOMPARE(held(a, TransitWarehouse, b, QStringLiteral("L1")), 10000 - live * 10000);
        // 14000 is both items of N1, 10 and 4 units. The moves of a reversed entry cancel against
        // its counter-moves, and the 50 units from init() have no move, so neither enters the sum.
        QCOMPARE(f.scalar(QStringLiteral("SELECT SUM(QTMOVESTQ) FROM MOVESTOQUE WHERE CDALMOXARIFE = 'AL01'")), live * 14000);
    }
}

// A server killed at random moments while a clerk reverses entry after
// entry: each entry reversed whole (record, counter-moves, invoice pending,
// stock) or untouched, every position what its moves say, and the rest
// reversed once afterwards.
void TestReversal::killedAmongReversalsLeavesEachEntryWhole()
{
    // An item makes two moves, so an entry of 6 items needs 12 counter-moves. That 12 is written
    // out in the SQL of the check below and must follow a change of items.
    constexpr int invoices = 150, items = 6;
    Fixture f(*m_c);
    QStringList keys, itemKeys;
    for (int n = 1; n <= invoices; ++n) {
        const QString entry = QStringLiteral("K%1").arg(n, 4, 10, QLatin1Char('0'));
        QVERIFY(f.invoiceWithItems(a, entry, b, today.addDays(-2), items, QStringLiteral("P1"), 2));
        keys << a + u'/' + entry;
        for (int i = 1; i <= items; ++i)
            itemKeys << QStringLiteral("%1/%2/%3").arg(a, entry).arg(i, 4, 10, QLatin1Char('0'));
    }
    OperatorStore operators(*m_c);
    // The invoices are received before any server is started, so the kills can meet reversals but
    // no receipts.
    const ReceiptAnswer received = ReceiptGenerator(*m_c, operators, today)
                                       .run(invoicesPacket(keys), itemsPacket(itemKeys), b, ana,
                                            protocol::CallContext(ana, QDeadlineTimer(120000), nullptr));
    QCOMPARE(received.text, QStringLiteral("OK"));
    QList<qint64> entries;
    {
        // The block ends the query before the servers begin to write to the same database.
        QSqlQuery q(m_c->db());
        QVERIFY(q.exec(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE NRLANCTONF LIKE 'K%' ORDER BY NRENTRADA")));
        while (q.next())
            entries << q.value(0).toLongLong();
    }
    QCOMPARE(entries.size(), invoices);

    // Whole or untouched, in every table; each position its start (the
    // transit positions held 2 of each lot) plus its moves.
    const auto check = [&] {
        // Counts the entries that fit neither picture, reversed whole or untouched. QCOMPARE
        // returns from the lambda alone, so the loop below asks currentTestFailed() after calling
        // it.
        const qint64 broken = f.scalar(QStringLiteral(
            "SELECT COUNT(*) FROM ENTRADA E WHERE E.NRLANCTONF LIKE 'K%' AND NOT ("
            " (E.IDESTORNADA = 'S'"
            "  AND (SELECT COUNT(*) FROM ESTORNOENTRADA R WHERE R.NRENTRADA = E.NRENTRADA) = 1"
            "  AND (SELECT COUNT(*) FROM MOVESTOQUE M WHERE M.NRENTRADA = E.NRENTRADA AND M.NRESTORNO IS NOT NULL) = 12"
            "  AND (SELECT IDRECEBIDA FROM NOTATRANSF N WHERE N.CDFILIAL = E.CDFILIAL AND N.NRLANCTONF = E.NRLANCTONF) = 'N')"
            " OR (E.IDESTORNADA = 'N'"
            "  AND (SELECT COUNT(*) FROM ESTORNOENTRADA R WHERE R.NRENTRADA = E.NRENTRADA) = 0"
            "  AND (SELECT COUNT(*) FROM MOVESTOQUE M WHERE M.NRENTRADA = E.NRENTRADA AND M.NRESTORNO IS NOT NULL) = 0"
            "  AND (SELECT IDRECEBIDA FROM NOTATRANSF N WHERE N.CDFILIAL = E.CDFILIAL AND N.NRLANCTONF = E.NRLANCTONF) = 'S'))"));
        QCOMPARE(broken, 0);
        // A transit position holds 2000 - 2000 = 0 while its entry is untouched and 2000 - 2000 +
        // 2000 = 2000 once it is reversed. COALESCE is for a position without moves, where SUM
        // gives NULL and the comparison would never count it.
        const qint64 off = f.scalar(QStringLiteral(
            "SELECT COUNT(*) FROM ESTOQUE S WHERE S.NRLOTEESTQ LIKE 'K%' AND S.QTESTOQUE <>"
            " (CASE WHEN S.CDALMOXARIFE = 'TRANSF' THEN 2000 ELSE 0 END)"
            " + COALESCE((SELECT SUM(M.QTMOVESTQ) FROM MOVESTOQUE M WHERE M.CDFILIAL = S.CDFILIAL"
            " AND M.CDALMOXARIFE = S.CDALMOXARIFE AND M.CDLOCALESTOQ = S.CDLOCALESTOQ AND M.CDPRODUTO = S.CDPRODUTO"
            " AND M.NRLOTEESTQ = S.NRLOTEESTQ AND M.NRSUBLOTE = S.NRSUBLOTE), 0)"));
        QCOMPARE(off, 0);
    };
    const QString reversedCount = QStringLiteral("SELECT COUNT(*) FROM ESTORNOENTRADA");
    // The fixed seed repeats the delays, but where a kill lands still depends on the machine.
    QRandomGenerator random(20261219);
    int midway = 0;
    // Up to 20 rounds to get three kills that leave some but not all entries reversed.
    for (int round = 0; round < 20 && midway < 3; ++round) {
        // A new server for each round on the same database, so from the second round on it starts
        // from what a kill left behind.
        ServerProcess serve;
        QVERIFY(serve.start(m_db, QStringLiteral("reversal-%1").arg(round)));
        const quint16 port = serve.port();
        const qint64 before = f.scalar(reversedCount);
        // The clerk begins at the first entry in each round. One reversed earlier gives an ok
        // reply with words, so the loop goes on; it ends early when the server is gone and the
        // call fails.
        std::thread clerk([&] {
            protocol::Client client;
            if (!client.connectToServer(clerkLogin(port, ana, QStringLiteral("pw-secret"), {}, 60000), nullptr, nullptr))
                return;
            for (const qint64 entry : entries) {
                const protocol::CallResult r =
                    client.call(RemoteObjectName, QStringLiteral("EstornaEntrada"), {entry, QStringLiteral("em lote"), ana});
                if (!r.ok)
                    return;
            }
        });
        // Waits until this round's first reversal is in the database, so that the kill does not
        // fall into the start or the login. The deadline keeps a server that reverses nothing from
        // holding the test forever.
        QDeadlineTimer started(60000);
        while (f.scalar(reversedCount) == before && !started.hasExpired())
            QThread::msleep(1);
        QThread::msleep(ulong(random.bounded(0, 30)));
        // The kill comes before the join, as the failing call is what ends the clerk's loop early.
        serve.kill();
        clerk.join();
        const qint64 after = f.scalar(reversedCount);
        if (after > before && after < invoices)
            ++midway;
        check();
        if (QTest::currentTestFailed() || after == invoices)
            break;
    }
    // Without a kill midway the test would have shown nothing about interrupted reversals.
    QVERIFY2(midway >= 1, "no kill landed among the reversals");
    qInfo() << midway << "kills among the reversals";
    // The rest once afterwards; those reversed already say so.
    for (const qint64 entry : std::as_const(entries)) {
        const QString answer = reverse(entry, ana, QStringLiteral("o resto")).answer.toList().value(0).toString();
        QVERIFY2(answer == QLatin1String("OK") || answer.contains(QStringLiteral("já foi estornada")), qPrintable(answer));
    }
    check();
    // One record per entry, although many entries were asked for again after they had been
    // reversed.
    QCOMPARE(f.scalar(reversedCount), qint64(invoices));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ESTOQUE WHERE NRLOTEESTQ LIKE 'K%' AND CDALMOXARIFE = 'TRANSF'"
                                     " AND QTESTOQUE = 2000")),
             qint64(invoices * items));
}

// Register rows are about an item of their entry.
const QString entryItem = QStringLiteral("INSERT INTO ITEMENTRADA (NRENTRADA, NRSEQITPROD, CDPRODUTO, QTITEMPROD, VRUNITITEM,"
                                         " VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                         " VALUES (?, '0001', 'P1', 5000, 250, 1250, 0, 'AL01', 'L01', 'L', '0001')");

// Results go out through pointers because QVERIFY needs a void function. It returns from here
// only, so callers check currentTestFailed() before they use the connection or the entry.
void TestReversal::oldEntry(TestDatabase &old, int version, const QDateTime &at, std::unique_ptr<DbConnection> *c,
                            qint64 *entry)
{
    QString error;
    QVERIFY2(old.create(&error, false), qPrintable(error));
    *c = old.connect(&error);
    QVERIFY2(*c, qPrintable(error));
    QVERIFY2(migrateTo(**c, version, nullptr, nullptr, &error), qPrintable(error));
    Fixture f(**c);
    QVERIFY(f.transferRoute(a, b, QStringLiteral("P1")));
    // The fixture takes 12.5 where the insert into ENTRADA below writes 1250, the value in
    // hundredths.
    QVERIFY(f.invoice(a, QStringLiteral("N1"), b, today, today, QStringLiteral("51"), QStringLiteral("1"), 12.5,
                      QStringLiteral("S")));
    // No column about reversals is named, so the same insert serves version 5 and version 7.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR, DTHRENTRADA,"
                                  " NRNOTAFISC, CDSERIE, VRNOTAFISC) VALUES (?, 'N1', ?, ?, 'ana', ?, 'NF1', '1', 1250)"),
                   {a, b, b, at}));
    *entry = f.scalar(QStringLiteral("SELECT NRENTRADA FROM ENTRADA"));
    QVERIFY(f.exec(entryItem, {*entry}));
}

// Schema version 7 over a database of version 5 holding an entry and its
// register rows: every row kept as it was (SQLite rebuilds both tables),
// the entry live, the register's states and the keys' rules in force.
void TestReversal::migrationKeepsTheRowsBeforeIt()
{
    TestDatabase old;
    QString error;
    std::unique_ptr<DbConnection> c;
    qint64 entry = -1;
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    oldEntry(old, 5, at, &c, &entry);
    if (QTest::currentTestFailed())
        return;
    Fixture f(*c);
    // The places stand for entry, sending branch, receiving branch, reason, time, state, settling
    // operator and settling remark.
    const QString row = QStringLiteral("INSERT INTO DIVERGENCIA (NRENTRADA, CDFILIAL, NRLANCTONF, CDFILIRECE, NRSEQITPROD,"
                                       " CDPRODUTO, IDMOTIVO, QTDIVERG, VRDIVERG, DSOBSERV, CDOPERADOR, DTHRDIVERG,"
                                       " IDSITUACAO, CDOPERLIQU, DSOBSLIQU) VALUES (?, ?, 'N1', ?, '0001', 'P1', ?, 1500, 375,"
                                       " 'nota', 'ana', ?, ?, ?, ?)");
    // One open row without a settlement, then one settled by root, so the settling columns are
    // carried over once empty and once filled.
    QVERIFY(f.exec(row, {entry, a, b, QStringLiteral("F"), at, QStringLiteral("A"), QVariant(), QVariant()}));
    QVERIFY(f.exec(
        row, {entry, a, b, QStringLiteral("A"), at, QStringLiteral("L"), QStringLiteral("root"), QStringLiteral("creditado")}));
    // The columns are named one by one, without those the migration adds, so the same query serves
    // before and after it. The time of the entry is checked apart below.
    const auto rowsOf = [&] {
        QStringList rows;
        QSqlQuery q(c->db());
        q.exec(QStringLiteral("SELECT NRENTRADA, CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR, NRNOTAFISC,"
                              " CDSERIE, VRNOTAFISC FROM ENTRADA"));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 9; ++i)
                cells << q.value(i).toString();
            rows << cells.join(u'|');
        }
        q.exec(QStringLiteral("SELECT NRDIVERG, NRENTRADA, IDMOTIVO, QTDIVERG, VRDIVERG, DSOBSERV, IDSITUACAO, CDOPERLIQU,"
                              " DSOBSLIQU FROM DIVERGENCIA ORDER BY NRDIVERG"));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 9; ++i)
                cells << q.value(i).toString();
            rows << cells.join(u'|');
        }
        return rows;
    };
    const QStringList before = rowsOf();
    // One entry and two register rows. This also keeps two empty lists, from queries that failed,
    // from comparing as equal.
    QCOMPARE(before.size(), 3);

    int from = 0, to = 0;
    QVERIFY2(migrate(*c, &from, &to, &error), qPrintable(error));
    QCOMPARE(from, 5);
    QCOMPARE(to, latestSchemaVersion());
    QCOMPARE(rowsOf(), before);
    QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("IDESTORNADA = 'N' AND DTHRENTRADA = ?"), {at}), 1);
    // The migration must not give anybody the right to reverse.
    QCOMPARE(f.count(QStringLiteral("OPERADOR"), QStringLiteral("IDESTORNA <> 'N'")), 0);
    // The register's index made again.
    QCOMPARE(f.scalar(c->isPostgres() ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname IN"
                                                       " ('divergencia_entrada', 'divergencia_linha', 'entrada_origem_viva')")
                                      : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN"
                                                       " ('DIVERGENCIA_ENTRADA', 'DIVERGENCIA_LINHA', 'ENTRADA_ORIGEM_VIVA')")),
             3);

    // The rules: states and marks by their lists, one live entry and one
    // row per line among those not reversed, foreign keys on.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QVERIFY(!f.exec(QStringLiteral("UPDATE DIVERGENCIA SET IDSITUACAO = 'X'")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QVERIFY(!f.exec(QStringLiteral("UPDATE ENTRADA SET IDESTORNADA = 'X'")));
    // IDESTORNADA is left to its default, so the insert makes a live entry: refused while the old
    // one is live, taken once that is marked reversed.
    const QString second = QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR,"
                                          " DTHRENTRADA, NRNOTAFISC, CDSERIE, VRNOTAFISC) VALUES (?, 'N1', ?, ?, 'ana', ?,"
                                          " 'NF1', '1', 1250)");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QVERIFY(!f.exec(second, {a, b, b, at}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    // An open row of reason F for item 0001 already exists. The A row beside it shows that
    // different reasons may stand together on one item.
    QVERIFY(!f.exec(row, {entry, a, b, QStringLiteral("F"), at, QStringLiteral("A"), QVariant(), QVariant()}));
    QVERIFY(f.exec(QStringLiteral("UPDATE ENTRADA SET IDESTORNADA = 'S'")));
    QVERIFY(f.exec(QStringLiteral("UPDATE DIVERGENCIA SET IDSITUACAO = 'E'")));
    QVERIFY(f.exec(second, {a, b, b, at}));
    const qint64 live = f.scalar(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE IDESTORNADA = 'N'"));
    // The item goes in first, since the register takes a row only if its entry holds the item.
    QVERIFY(f.exec(entryItem, {live}));
    QVERIFY(f.exec(row, {live, a, b, QStringLiteral("F"), at, QStringLiteral("A"), QVariant(), QVariant()}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    // No entry has this number, so the refusal shows the foreign key at work after the rebuild.
    QVERIFY(!f.exec(QStringLiteral("INSERT INTO ITEMENTRADA (NRENTRADA, NRSEQITPROD, CDPRODUTO, QTITEMPROD, VRUNITITEM,"
                                   " VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                   " VALUES (999999, '0001', 'P1', 1, 1, 1, 0, 'AL01', 'L01', 'L', '0001')")));
}

// Schema version 8 over a database of version 7: a register row whose item
// its entry does not hold is named and the migration refused, nothing of
// it made; without it the rows are kept, and from then on a row is refused
// unless its entry holds its item.
void TestReversal::registerRowsReferToTheirEntryItems()
{
    TestDatabase old;
    QString error;
    std::unique_ptr<DbConnection> c;
    qint64 entry = -1;
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    oldEntry(old, 7, at, &c, &entry);
    if (QTest::currentTestFailed())
        return;
    Fixture f(*c);
    const QString row = QStringLiteral("INSERT INTO DIVERGENCIA (NRENTRADA, CDFILIAL, NRLANCTONF, CDFILIRECE, NRSEQITPROD,"
                                       " CDPRODUTO, IDMOTIVO, QTDIVERG, VRDIVERG, DSOBSERV, CDOPERADOR, DTHRDIVERG)"
                                       " VALUES (?, ?, 'N1', ?, ?, 'P1', ?, 1500, 375, 'nota', 'ana', ?)");
    QVERIFY(f.exec(row, {entry, a, b, QStringLiteral("0001"), QStringLiteral("F"), at}));
    // oldEntry() writes item 0001 alone, so this row names an item its entry does not hold.
    // Version 7 still accepts it.
    QVERIFY(f.exec(row, {entry, a, b, QStringLiteral("0002"), QStringLiteral("A"), at}));
    const qint64 stray = f.scalar(QStringLiteral("SELECT NRDIVERG FROM DIVERGENCIA WHERE NRSEQITPROD = '0002'"));

    int from = 0, to = 0;
    QVERIFY(!migrate(*c, &from, &to, &error));
    QVERIFY2(error.contains(QStringLiteral("register row %1 names item 0002 of entry %2").arg(stray).arg(entry)),
             qPrintable(error));
    // The failed migration must leave the version at 7 and both rows in place, so that it can be
    // run again once the row is dealt with.
    QCOMPARE(schemaVersion(*c, &error), 7);
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("1 = 1")), 2);

    // Removing the stray row is enough: the same call then reaches the latest version.
    QVERIFY(f.exec(QStringLiteral("DELETE FROM DIVERGENCIA WHERE NRSEQITPROD = '0002'")));
    QVERIFY2(migrate(*c, &from, &to, &error), qPrintable(error));
    QCOMPARE(to, latestSchemaVersion());
    QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRSEQITPROD = '0001' AND IDMOTIVO = 'F'")), 1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QVERIFY(!f.exec(row, {entry, a, b, QStringLiteral("0002"), QStringLiteral("A"), at}));
    // The reasons and states keep their lists.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QVERIFY(!f.exec(row, {entry, a, b, QStringLiteral("0001"), QStringLiteral("X"), at}));
    // The same item with a listed reason is taken, so the refusal just before came from the reason
    // X and not from the item.
    QVERIFY(f.exec(row, {entry, a, b, QStringLiteral("0001"), QStringLiteral("A"), at}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QVERIFY(!f.exec(QStringLiteral("UPDATE DIVERGENCIA SET IDSITUACAO = 'X'")));
    QVERIFY(f.exec(QStringLiteral("UPDATE DIVERGENCIA SET IDSITUACAO = 'L'")));
    // The register's indexes made again by SQLite's rebuild.
    QCOMPARE(f.scalar(c->isPostgres() ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname IN"
                                                       " ('divergencia_entrada', 'divergencia_linha')")
                                      : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN"
                                                       " ('DIVERGENCIA_ENTRADA', 'DIVERGENCIA_LINHA')")),
             2);
}

QTEST_GUILESS_MAIN(TestReversal)
#include "tst_reversal.moc"
