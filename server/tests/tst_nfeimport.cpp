#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "testdb.h"

#include "server/getnotas.h"
#include "server/nfeimport.h"
#include "server/nfereader.h"
#include "server/oledate.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"

#include "protocol/value.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace server;

namespace {

const QString key1 = QStringLiteral("35250111222333000181550010000070011123456781");
const QString key2 = QStringLiteral("35250111222333000181550020000070021234567895");
const QString key3 = QStringLiteral("35250111222333000181550010000070031345678904");

QString fixturePath(const QString &name)
{
    return QStringLiteral(QTR_NFE_FIXTURES "/") + name;
}

QByteArray fixture(const QString &name)
{
    QFile file(fixturePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

NfeImportOptions defaultOptions()
{
    NfeImportOptions options;
    QString error;
    NfeImportOptions::parseCfops(QStringLiteral("5151=51,5152=51,5409=51,6151=51,6152=51,6409=51"),
                                 &options.operationTypeOfCfop, &error);
    options.warehouse = QStringLiteral("AL01");
    options.location = QStringLiteral("L01");
    options.company = QStringLiteral("01");
    return options;
}

QStringList rowsOf(DbConnection &c, const QString &sql)
{
    QSqlQuery q(c.db());
    QStringList rows;
    if (!q.exec(sql))
        return {describe(q.lastError())};
    while (q.next()) {
        QStringList fields;
        for (int i = 0; i < q.record().count(); ++i) {
            const QVariant v = q.value(i);
            fields << (v.isNull() ? QStringLiteral("<null>")
                       : v.metaType().id() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                                                 : v.toString());
        }
        rows << fields.join(u'|');
    }
    return rows;
}

QVariant ole(QDate d)
{
    return QVariant::fromValue(protocol::OleDate{oleFromDate(d)});
}

using Mutations = QList<QPair<QByteArray, QByteArray>>;

} // namespace

class TestNfeImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exactUnits_data();
    void exactUnits();
    void readsBothLayouts();
    void refusals_data();
    void refusals();
    void importsItemsLotsAndTransit();
    void aKeyComesInOnce();
    void cancelledIsRefused();
    void fetchedAndReceived();
    void folderReportsPerFileAndGoesOn();

private:
    NfeImporter::Result importBytes(const QByteArray &bytes, QString *readRefusal = nullptr,
                                    const QHash<QString, QString> &cancelled = {});
    qint64 written();

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

void TestNfeImport::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    const struct { const char *code, *cnpj; } branches[] = {
        {"0001", "11222333000181"}, {"0002", "11222333000262"}, {"0003", "11222333000343"}, {"0004", nullptr}};
    for (const auto &b : branches) {
        QVERIFY(f.branch(QString::fromLatin1(b.code)));
        if (b.cnpj)
            QVERIFY(f.exec(QStringLiteral("UPDATE FILIAL SET NRCNPJ = ? WHERE CDFILIAL = ?"),
                           {QString::fromLatin1(b.cnpj), QString::fromLatin1(b.code)}));
    }
    QVERIFY(f.operationType(QStringLiteral("51")));
    for (const char *p : {"PRD100", "PRD101", "PRD102", "96385074"})
        QVERIFY(f.product(QString::fromLatin1(p)));
    QVERIFY(f.series(QStringLiteral("0002"), QStringLiteral("1")));
    QVERIFY(f.series(QStringLiteral("0003"), QStringLiteral("2")));
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), QStringLiteral("ana-secret"),
                                   {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003")}, 10000, &error),
             qPrintable(error));
}

NfeImporter::Result TestNfeImport::importBytes(const QByteArray &bytes, QString *readRefusal,
                                               const QHash<QString, QString> &cancelled)
{
    NfeFile file;
    QString reason;
    if (!readNfeFile(bytes, &file, &reason)) {
        if (readRefusal)
            *readRefusal = reason;
        return {NfeImporter::Outcome::Refused, reason, {}, {}, {}};
    }
    NfeImporter importer(*m_c, defaultOptions());
    QString error;
    if (!importer.load(&error))
        return {NfeImporter::Outcome::Failed, error, {}, {}, {}};
    NfeImporter::Result r = importer.import(file.document, cancelled);
    if (r.outcome == NfeImporter::Outcome::Imported && !importer.commit(&error))
        return {NfeImporter::Outcome::Failed, error, {}, {}, {}};
    return r;
}

