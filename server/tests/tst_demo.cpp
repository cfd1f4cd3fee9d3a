#include "outbound.h"
#include "packets.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/getnotas.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"

#include "protocol/value.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace server;

namespace {

const QStringList tables{QStringLiteral("FILIAL"), QStringLiteral("TIPOOPERAC"), QStringLiteral("PRODUTO"),
                         QStringLiteral("PERFANALPROD"), QStringLiteral("NOTATRANSF"), QStringLiteral("ITEMNOTATRANSF"),
                         QStringLiteral("ESTOQUE"), QStringLiteral("SERIEENTRADA"), QStringLiteral("ENTRADA")};

// A digest of every row of the data tables, in key order.
QByteArray digest(DbConnection &c)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &table : tables) {
        QSqlQuery q(c.db());
        q.setForwardOnly(true);
        // Ordering by every column gives one order whatever the key is.
        QSqlQuery columns(c.db());
        columns.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table));
        QStringList names;
        for (int i = 0; i < columns.record().count(); ++i) {
            if (columns.record().fieldName(i).compare(QLatin1String("DTHRENTRADA"), Qt::CaseInsensitive) != 0
                && columns.record().fieldName(i).compare(QLatin1String("NRENTRADA"), Qt::CaseInsensitive) != 0)
                names << columns.record().fieldName(i);
        }
        q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %1").arg(names.join(QStringLiteral(", ")), table));
        hash.addData(table.toUtf8());
        while (q.next()) {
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
    void mixIsReceivable();
    void refusesANonEmptyDatabase();

private:
    bool load(TestDatabase &db, quint64 seed, int scale, QByteArray *digestOut);
    bool fetch(const QString &from, const QString &to, DecodedPacket **invoices, DecodedPacket **items);

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    std::unique_ptr<DecodedPacket> m_invoices, m_items;
};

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
    QVERIFY(load(other, 8, 1, &d3));
    QCOMPARE(d1, d2);
    QVERIFY(d1 != d3);
}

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
    QCOMPARE(r.text, QStringLiteral("ERRO"));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}),
             (QStringList{"100001", "100005", "100006"}));
    QCOMPARE(DecodedPacket(r.refused).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("DSERRO")}),
             (QStringList{"100002/D1", "100004/IrreEsto"}));
    QCOMPARE(DecodedPacket(r.withoutProfile).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD"), QStringLiteral("DSERRO")}),
             (QStringList{"100003/0002/PA-LAB"}));
}

void TestDemo::mixIsReceivable()
{
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, QDate::currentDate());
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
                if (key.section(u'/', 1).startsWith(u'2'))   // the mix; 1xxxxx are the outcome invoices
                    keys << key;
            }
            if (keys.isEmpty())
                continue;
            const ReceiptAnswer r = generator.run(invoicesPacket(keys), itemsPacket({}), to, QStringLiteral("demo"), context);
            QCOMPARE(r.text, QStringLiteral("OK"));
            QCOMPARE(DecodedPacket(r.generated).rows(), keys.size());
            received += int(keys.size());
        }
    }
    QCOMPARE(received, 100);
}

void TestDemo::refusesANonEmptyDatabase()
{
    DemoSummary summary;
    QString error;
    QVERIFY(!loadDemoData(*m_c, DemoOptions(), &summary, &error));
    QVERIFY2(error.contains(QStringLiteral("already holds data")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestDemo)
#include "tst_demo.moc"
