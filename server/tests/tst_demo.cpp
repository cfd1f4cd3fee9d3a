/*
 * Loads the demo data into newly created databases and checks that it is repeatable, consistent
 * and fit to be received. initTestCase() fills m_db with seed 1 and opens m_c, which the later
 * cases share; sameSeedSameData() works on databases of its own. Invoices are listed through
 * fetch(), which takes the path of a getNotas call, and are then confirmed with ReceiptGenerator.
 * Those receipts change the shared database, so documentedOutcomes() confirms only invoices
 * numbered 1xxxxx and mixIsReceivable() only those starting with 2.
 */
#include "outbound.h"
#include "packets.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/fiscalcodes.h"
#include "server/getnotas.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"

#include "protocol/value.h"
#include "records/checkdigits.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace server;

namespace {

// What digest() covers: a table left out of this list can differ between two loads without
// sameSeedSameData() noticing.
const QStringList tables{QStringLiteral("FILIAL"),       QStringLiteral("TIPOOPERAC"),   QStringLiteral("PRODUTO"),
                         QStringLiteral("PERFANALPROD"), QStringLiteral("NOTATRANSF"),   QStringLiteral("ITEMNOTATRANSF"),
                         QStringLiteral("ESTOQUE"),      QStringLiteral("SERIEENTRADA"), QStringLiteral("ENTRADA"),
                         QStringLiteral("CODBARRAS")};

// A digest of every row of the data tables, in key order.
QByteArray digest(DbConnection &c)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &table : tables) {
        QSqlQuery q(c.db());
        q.setForwardOnly(true);
        // Ordering by every column gives one order whatever the key is.
        QSqlQuery columns(c.db());
        // The condition matches no row, but the result still describes its columns, so the digest
        // follows the schema without a column list kept here.
        columns.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
        QStringList names;
        for (int i = 0; i < columns.record().count(); ++i) {
            // These two columns are left out of both the selection and the sort, so loads that
            // differ only in them count as equal. The comparison ignores case because PostgreSQL
            // reports unquoted names in lower case.
            if (columns.record().fieldName(i).compare(QLatin1String("DTHRENTRADA"), Qt::CaseInsensitive) != 0
                && columns.record().fieldName(i).compare(QLatin1String("NRENTRADA"), Qt::CaseInsensitive) != 0)
                names << columns.record().fieldName(i);
        }
        q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(names.join(QStringLiteral(", ")), table));
        hash.addData(table.toUtf8());
        while (q.next()) {
            // The separator after each value keeps the column borders in the digest: without it,
            // "ab", "c" and "a", "bc" would hash alike.
            for (int i = 0; i < names.size(); ++i)
                hash.addData(q.value(i).toString().toUtf8() + '\x1f');
            hash.addData("\n");
        }
    }
    return hash.result().toHex();
}

QVariant ole(QDate d)
{
    return QVariant::fromValue(protocol::OleDate{oleFromDate(d)});
}

} // namespace

class TestDemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameSeedSameData();
    void documentedOutcomes();
    void productsCarryBarCodes();
    void invoicesCarryTheirAccessKeys();
    void mixIsReceivable();
    void refusesANonEmptyDatabase();

private:
    bool load(TestDatabase &db, quint64 seed, int scale, QByteArray *digestOut);
    bool fetch(const QString &from, const QString &to, DecodedPacket **invoices, DecodedPacket **items);

    // Members are destroyed in reverse order, so the connection m_c goes before the database it
    // was opened from.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    std::unique_ptr<DecodedPacket> m_invoices, m_items;
};

// Reports failure by its result, since QVERIFY leaves a function without a value and cannot stand
// in one returning bool. The connection made here ends with the call; digestOut may be null when
// no digest is wanted.
bool TestDemo::load(TestDatabase &db, quint64 seed, int scale, QByteArray *digestOut)
{
    QString error;
    if (!db.create(&error)) {
        qWarning() << error;
        return false;
    }
    auto c = db.connect(&error);
    DemoOptions options;
    options.seed = seed;
    options.scale = scale;
    DemoSummary summary;
    if (!c || !loadDemoData(*c, options, &summary, &error)) {
        qWarning() << error;
        return false;
    }
    // The eight outcome invoices, 100001 to 100008, do not grow with the scale; the mix does:
    // scale 1 gives 108 invoices, scale 2 would give 208.
    if (summary.invoices != 8 + 100 * scale || summary.branches != 4) {
        qWarning() << "unexpected summary" << summary.invoices << summary.branches;
        return false;
    }
    if (digestOut)
        *digestOut = digest(*c);
    return true;
}