qint64 TestNfeImport::written()
{
    Fixture f(*m_c);
    return f.count(QStringLiteral("NOTATRANSF")) * 1000000 + f.count(QStringLiteral("ITEMNOTATRANSF")) * 1000
           + f.count(QStringLiteral("ESTOQUE"));
}

void TestNfeImport::exactUnits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<qint64>("units");
    QTest::newRow("ten decimals of zeros") << "2.3500000000" << 2 << true << qint64(235);
    QTest::newRow("no decimals") << "282" << 2 << true << qint64(28200);
    QTest::newRow("quantity of four decimals") << "10.5000" << 3 << true << qint64(10500);
    QTest::newRow("a fourth decimal") << "120.0005" << 3 << false << qint64(0);
    QTest::newRow("a third decimal of a value") << "0.333" << 2 << false << qint64(0);
    QTest::newRow("zero") << "0.00" << 2 << true << qint64(0);
    QTest::newRow("15 digits") << "9999999999999.99" << 2 << true << qint64(999999999999999);
    QTest::newRow("16 digits") << "99999999999999.99" << 2 << false << qint64(0);
    QTest::newRow("negative") << "-1.00" << 2 << false << qint64(0);
    QTest::newRow("comma") << "1,00" << 2 << false << qint64(0);
    QTest::newRow("a dot alone") << "1." << 2 << false << qint64(0);
    QTest::newRow("empty") << "" << 2 << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << 2 << false << qint64(0);
}

void TestNfeImport::exactUnits()
{
    QFETCH(QString, text);
    QFETCH(int, scale);
    QFETCH(bool, exact);
    QFETCH(qint64, units);
    qint64 got = -1;
    QCOMPARE(server::exactUnits(text, scale, &got), exact);
    if (exact)
        QCOMPARE(got, units);
}

void TestNfeImport::readsBothLayouts()
{
    NfeFile file;
    QString reason;
    QVERIFY2(readNfeFile(fixture(QStringLiteral("nfe400-proc.xml")), &file, &reason), qPrintable(reason));
    const NfeDocument &d = file.document;
    QCOMPARE(int(file.kind), int(NfeFile::Kind::Document));
    QCOMPARE(d.version, QStringLiteral("4.00"));
    QVERIFY(d.inEnvelope);
    QVERIFY(d.authorised);
    QCOMPARE(d.key, key1);
    QCOMPARE(d.number, QStringLiteral("7001"));
    QCOMPARE(d.series, QStringLiteral("1"));
    QCOMPARE(d.issue, QDate(2025, 1, 6));
    QCOMPARE(d.exit, QDate(2025, 1, 6));
    QCOMPARE(d.emitterCnpj, QStringLiteral("11222333000181"));
    QCOMPARE(d.recipientCnpj, QStringLiteral("11222333000262"));
    QCOMPARE(d.items.size(), 3);
    QCOMPARE(d.items[0].quantity, 120000);
    QCOMPARE(d.items[0].unitValue, 235);
    QCOMPARE(d.items[0].lot, QStringLiteral("LT25-0001"));
    QCOMPARE(d.items[0].expiry, QDate(2026, 12, 1));
    QCOMPARE(d.items[1].discount, 1000);
    QCOMPARE(d.items[2].gtin, QStringLiteral("96385074"));
    QCOMPARE(d.items[2].quantity, 10500);
    QCOMPARE(d.items[2].lots, 0);
    QCOMPARE(d.items[2].cfop, QStringLiteral("5409"));
    QCOMPARE(d.totals.products, 94080);
    QCOMPARE(d.totals.invoice, 93080);

    QVERIFY2(readNfeFile(fixture(QStringLiteral("nfe310-bare.xml")), &file, &reason), qPrintable(reason));
    QCOMPARE(file.document.version, QStringLiteral("3.10"));
    QVERIFY(!file.document.inEnvelope);
    QCOMPARE(file.document.key, key2);
    QCOMPARE(file.document.issue, QDate(2025, 1, 7));
    QCOMPARE(file.document.exit, QDate(2025, 1, 8));
    QCOMPARE(file.document.items.size(), 1);
    QCOMPARE(file.document.items[0].lot, QStringLiteral("LT25-0013"));
    QCOMPARE(file.document.items[0].expiry, QDate(2027, 1, 31));

    QVERIFY2(readNfeFile(fixture(QStringLiteral("cancelled/nfe400-7003-cancelamento.xml")), &file, &reason),
             qPrintable(reason));
    QCOMPARE(int(file.kind), int(NfeFile::Kind::Cancellation));
    QCOMPARE(file.eventKey, key3);
}

