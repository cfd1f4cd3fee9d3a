#include "fixture.h"
#include "outbound.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/entrynote.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"
#include "server/receiptsession.h"

#include "protocol/errors.h"
#include "protocol/value.h"
#include "records/oledate.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTest>

using namespace server;

namespace {

const QDate today(2025, 3, 1);
const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QString c3 = QStringLiteral("0003");

QByteArray linesPacket(const QList<QVariantList> &lines)
{
    records::Packet p;
    p.fields = records::layouts::cdsDivergencia().fields;
    for (const QVariantList &line : lines)
        p.rows << line;
    return records::encodePacket(p);
}

QVariant day(QDate d)
{
    return QVariant::fromValue(protocol::OleDate{records::toOleDate(d)});
}

} // namespace

class TestEntryNote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void noteAgainstTheDatabase();
    void notesInTheOrderAsked();
    void listOfTheBranch();
    void refusals_data();
    void refusals();
    void noteRefusedWhole();

private:
    protocol::Reply call(const QString &who, const QString &method, QVariantList arguments);
    qint64 entryOf(const QString &invoice);

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    std::unique_ptr<ReceiptSession> m_session;
    qint64 m_counted = 0, m_plain = 0;
};

void TestEntryNote::initTestCase()
{
    qInfo() << "backend:" << TestDatabase::backendName();
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QString error;
    QVERIFY2(m_db.create(&error), qPrintable(error));
    m_c = m_db.connect(&error);
    QVERIFY2(m_c, qPrintable(error));
    m_session = ReceiptSession::open(m_db.settings(), {}, &error);
    QVERIFY2(m_session, qPrintable(error));
}

// N1 from 0001 "Matriz" to 0002 "Campinas", counted: item 0001 of 10 at
// 19.99 with 3 short and 0.333 damaged, item 0002 of 4 at 2.50 with 1.5 over.
// N2, plain, number 000000777. ana works at 0002, bob at 0003.
void TestEntryNote::init()
{
    QString error;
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
    QVERIFY(f.exec(QStringLiteral("UPDATE NOTATRANSF SET NRNOTAFISC = ? WHERE NRLANCTONF = ?"),
                   {QStringLiteral("000000777"), QStringLiteral("N2")}));
    QVERIFY(f.item(a, QStringLiteral("N1"), QStringLiteral("0001"), QStringLiteral("P1"), 10, QStringLiteral("L1")));
    QVERIFY(f.item(a, QStringLiteral("N1"), QStringLiteral("0002"), QStringLiteral("P1"), 4, QStringLiteral("L2")));
    QVERIFY(f.item(a, QStringLiteral("N2"), QStringLiteral("0001"), QStringLiteral("P1"), 5, QStringLiteral("L3")));
    QVERIFY(f.exec(QStringLiteral("UPDATE ITEMNOTATRANSF SET VRUNITITEM = 1999, VRTOTAITEM = 19990"
                                  " WHERE NRLANCTONF = 'N1' AND NRSEQITPROD = '0001'")));
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), QStringLiteral("pw-ana"), {b}, 10000, &error), qPrintable(error));
    QVERIFY2(operators.setOperator(QStringLiteral("bob"), QStringLiteral("pw-bob"), {c3}, 10000, &error), qPrintable(error));

    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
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
    QVERIFY(m_counted > 0 && m_plain > m_counted);
    // N2 a second later, so that newest first has one answer.
    QVERIFY(f.exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"),
                   {QDateTime(QDate::currentDate(), QTime(0, 0, 1), Qt::UTC).addSecs(1), m_plain}));
    QVERIFY(f.exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"),
                   {QDateTime(QDate::currentDate(), QTime(0, 0, 1), Qt::UTC), m_counted}));
}

