// DetalheEntrada, read-only beside GeraEntrada: the receiving entry of a
// received invoice, the transit positions a pending one would take below
// zero (summed over its items, with what they hold), nothing for an unknown
// invoice or one received by a branch the operator has no right on, and
// the arguments' shape refused.

#include "fixture.h"
#include "testdb.h"

#include "server/operatorstore.h"
#include "server/receiptdetail.h"
#include "server/receiptsession.h"

#include "protocol/errors.h"

#include <QSqlQuery>
#include <QTest>

using namespace server;

namespace {
// `a` sends most of the invoices, `b` is the receiving branch the clerk has a right on, and `c` is
// a receiving branch the clerk has none on.
const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QString c = QStringLiteral("0003");
} // namespace

// initTestCase runs once, before the other slots, and writes the rows they all ask about. The
// tests insert nothing themselves, so they can share these rows.
class TestReceiptDetail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void details_data();
    void details();
    void manyAtOnce();
    void throughTheSession();
    void shapeRefused_data();
    void shapeRefused();

private:
    // The number of RCV's receiving entry, read back in initTestCase and expected by the later
    // tests.
    qint64 receivedEntry = 0;
    TestDatabase m_db;
    // Declared after the database so that it is destroyed first, closing the connection before the
    // database object goes.
    std::unique_ptr<DbConnection> m_c;
};

void TestReceiptDetail::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    for (const QString &branch : {a, b, c})
        QVERIFY(f.branch(branch));
    QVERIFY(f.operationType(QStringLiteral("51")));
    QVERIFY(f.product(QStringLiteral("P1"), QStringLiteral("01010010001"), QStringLiteral("Parafuso")));
    QVERIFY(f.product(QStringLiteral("P2"), QStringLiteral("01010010002"), QStringLiteral("Porca")));
    const QDate exit(2025, 2, 10);
    // Short by 3 of P1; P2 enough.
    QVERIFY(f.invoice(a, QStringLiteral("SHORT"), b, exit, exit));
    // The last argument is the quantity put in transit: 2 against the 5 sent. The next item leaves
    // it out and has enough, so only P1 may be reported.
    QVERIFY(f.item(a, QStringLiteral("SHORT"), QStringLiteral("0001"), QStringLiteral("P1"), 5, QStringLiteral("L1"), 2));
    QVERIFY(f.item(a, QStringLiteral("SHORT"), QStringLiteral("0002"), QStringLiteral("P2"), 1, QStringLiteral("L2")));
    // Two items of one position: 3 + 4 against 6.
    QVERIFY(f.invoice(a, QStringLiteral("SUM"), b, exit, exit));
    QVERIFY(f.item(a, QStringLiteral("SUM"), QStringLiteral("0001"), QStringLiteral("P1"), 3, QStringLiteral("L3"), 6));
    // The 0 adds nothing to the 6 the first item put on this position. Either item alone would fit
    // in 6; only their sum, 7, does not.
    QVERIFY(f.item(a, QStringLiteral("SUM"), QStringLiteral("0002"), QStringLiteral("P1"), 4, QStringLiteral("L3"), 0));
    // Nothing in transit at all.
    QVERIFY(f.invoice(a, QStringLiteral("NONE"), b, exit, exit));
    // The item is inserted directly, so no stock is put in transit for it. Quantities are stored
    // in thousandths: 1500 is 1.5, and at a price of 100 it makes the total of 150.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD, CDPRODUTO, QTITEMPROD,"
                                  " VRUNITITEM, VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                  " VALUES (?, 'NONE', '0001', 'P2', 1500, 100, 150, 0, 'AL01', 'L01', 'L9', '0001')"),
                   {a}));
    // Enough in transit, but the place it goes to is short already by more
    // than the invoice brings: the receipt's stock rule refuses that too.
    QVERIFY(f.invoice(a, QStringLiteral("DEST"), b, exit, exit));
    QVERIFY(f.item(a, QStringLiteral("DEST"), QStringLiteral("0001"), QStringLiteral("P2"), 1, QStringLiteral("L6")));
    // The place holds -3 and the invoice brings 1, so it would end at -2: better than before, but
    // still refused.
    QVERIFY(f.stock(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P2"), QStringLiteral("L6"), -3));
    // Enough of everything.
    QVERIFY(f.invoice(a, QStringLiteral("FINE"), b, exit, exit));
    QVERIFY(f.item(a, QStringLiteral("FINE"), QStringLiteral("0001"), QStringLiteral("P2"), 2, QStringLiteral("L4")));
    // Received, with its entry.
    QVERIFY(f.invoice(a, QStringLiteral("RCV"), b, exit, exit, QStringLiteral("51"), QStringLiteral("1"), 100.0,
                      QStringLiteral("S")));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR,"
                                  " DTHRENTRADA, NRNOTAFISC, CDSERIE, VRNOTAFISC)"
                                  " VALUES (?, 'RCV', ?, ?, 'clerk', ?, 'NF1', '1', 10000)"),
                   {a, b, b, QDateTime(QDate(2025, 2, 11), QTime(10, 0), Qt::UTC)}));
    QSqlQuery q(m_c->db());
    // The INSERT gives no NRENTRADA, so the number the row received is read back instead of
    // assumed.
    QVERIFY(q.exec(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE NRLANCTONF = 'RCV'")) && q.next());
    receivedEntry = q.value(0).toLongLong();
    // The details use 0 for an invoice without a receiving entry, so a 0 here would make the check
    // of the received invoice prove nothing.
    QVERIFY(receivedEntry > 0);
    // Received by another branch, short as well.
    QVERIFY(f.invoice(a, QStringLiteral("OTHER"), c, exit, exit));
    // 9 sent against 1 in transit: without the check of rights this invoice would have a shortfall
    // to tell, so an empty answer later means it was held back.
    QVERIFY(f.item(a, QStringLiteral("OTHER"), QStringLiteral("0001"), QStringLiteral("P1"), 9, QStringLiteral("L5"), 1));
    OperatorStore operators(*m_c);
    // The right is on branch 0002 only. That is what separates SHORT and RCV, which the clerk may
    // see, from OTHER.
    QVERIFY2(operators.setOperator(QStringLiteral("clerk"), QStringLiteral("secret-123"), {b}, 1000, &error),
             qPrintable(error));
}

void TestReceiptDetail::details_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("receiving");
    QTest::addColumn<bool>("received");
    // The texts are compared whole, so wording, decimal comma and three decimals are all fixed by
    // these rows. A change to the message must be made here too.
    QTest::addColumn<QStringList>("shortfalls");

    QTest::newRow("short of one product")
        << "SHORT" << b << false
        << QStringList{QStringLiteral("produto 01010010001 (Parafuso), lote L1/0001: o estoque em trânsito da filial 0001 "
                                      "tem 2,000, a nota tira 5,000 e ficaria em -3,000")};
    // Two items on one position give one line with the summed quantity: 6 - 7 = -1.
    QTest::newRow("two items of one position")
        << "SUM" << b << false
        << QStringList{QStringLiteral("produto 01010010001 (Parafuso), lote L3/0001: o estoque em trânsito da filial 0001 "
                                      "tem 6,000, a nota tira 7,000 e ficaria em -1,000")};
    // A position that does not exist is reported as holding 0,000, not skipped.
    QTest::newRow("no position at all")
        << "NONE" << b << false
        << QStringList{QStringLiteral("produto 01010010002 (Porca), lote L9/0001: o estoque em trânsito da filial 0001 "
                                      "tem 0,000, a nota tira 1,500 e ficaria em -1,500")};
    // Transit has enough here, so the only line is about the destination. It names warehouse and
    // location, and says the invoice puts (põe) where the transit lines say it takes (tira).
    QTest::newRow("its place short already")
        << "DEST" << b << false
        << QStringList{QStringLiteral("produto 01010010002 (Porca), lote L6/0001: o estoque da filial 0002 (almoxarifado "
                                      "AL01, local L01) tem -3,000, a nota põe 1,000 e ficaria em -2,000")};
    QTest::newRow("enough") << "FINE" << b << false << QStringList();
    QTest::newRow("received") << "RCV" << b << true << QStringList();
    // An unknown invoice is not an error: it comes back with an empty receiving branch, no entry
    // and no shortfalls.
    QTest::newRow("unknown") << "NOSUCH" << "" << false << QStringList();
}