void TestNfeImport::refusals_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Mutations>("mutations");
    QTest::addColumn<QString>("reason");
    const QByteArray one = fixture(QStringLiteral("nfe400-proc.xml"));
    const QByteArray bare = fixture(QStringLiteral("nfe310-bare.xml"));
    auto row = [&](const char *name, const QByteArray &file, Mutations m, const char *reason) {
        QTest::newRow(name) << file << m << QString::fromUtf8(reason);
    };
    row("not well-formed", one.left(one.size() / 2), {}, "not well-formed XML");
    row("not XML at all", "CDFILIAL;NMFILIAL\n", {}, "not well-formed XML");
    row("another namespace", one, {{"<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"", "<nfeProc xmlns=\"urn:x\""}},
        "not of the NF-e namespace");
    row("another root", "<?xml version=\"1.0\"?><cteProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>", {},
        "not <nfeProc> or <NFe>");
    row("layout 2.00", one, {{"versao=\"4.00\">\n      <ide>", "versao=\"2.00\">\n      <ide>"}}, "layout version \"2.00\"");
    row("model 65", one, {{"<mod>55</mod>", "<mod>65</mod>"}}, "model \"65\"");
    row("key check digit", one, {{"NFe35250111222333000181550010000070011123456781",
                                  "NFe35250111222333000181550010000070011123456782"}}, "not 44 digits ending in its check digit");
    row("key of another number", one, {{"<nNF>7001</nNF>", "<nNF>7009</nNF>"}}, "does not match");
    row("not authorised", one, {{"<cStat>100</cStat>", "<cStat>110</cStat>"}}, "not authorised: cStat 110");
    row("recipient of no branch", one, {{"<CNPJ>11222333000262</CNPJ>", "<CNPJ>61234567000117</CNPJ>"}},
        "the recipient's CNPJ 61234567000117 is no branch's");
    row("recipient without a CNPJ", bare, {{"<dest><CNPJ>11222333000343</CNPJ>", "<dest><CPF>12345678909</CPF>"}},
        "the recipient has no CNPJ");
    row("to itself", one, {{"<CNPJ>11222333000262</CNPJ>", "<CNPJ>11222333000181</CNPJ>"}}, "the same branch 0001");
    row("unknown product", one, {{"<cProd>PRD101</cProd>", "<cProd>PRD777</cProd>"}}, "item 2: product PRD777 is unknown");
    row("unknown product and GTIN", one, {{"<cEAN>96385074</cEAN>", "<cEAN>78912345</cEAN>"}},
        "item 3: product ETQ-100 (GTIN 78912345) is unknown");
    row("not a transfer CFOP", one, {{"<CFOP>5409</CFOP>", "<CFOP>5102</CFOP>"}}, "item 3: CFOP 5102 is not a transfer");
    row("quantity beyond thousandths", one, {{"<qCom>120.0000</qCom>", "<qCom>120.0005</qCom>"}},
        "item 1: qCom \"120.0005\" is not a quantity exact in thousandths");
    row("unit value beyond cents", one, {{"<vUnCom>2.3500000000</vUnCom>", "<vUnCom>2.3510000000</vUnCom>"}},
        "item 1: vUnCom \"2.3510000000\" is not a value exact in cents");
    row("item value not quantity x unit", one, {{"<vProd>282.00</vProd>", "<vProd>283.00</vProd>"}}, "item 1: vProd 283.00");
    row("items not adding to vProd", one, {{"<vProd>940.80</vProd>", "<vProd>940.90</vProd>"}},
        "the items add up to 940.80, the total's vProd is 940.90");
    row("discounts not adding up", one, {{"<vDesc>10.00</vDesc><vII>", "<vDesc>11.00</vDesc><vII>"}},
        "discounts add up to 10.00");
    row("vNF not adding up", one, {{"<vNF>930.80</vNF>", "<vNF>930.81</vNF>"}}, "vNF 930.81");
    row("two lots in an item", one, {{"</rastro>", "</rastro><rastro><nLote>B</nLote><qLote>1</qLote><dFab>2024-12-01</dFab><dVal>2026-12-01</dVal></rastro>"}},
        "item 1 has 2 lots");
    row("expiry not a date", one, {{"<dVal>2026-12-01</dVal>", "<dVal>2026-13-01</dVal>"}}, "item 1: dVal \"2026-13-01\"");
}