qint64 TestEntryNote::entryOf(const QString &invoice)
{
    return Fixture(*m_c).scalar(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE NRLANCTONF = '%1'").arg(invoice));
}

protocol::Reply TestEntryNote::call(const QString &who, const QString &method, QVariantList arguments)
{
    const protocol::CallContext context(who, QDeadlineTimer(60000), nullptr);
    return m_session->call(context, RemoteObjectName, method, arguments);
}

void TestEntryNote::noteAgainstTheDatabase()
{
    const protocol::Reply reply =
        call(QStringLiteral("ana"), QStringLiteral("NotaRecebimento"), {QVariant(QVariantList{m_counted})});
    QVERIFY2(reply.ok, qPrintable(reply.message));
    const QVariantList notes = reply.answer.toList();
    QCOMPARE(notes.size(), 1);
    const QVariantList n = notes.at(0).toList();
    QCOMPARE(n.size(), 15);
    QCOMPARE(n.mid(0, 8), (QVariantList{m_counted, a, QStringLiteral("Matriz"), b, QStringLiteral("Campinas"), b,
                                        QStringLiteral("Campinas"), QStringLiteral("ana")}));
    QCOMPARE(n.at(8).value<protocol::OleDate>().days,
             records::toOleDate(QDateTime(QDate::currentDate(), QTime(0, 0, 1), Qt::UTC)));
    QCOMPARE(n.mid(9, 5),
             (QVariantList{QStringLiteral("N1"), QStringLiteral("NFN1"), QStringLiteral("1"), 206.40, QStringLiteral("N")}));
    const QVariantList items = n.at(14).toList();
    QCOMPARE(items.size(), 2);
    // Item 0001: 10 sent, 3 short and 0.333 damaged: 6.667 at its place.
    const QVariantList first = items.at(0).toList();
    QCOMPARE(first.mid(0, 7), (QVariantList{QStringLiteral("0001"), QStringLiteral("P1"), QStringLiteral("Parafuso sextavado"),
                                            10.0, 6.667, 19.99, 199.90}));
    // By reason: A before F; 3 x 19.99 = 59.97, 0.333 x 19.99 = 6.65667: 6.66.
    const QVariantList firstLines = first.at(7).toList();
    QCOMPARE(firstLines.size(), 2);
    QCOMPARE(firstLines.at(0).toList().mid(0, 4), (QVariantList{QStringLiteral("A"), 0.333, 6.66, QString()}));
    QCOMPARE(firstLines.at(1).toList().mid(0, 4),
             (QVariantList{QStringLiteral("F"), 3.0, 59.97, QStringLiteral("caixa aberta")}));
    // Item 0002: 4 sent, 1.5 over: the 4 sent at its place, the 1.5 in SOBRA.
    const QVariantList second = items.at(1).toList();
    QCOMPARE(second.mid(0, 7), (QVariantList{QStringLiteral("0002"), QStringLiteral("P1"), QStringLiteral("Parafuso sextavado"),
                                             4.0, 4.0, 2.50, 10.0}));
    QCOMPARE(second.at(7).toList().size(), 1);
    QCOMPARE(second.at(7).toList().at(0).toList().mid(0, 3), (QVariantList{QStringLiteral("S"), 1.5, 3.75}));

    // The received quantities are what the receipt moved into each place,
    // and the line numbers the register's.
    Fixture f(*m_c);
    for (const auto &[sequence, received] : {std::pair{"0001", 6667}, std::pair{"0002", 4000}}) {
        QCOMPARE(f.scalar(QStringLiteral("SELECT QTMOVESTQ FROM MOVESTOQUE WHERE NRENTRADA = %1 AND NRSEQITPROD = '%2'"
                                         " AND CDALMOXARIFE = 'AL01'")
                              .arg(m_counted)
                              .arg(QLatin1String(sequence))),
                 qint64(received));
    }
    for (const QVariant &line : firstLines + second.at(7).toList()) {
        const QVariantList l = line.toList();
        QCOMPARE(f.count(QStringLiteral("DIVERGENCIA"), QStringLiteral("NRDIVERG = ? AND NRENTRADA = ? AND IDMOTIVO = ?"),
                         {l.at(4), m_counted, l.at(0)}),
                 1);
    }
}

void TestEntryNote::notesInTheOrderAsked()
{
    const protocol::Reply reply =
        call(QStringLiteral("ana"), QStringLiteral("NotaRecebimento"), {QVariant(QVariantList{m_plain, double(m_counted)})});
    QVERIFY2(reply.ok, qPrintable(reply.message));
    const QVariantList notes = reply.answer.toList();
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(0).toList().at(0).toLongLong(), m_plain);
    QCOMPARE(notes.at(1).toList().at(0).toLongLong(), m_counted);
    // A plain item: all of it at its place, no lines.
    const QVariantList item = notes.at(0).toList().at(14).toList().at(0).toList();
    QCOMPARE(item.mid(3, 2), (QVariantList{5.0, 5.0}));
    QCOMPARE(item.at(7).toList(), QVariantList());
}