void TestDemo::initTestCase()
{
    qInfo() << "backend:" << TestDatabase::backendName();
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QVERIFY(load(m_db, 1, 1, nullptr));
    QString error;
    m_c = m_db.connect(&error);
    QVERIFY2(m_c, qPrintable(error));
    OperatorStore operators(*m_c);
    // The operator gets all four branches because mixIsReceivable() receives at each of them in
    // turn.
    QVERIFY2(operators.setOperator(QStringLiteral("demo"), QStringLiteral("demo"),
                                   {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"), QStringLiteral("0004")},
                                   10000, &error),
             qPrintable(error));
}

void TestDemo::sameSeedSameData()
{
    TestDatabase one, two, other;
    QByteArray d1, d2, d3;
    QVERIFY(load(one, 7, 1, &d1));
    QVERIFY(load(two, 7, 1, &d2));
    // The other seed shows that the digest reacts to the data: a digest that read no rows would
    // pass the comparison of d1 and d2 too.
    QVERIFY(load(other, 8, 1, &d3));
    QCOMPARE(d1, d2);
    QVERIFY(d1 != d3);
}

// The packets stay owned by m_invoices and m_items, so the pointers handed out hold only until the
// next successful call. On false they are left as they were.
bool TestDemo::fetch(const QString &from, const QString &to, DecodedPacket **invoices, DecodedPacket **items)
{
    InvoiceFilter filter;
    Refusal refusal;
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    if (!parseGetNotasArguments({from, to, QStringLiteral("T"), ole(QDate(2025, 1, 1)), ole(QDate(2025, 12, 31)), none,
                                 none, QStringLiteral("T")},
                                &filter, &refusal))
        return false;
    QByteArray a, b;
    const protocol::CallContext context(QStringLiteral("demo"), QDeadlineTimer(60000), nullptr);
    if (!runGetNotas(*m_c, filter, context, &a, &b, &refusal)) {
        qWarning() << refusal.message;
        return false;
    }
    m_invoices = std::make_unique<DecodedPacket>(a);
    m_items = std::make_unique<DecodedPacket>(b);
    *invoices = m_invoices.get();
    *items = m_items.get();
    return true;
}

void TestDemo::documentedOutcomes()
{
    DecodedPacket *invoices = nullptr, *items = nullptr;
    QVERIFY(fetch(QStringLiteral("0001"), QStringLiteral("0002"), &invoices, &items));
    const QStringList listed = invoices->keys({QStringLiteral("NRLANCTONF")});
    for (const char *entry : {"100001", "100002", "100003", "100004", "100005", "100006"})
        QVERIFY2(listed.contains(QLatin1String(entry)), entry);
    QVERIFY(!listed.contains(QStringLiteral("100007")));   // received before
    QVERIFY(!listed.contains(QStringLiteral("100008")));   // sent to 0003

    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, QDate::currentDate());
    const protocol::CallContext context(QStringLiteral("demo"), QDeadlineTimer(60000), nullptr);
    QStringList keys;
    for (const char *entry : {"100001", "100002", "100003", "100004", "100005", "100006"})
        keys << QStringLiteral("0001/") + QLatin1String(entry);
    const ReceiptAnswer r = generator.run(invoicesPacket(keys), itemsPacket({}), QStringLiteral("0002"),
                                          QStringLiteral("demo"), context);
    // "ERRO" does not mean that nothing was received. The six invoices split three ways: three
    // generated, two refused, and 100003 held back by an item without a profile.
    QCOMPARE(r.text, QStringLiteral("ERRO"));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}),
             (QStringList{"100001", "100005", "100006"}));
    // keys() joins the named fields with a slash, so "100002/D1" is entry 100002 with D1 as its
    // DSERRO.
    QCOMPARE(DecodedPacket(r.refused).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("DSERRO")}),
             (QStringList{"100002/D1", "100004/IrreEsto"}));
    QCOMPARE(DecodedPacket(r.withoutProfile).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD"), QStringLiteral("DSERRO")}),
             (QStringList{"100003/0002/PA-LAB"}));
}

void TestDemo::productsCarryBarCodes()
{
    QSqlQuery products(m_c->db());
    // The outer join keeps a product that has no bar code, and COUNT over the joined column gives
    // it 0, which fails below. An inner join would drop the product and hide the gap.
    QVERIFY(products.exec(QStringLiteral("SELECT p.CDPRODUTO, COUNT(c.CDBARRAS) FROM PRODUTO p"
                                         " LEFT JOIN CODBARRAS c ON c.CDPRODUTO = p.CDPRODUTO GROUP BY p.CDPRODUTO")));
    int productCount = 0, withTwo = 0;
    while (products.next()) {
        ++productCount;
        const int codes = products.value(1).toInt();
        QVERIFY2(codes == 1 || codes == 2, qPrintable(products.value(0).toString()));
        withTwo += codes == 2;
    }
    QVERIFY(productCount > 100);
    // Some products must have a second code, but fewer than half of them.
    QVERIFY2(withTwo > 0 && withTwo < productCount / 2, qPrintable(QString::number(withTwo)));

    QSqlQuery codes(m_c->db());
    QVERIFY(codes.exec(QStringLiteral("SELECT CDBARRAS, CDGTIN FROM CODBARRAS")));
    while (codes.next()) {
        const QString code = codes.value(0).toString();
        QCOMPARE(code.size(), 13);
        QVERIFY2(records::isValidGtin(code), qPrintable(code));
        // CDGTIN must hold exactly what normalizedGtin() makes of the printed code, so that a
        // search by the normalized form finds the row.
        QCOMPARE(codes.value(1).toString(), records::normalizedGtin(code));
    }
}