void TestNfeImport::refusals()
{
    QFETCH(QByteArray, file);
    QFETCH(Mutations, mutations);
    QFETCH(QString, reason);
    for (const auto &[from, to] : mutations) {
        QVERIFY2(file.contains(from), from.constData());
        file.replace(from, to);
    }
    const qint64 before = written();
    const NfeImporter::Result r = importBytes(file);
    QCOMPARE(int(r.outcome), int(NfeImporter::Outcome::Refused));
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
    QCOMPARE(written(), before);
}

void TestNfeImport::importsItemsLotsAndTransit()
{
    const NfeImporter::Result r = importBytes(fixture(QStringLiteral("nfe400-proc.xml")));
    QVERIFY2(r.outcome == NfeImporter::Outcome::Imported, qPrintable(r.reason));
    QCOMPARE(r.branch, QStringLiteral("0001"));
    QCOMPARE(r.receiving, QStringLiteral("0002"));
    QCOMPARE(r.entry, QStringLiteral("1"));
    QCOMPARE(rowsOf(*m_c, QStringLiteral("SELECT CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC, CDSERIE, VRNOTAFISC,"
                                         " CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER, CDEMPRESA, IDRECEBIDA, CDCHAVENFE"
                                         " FROM NOTATRANSF")),
             QStringList{QStringLiteral("0001|1|2025-01-06|000007001|1|93080|0002|0001|2025-01-06|51|01|N|") + key1});
    QCOMPARE(rowsOf(*m_c, QStringLiteral("SELECT NRSEQITPROD, CDPRODUTO, QTITEMPROD, VRUNITITEM, VRTOTAITEM, VRDESCITEM,"
                                         " CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE, DTVALIDLOTE FROM ITEMNOTATRANSF"
                                         " ORDER BY NRSEQITPROD")),
             (QStringList{"0001|PRD100|120000|235|28200|0|AL01|L01|LT25-0001|0001|2026-12-01",
                          "0002|PRD101|48000|690|33120|1000|AL01|L01|LT25-0002|0001|2026-06-30",
                          "0003|96385074|10500|3120|32760|0|AL01|L01||0001|<null>"}));
    QCOMPARE(rowsOf(*m_c, QStringLiteral("SELECT CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                                         " QTESTOQUE FROM ESTOQUE ORDER BY CDPRODUTO")),
             (QStringList{"0001|TRANSF|0002|96385074||0001|10500", "0001|TRANSF|0002|PRD100|LT25-0001|0001|120000",
                          "0001|TRANSF|0002|PRD101|LT25-0002|0001|48000"}));

    // The layout 3.10 document, to 0003: the next entry number of 0001.
    const NfeImporter::Result r2 = importBytes(fixture(QStringLiteral("nfe310-bare.xml")));
    QVERIFY2(r2.outcome == NfeImporter::Outcome::Imported, qPrintable(r2.reason));
    QCOMPARE(r2.entry, QStringLiteral("2"));
    QCOMPARE(r2.receiving, QStringLiteral("0003"));
    QCOMPARE(rowsOf(*m_c, QStringLiteral("SELECT DTENTRSAID, DTEMISSAO, CDSERIE, VRNOTAFISC FROM NOTATRANSF WHERE NRLANCTONF = '2'")),
             QStringList{"2025-01-08|2025-01-07|2|21840"});
}

void TestNfeImport::aKeyComesInOnce()
{
    const qint64 before = written();
    const NfeImporter::Result r = importBytes(fixture(QStringLiteral("nfe400-proc.xml")));
    QCOMPARE(int(r.outcome), int(NfeImporter::Outcome::Refused));
    QVERIFY2(r.reason.contains(QStringLiteral("key %1 already imported (invoice 1 of branch 0001)").arg(key1)),
             qPrintable(r.reason));
    QCOMPARE(written(), before);
}

void TestNfeImport::cancelledIsRefused()
{
    const qint64 before = written();
    const NfeImporter::Result r = importBytes(fixture(QStringLiteral("cancelled/nfe400-7003.xml")), nullptr,
                                              {{key3, QStringLiteral("nfe400-7003-cancelamento.xml")}});
    QCOMPARE(int(r.outcome), int(NfeImporter::Outcome::Refused));
    QVERIFY2(r.reason.contains(QStringLiteral("cancelled: the cancellation event nfe400-7003-cancelamento.xml")),
             qPrintable(r.reason));
    QCOMPARE(written(), before);
}

void TestNfeImport::fetchedAndReceived()
{
    InvoiceFilter filter;
    Refusal refusal;
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    QVERIFY(parseGetNotasArguments({QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"),
                                    ole(QDate(2025, 1, 1)), ole(QDate(2025, 1, 31)), none, none, QStringLiteral("T")},
                                   &filter, &refusal));
    QByteArray a, b;
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    QVERIFY2(runGetNotas(*m_c, filter, context, &a, &b, &refusal), qPrintable(refusal.message));
    const DecodedPacket invoices(a), items(b);
    QCOMPARE(invoices.keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}), QStringList{"0001/1"});
    QCOMPARE(invoices.text(0, QStringLiteral("NRNOTAFISC")), QStringLiteral("000007001"));
    QCOMPARE(invoices.cell(0, QStringLiteral("VRNOTAFISC")).toDouble(), 930.80);
    QCOMPARE(items.rows(), 3);

    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, QDate(2025, 1, 7));
    const ReceiptAnswer r = generator.run(invoicesPacket({QStringLiteral("0001/1")}), itemsPacket({}),
                                          QStringLiteral("0002"), QStringLiteral("ana"), context);
    QCOMPARE(r.text, QStringLiteral("OK"));
    Fixture f(*m_c);
    QCOMPARE(f.receivingOf(QStringLiteral("0001"), QStringLiteral("1")), QStringLiteral("0002"));
    QCOMPARE(f.count(QStringLiteral("NOTATRANSF"), QStringLiteral("NRLANCTONF = '1' AND IDRECEBIDA = 'S'")), 1);
    QCOMPARE(f.stockOf(QStringLiteral("0001"), QStringLiteral("TRANSF"), QStringLiteral("0002"), QStringLiteral("PRD100"),
                       QStringLiteral("LT25-0001")), 0.0);
    QCOMPARE(f.stockOf(QStringLiteral("0002"), QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("PRD100"),
                       QStringLiteral("LT25-0001")), 120.0);
    QCOMPARE(f.stockOf(QStringLiteral("0002"), QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("96385074"),
                       QStringLiteral("")), 10.5);
}