void TestEntryNote::listOfTheBranch()
{
    const QDate now = QDate::currentDate();
    const auto list = [&](const QVariant &number, QDate from, QDate to) {
        const protocol::Reply reply =
            call(QStringLiteral("ana"), QStringLiteral("ListaEntradas"), {b, day(from), day(to), number});
        return reply.ok ? reply.answer.toList() : QVariantList{reply.code};
    };
    QVariantList answer = list(QString(), now, now);
    QCOMPARE(answer.size(), 2);
    QVariantList rows = answer.at(0).toList();
    QCOMPARE(rows.size(), 2);
    // Newest first.
    QCOMPARE(rows.at(0).toList().at(0).toLongLong(), m_plain);
    const QVariantList counted = rows.at(1).toList();
    QCOMPARE(counted.size(), 12);
    QCOMPARE(counted.mid(0, 6), (QVariantList{m_counted, a, QStringLiteral("Matriz"), QStringLiteral("N1"),
                                              QStringLiteral("NFN1"), QStringLiteral("1")}));
    QCOMPARE(counted.at(6).value<protocol::OleDate>().days, records::toOleDate(QDateTime(now, QTime(0, 0, 1), Qt::UTC)));
    QCOMPARE(counted.mid(7), (QVariantList{QStringLiteral("ana"), 206.40, 2, 3, QStringLiteral("N")}));
    QCOMPARE(answer.at(1), QVariant(QStringLiteral("N")));

    // The invoice number, with or without its leading zeros; null is any.
    for (const QString &number : {QStringLiteral("777"), QStringLiteral("000000777"), QStringLiteral(" 777 ")}) {
        rows = list(number, now, now).at(0).toList();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toList().at(0).toLongLong(), m_plain);
    }
    QCOMPARE(list(QStringLiteral("778"), now, now).at(0).toList().size(), 0);
    QCOMPARE(list(QVariant(), now, now).at(0).toList().size(), 2);
    // Days that hold none.
    QCOMPARE(list(QString(), now.addDays(1), now.addDays(3)).at(0).toList().size(), 0);
    QCOMPARE(list(QString(), now.addDays(-3), now.addDays(-1)).at(0).toList().size(), 0);

    // The reversal right, as the operator holds it now.
    Fixture f(*m_c);
    QVERIFY(f.exec(QStringLiteral("UPDATE OPERADOR SET IDESTORNA = 'S' WHERE CDOPERADOR = 'ana'")));
    QCOMPARE(list(QString(), now, now).at(1), QVariant(QStringLiteral("S")));
}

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
    QTest::newRow("list: number as a number")
        << ana << list << QVariantList{b, day(now), day(now), 777} << protocol::codes::BadArguments;
    QTest::newRow("list: a text for a day") << ana << list << QVariantList{b, QStringLiteral("hoje"), day(now), QString()}
                                            << protocol::codes::BadArguments;
    QTest::newRow("list: backwards") << ana << list << QVariantList{b, day(now), day(now.addDays(-1)), QString()}
                                     << protocol::codes::BadRequest;
    QTest::newRow("list: no day") << ana << list << QVariantList{b, 0, day(now), QString()} << protocol::codes::BadRequest;
    QTest::newRow("list: long branch") << ana << list << QVariantList{QStringLiteral("00002"), day(now), day(now), QString()}
                                       << protocol::codes::BadRequest;
    QTest::newRow("list: another branch") << ana << list << QVariantList{c3, day(now), day(now), QString()}
                                          << protocol::codes::Denied;
    QTest::newRow("list: for bob") << QStringLiteral("bob") << list << QVariantList{b, day(now), day(now), QString()}
                                   << protocol::codes::Denied;
    QTest::newRow("note: no list") << ana << note << QVariantList{1} << protocol::codes::BadArguments;
    QTest::newRow("note: empty") << ana << note << QVariantList{QVariant(QVariantList())} << protocol::codes::BadRequest;
    QTest::newRow("note: a fraction") << ana << note << QVariantList{QVariant(QVariantList{1.5})}
                                      << protocol::codes::BadArguments;
    QTest::newRow("note: zero") << ana << note << QVariantList{QVariant(QVariantList{0})} << protocol::codes::BadArguments;
    QTest::newRow("note: a text") << ana << note << QVariantList{QVariant(QVariantList{QStringLiteral("1")})}
                                  << protocol::codes::BadArguments;
    QVariantList many;
    for (int i = 1; i <= MaxListedEntries + 1; ++i)
        many << i;
    QTest::newRow("note: too many") << ana << note << QVariantList{QVariant(many)} << protocol::codes::BadRequest;
}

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
    const qint64 unknown = m_plain + 100;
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
        QVERIFY2(!reply.ok, qPrintable(c.who));
        QCOMPARE(reply.code, c.code);
        QVERIFY2(reply.message.contains(c.says), qPrintable(reply.message));
    }
}

QTEST_GUILESS_MAIN(TestEntryNote)
#include "tst_entrynote.moc"