void TestDemo::invoicesCarryTheirAccessKeys()
{
    QSqlQuery q(m_c->db());
    QVERIFY(q.exec(QStringLiteral("SELECT NRLANCTONF, NRNOTAFISC, CDSERIE, DTEMISSAO, CDCHAVENFE, CDFILIAL FROM NOTATRANSF")));
    int keyed = 0;
    while (q.next()) {
        const QString entry = q.value(0).toString();
        const QString series = q.value(2).toString();
        if (series == QLatin1String("D1")) {
            // A paper series: no NF-e carries it, so no key.
            QVERIFY2(q.value(4).isNull(), qPrintable(entry));
            continue;
        }
        const auto key = records::parseAccessKey(q.value(4).toString());
        QVERIFY2(key, qPrintable(entry + u' ' + q.value(4).toString()));
        QCOMPARE(key->series, series.toInt());
        QCOMPARE(key->number, q.value(1).toString().toInt());
        // The key holds the number in nine digits: invoice 123 appears as 000000123.
        QCOMPARE(key->numberText, q.value(1).toString().rightJustified(9, u'0'));
        QCOMPARE(key->yearMonth, q.value(3).toDate().toString(QStringLiteral("yyMM")));
        QCOMPARE(key->stateCode, QStringLiteral("35"));
        QCOMPARE(key->model, QStringLiteral("55"));
        // The sending branch's CNPJ: its number is the CNPJ's order.
        QCOMPARE(normalizedCnpj(key->cnpj), key->cnpj);
        // In a CNPJ such as 11222333000181 the four digits from index 8 are 0001, the order, which
        // here has to equal the branch code.
        QCOMPARE(key->cnpj.mid(8, 4), q.value(5).toString());
        // Catches a generator that merely repeats the invoice number as the random code.
        QVERIFY(key->randomCode.toInt() != key->number);
        ++keyed;
    }
    // All 108 invoices but one carry a key, so exactly one is in series D1. The count also fails
    // if the query returns too few rows.
    QCOMPARE(keyed, 8 + 100 - 1);
}

void TestDemo::mixIsReceivable()
{
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, QDate::currentDate());
    // The deadline starts here and is shared by the receipts of all twelve branch pairs, not
    // renewed for each.
    const protocol::CallContext context(QStringLiteral("demo"), QDeadlineTimer(120000), nullptr);
    int received = 0;
    const QStringList branches{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"), QStringLiteral("0004")};
    for (const QString &from : branches) {
        for (const QString &to : branches) {
            if (from == to)
                continue;
            DecodedPacket *invoices = nullptr, *items = nullptr;
            QVERIFY(fetch(from, to, &invoices, &items));
            QStringList keys;
            for (const QString &key : invoices->keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")})) {
                // Keys read branch/entry, the form invoicesPacket() takes; section 1 of
                // "0001/200001" is "200001".
                if (key.section(u'/', 1).startsWith(u'2'))   // the mix; 1xxxxx are the outcome invoices
                    keys << key;
            }
            if (keys.isEmpty())
                continue;
            const ReceiptAnswer r = generator.run(invoicesPacket(keys), itemsPacket({}), to, QStringLiteral("demo"), context);
            QCOMPARE(r.text, QStringLiteral("OK"));
            // The text alone would not show an invoice left out, so the generated rows are counted
            // against the keys sent.
            QCOMPARE(DecodedPacket(r.generated).rows(), keys.size());
            received += int(keys.size());
        }
    }
    // Pairs without mix invoices are skipped silently above; the total makes sure that the whole
    // mix was listed and received.
    QCOMPARE(received, 100);
}

void TestDemo::refusesANonEmptyDatabase()
{
    DemoSummary summary;
    QString error;
    // Relies on the data that initTestCase() loaded. The message is checked as well, so that some
    // other database failure does not pass for this refusal.
    QVERIFY(!loadDemoData(*m_c, DemoOptions(), &summary, &error));
    QVERIFY2(error.contains(QStringLiteral("already holds data")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