void TestNfeImport::folderReportsPerFileAndGoesOn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::copy(fixturePath(QStringLiteral("cancelled/nfe400-7003.xml")), dir.filePath(QStringLiteral("a-7003.xml"))));
    QVERIFY(QFile::copy(fixturePath(QStringLiteral("cancelled/nfe400-7003-cancelamento.xml")),
                        dir.filePath(QStringLiteral("b-cancelamento.xml"))));
    QFile broken(dir.filePath(QStringLiteral("c-broken.xml")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<nfeProc");
    broken.close();
    QFile other(dir.filePath(QStringLiteral("d-other.xml")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(fixture(QStringLiteral("nfe400-proc.xml")));   // already imported
    other.close();

    QProcess p;
    p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtr-server")),
            QStringList{QStringLiteral("import-nfe"), dir.path()} + m_db.commandLine());
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("a-7003.xml: refused: cancelled: the cancellation event b-cancelamento.xml")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("c-broken.xml: refused: not well-formed XML")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("d-other.xml: refused: key %1 already imported").arg(key1)), qPrintable(err));
    QVERIFY2(out.contains(QStringLiteral("0 imported, 3 refused, 1 event files read for cancellations")), qPrintable(out));

    // Without the event, the document comes in.
    QVERIFY(QFile::remove(dir.filePath(QStringLiteral("b-cancelamento.xml"))));
    p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtr-server")),
            QStringList{QStringLiteral("import-nfe"), dir.filePath(QStringLiteral("a-7003.xml"))} + m_db.commandLine());
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("invoice 3 of branch 0001 to 0002, 1 items")),
             qPrintable(QString::fromUtf8(p.readAllStandardError())));
}

QTEST_GUILESS_MAIN(TestNfeImport)
#include "tst_nfeimport.moc"