void TestReceiptDetail::details()
{
    QFETCH(QString, entry);
    QFETCH(QString, receiving);
    QFETCH(bool, received);
    QFETCH(QStringList, shortfalls);
    QList<InvoiceDetail> details;
    QString error;
    // This calls the reader directly, without an operator, so rights play no part.
    // throughTheSession covers them.
    QVERIFY2(readInvoiceDetails(*m_c, {{a, entry}}, &details, &error), qPrintable(error));
    QCOMPARE(details.size(), 1);
    QCOMPARE(details[0].branch, a);
    QCOMPARE(details[0].entry, entry);
    QCOMPARE(details[0].receivingBranch, receiving);
    QCOMPARE(details[0].receivingEntry, received ? receivedEntry : 0);
    QCOMPARE(details[0].shortfalls, shortfalls);
}

void TestReceiptDetail::manyAtOnce()
{
    // More than one statement's worth, the known ones spread among unknown
    // ones and another sender's: each answered in its place.
    QList<std::pair<QString, QString>> keys;
    // None of these 1200 names exists. Every third one is asked for under branch 0002, so the keys
    // mix two senders.
    for (int i = 0; i < 1200; ++i)
        keys.append({i % 3 == 0 ? b : a, QStringLiteral("X%1").arg(i)});
    // RCV is asked for twice, as the first key and as the last of 1203, and SHORT sits at index
    // 700. A repeated key must be answered at both places.
    keys.insert(0, {a, QStringLiteral("RCV")});
    keys.insert(700, {a, QStringLiteral("SHORT")});
    keys.append({a, QStringLiteral("RCV")});
    QList<InvoiceDetail> details;
    QString error;
    QVERIFY2(readInvoiceDetails(*m_c, keys, &details, &error), qPrintable(error));
    QCOMPARE(details.size(), keys.size());
    // Comparing by index catches answers that are right but in the wrong order, which a search by
    // name would miss.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        QCOMPARE(details[i].branch, keys[i].first);
        QCOMPARE(details[i].entry, keys[i].second);
        const bool received = keys[i].second == QLatin1String("RCV");
        const bool shortOne = keys[i].second == QLatin1String("SHORT");
        QCOMPARE(details[i].receivingEntry, received ? receivedEntry : 0);
        QCOMPARE(details[i].receivingBranch, received || shortOne ? b : QString());
        QCOMPARE(details[i].shortfalls.size(), shortOne ? 1 : 0);
    }
}

void TestReceiptDetail::throughTheSession()
{
    QString error;
    // The session is opened from the database settings and does not use m_c, so this takes the
    // path of a real call: operator, method name, arguments and reply.
    std::unique_ptr<ReceiptSession> session = ReceiptSession::open(m_db.settings(), {}, &error);
    QVERIFY2(session, qPrintable(error));
    const protocol::CallContext context(QStringLiteral("clerk"), QDeadlineTimer(60000), nullptr);
    // The call has one argument, a list of branch and entry pairs. Each inner list is wrapped in a
    // QVariant because a list braced around a single list could be taken as a copy of it and lose
    // a level.
    QVariantList arguments{QVariant(QVariantList{QVariant(QVariantList{a, QStringLiteral("RCV")}),
                                                 QVariant(QVariantList{a, QStringLiteral("SHORT")}),
                                                 QVariant(QVariantList{a, QStringLiteral("OTHER")}),
                                                 QVariant(QVariantList{a, QStringLiteral("NOSUCH")})})};
    const protocol::Reply reply = session->call(context, RemoteObjectName, QStringLiteral("DetalheEntrada"), arguments);
    QVERIFY2(reply.ok, qPrintable(reply.message));
    const QVariantList rows = reply.answer.toList();
    QCOMPARE(rows.size(), 4);
    // A row holds branch, entry, receiving entry and shortfall text. value() gives an empty
    // variant when the index is missing, so a row that is too short fails this comparison instead
    // of stopping the program.
    QCOMPARE(rows[0].toList().value(2).toLongLong(), receivedEntry);
    QCOMPARE(rows[0].toList().value(3).toString(), QString());
    // For a pending invoice the session answers null, where the reader's own struct has 0.
    QVERIFY(rows[1].toList().value(2).isNull());
    QVERIFY(rows[1].toList().value(3).toString().contains(QStringLiteral("ficaria em -3,000")));
    // Received by 0003, where the clerk has no right: nothing said of it.
    QCOMPARE(rows[2].toList(), (QVariantList{a, QStringLiteral("OTHER"), QVariant(), QString()}));
    QCOMPARE(rows[3].toList(), (QVariantList{a, QStringLiteral("NOSUCH"), QVariant(), QString()}));
}

void TestReceiptDetail::shapeRefused_data()
{
    QTest::addColumn<QVariantList>("arguments");
    QTest::newRow("none") << QVariantList();
    QTest::newRow("a text") << QVariantList{QStringLiteral("0001")};
    QTest::newRow("two lists") << QVariantList{QVariant(QVariantList()), QVariant(QVariantList())};
    // The three last rows have the right outer form and go wrong one level further in: a pair
    // without its entry, an entry that is a number, and a text where a pair belongs.
    QTest::newRow("a pair of one") << QVariantList{QVariant(QVariantList{QVariant(QVariantList{a})})};
    QTest::newRow("a number in a pair") << QVariantList{QVariant(QVariantList{QVariant(QVariantList{a, 5})})};
    QTest::newRow("not a pair") << QVariantList{QVariant(QVariantList{a})};
}

void TestReceiptDetail::shapeRefused()
{
    QFETCH(QVariantList, arguments);
    QString error;
    std::unique_ptr<ReceiptSession> session = ReceiptSession::open(m_db.settings(), {}, &error);
    QVERIFY2(session, qPrintable(error));
    // The operator and the 60 second limit are the same as in the call that succeeds, so the
    // arguments are what differs.
    const protocol::CallContext context(QStringLiteral("clerk"), QDeadlineTimer(60000), nullptr);
    const protocol::Reply reply = session->call(context, RemoteObjectName, QStringLiteral("DetalheEntrada"), arguments);
    QVERIFY(!reply.ok);
    // The code is compared, not the message, so the wording can change without breaking the test.
    QCOMPARE(reply.code, protocol::codes::BadArguments);
}

// The macro also creates the QCoreApplication that Qt's SQL module needs to load its database
// driver.
QTEST_GUILESS_MAIN(TestReceiptDetail)
#include "tst_receiptdetail.moc"
