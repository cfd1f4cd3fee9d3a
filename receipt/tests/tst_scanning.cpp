// Receiving by scanner in the real receipt window (module loaded as the
// client loads it), against a stand-in server that gives each product one
// bar code: invoices found and marked by every kind of code, items counted
// with multipliers and undone, a blind count closed into differences, and a
// scanner's burst of 200 scans delivered while a message box is up.

#include "barcodeserver.h"
#include "moduletesting.h"

#include "host/childwindowbase.h"
#include "host/datagrid.h"
#include "host/edit.h"
#include "host/hostcontext.h"
#include "host/testing/useractions.h"

#include "records/checkdigits.h"
#include "records/codes.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

using namespace host::testing;

namespace {

namespace fields = records::fields;

// Three invoices of branch 0001 to 0002. Entry 7001 (invoice 4101, series
// 1): product 11 twice (5 and 1) and product 12 (2). Entry 7002 (invoice
// 4102, series 2): product 13 (4). Entry 7003 (invoice 4101, series 3, the
// same number as the first): product 12 (3).
struct ItemRow
{
    const char *entry;
    const char *sequence;
    const char *product;
    double quantity;
};

QByteArray invoicesPacket()
{
    records::Packet p;
    p.fields = records::layouts::cdsNotas().fields;
    const auto add = [&](const char *entry, const char *number, const char *series) {
        p.rows.append({QStringLiteral("N"), QStringLiteral("0001"), QString::fromLatin1(entry), 45000.0,
                       QString::fromLatin1(number), QString::fromLatin1(series), 100.0, QStringLiteral("0002"),
                       QStringLiteral("0001"), 45000.0, QStringLiteral("51"), QStringLiteral("01"), QString()});
    };
    add("7001", "4101", "1");
    add("7002", "4102", "2");
    add("7003", "4101", "3");
    return records::encodePacket(p);
}

QByteArray itemsPacket()
{
    records::Packet p;
    p.fields = records::layouts::cdsItemProduto().fields;
    const ItemRow rows[] = {{"7001", "1", "11", 5}, {"7001", "2", "12", 2}, {"7001", "3", "11", 1},
                            {"7002", "1", "13", 4}, {"7003", "1", "12", 3}};
    for (const ItemRow &r : rows) {
        const QString product = QString::fromLatin1(r.product);
        p.rows.append({QStringLiteral("0001"), QString::fromLatin1(r.entry), QString::fromLatin1(r.sequence),
                       product, QStringLiteral("0101001") + product, QStringLiteral("PRODUTO ") + product,
                       r.quantity, 1.5, r.quantity * 1.5, 0.0, QStringLiteral("ALM001"),
                       QStringLiteral("LOC01"), QStringLiteral("L1"), QStringLiteral("01"), QString()});
    }
    return records::encodePacket(p);
}

QString keyOf(int series, int number)
{
    return records::makeAccessKey(u"35", u"2512", u"12345678000195", u"55", series, number, 1, 12345678);
}

QString code(const char *product)
{
    return moduletest::barcodeOf(QString::fromLatin1(product));
}

} // namespace

class ScanningTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void invoiceScans_data();
    void invoiceScans();
    void countingWithMultipliersAndUndo();
    void codesThatCountNowhere();
    void blindCountClosesIntoDifferences();
    void burstWhileAMessageIsShown();
    void withoutTheWedgeTheWindowTypesAsBefore();

private:
    // Types into the scan field as the clerk (or a scanner set up to type
    // there) does, Enter at the end, and lets the queue run.
    void typeInField(const QString &text);
    // A scanner's burst into whatever has the focus: `charMs` between
    // characters, Enter at the end.
    static void burst(const QString &text, int charMs = 5);
    QString status() const { return m_module->window()->statusText(); }
    QString lastLog() const { return m_log->model()->index(0, 0).data().toString(); }
    QString counted(int row) const { return m_count->model()->index(row, 3).data().toString(); }
    QString sent(int row) const { return m_count->model()->index(row, 2).data().toString(); }
    QString marker(int row) const
    {
        return m_notas->value(row, m_notas->fieldIndex(fields::IDMARCADO)).toString();
    }

    std::unique_ptr<moduletest::BarcodeServer> m_server;
    std::unique_ptr<moduletest::ModuleHost> m_module;
    records::RecordSet *m_notas = nullptr;
    records::RecordSet *m_itens = nullptr;
    host::Edit *m_field = nullptr;
    QListView *m_log = nullptr;
    QTableView *m_count = nullptr;
    host::DataGrid *m_grid = nullptr;
    host::DataGrid *m_itemGrid = nullptr;
};

void ScanningTest::initTestCase()
{
    m_server = std::make_unique<moduletest::BarcodeServer>();
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    m_module = std::make_unique<moduletest::ModuleHost>(m_server->port());
    QVERIFY2(m_module->load(&error), qPrintable(error));
    m_module->iniProc();
    QVERIFY(showAndActivate(m_module->window()));
    m_notas = m_module->component<records::RecordSet>("cdsNotas");
    m_itens = m_module->component<records::RecordSet>("cdsItemProduto");
    m_field = m_module->component<host::Edit>("edtLeitura");
    m_log = m_module->component<QListView>("lstLeitura");
    m_count = m_module->component<QTableView>("grdContagem");
    m_grid = m_module->component<host::DataGrid>("dbgNotas");
    m_itemGrid = m_module->component<host::DataGrid>("dbgItens");
    QVERIFY(m_notas && m_itens && m_field && m_log && m_count && m_grid && m_itemGrid);
    // Hidden until the clerk scans: the window looks as it always has.
    QVERIFY(!m_module->component<QWidget>("panLeitura")->isVisible());
}

void ScanningTest::init()
{
    host::HostValues &v = host::hostValues();
    v.scannerWedge = true;
    // Wider than a scanner needs: the test machine is shared and a 5 ms
    // step of the test's own loop may take far longer.
    v.scannerGapMs = 150;
    v.scannerBlindCount = false;
    // A fetch as the filter dialog makes it: the list closed, then loaded.
    m_notas->close();
    m_notas->setData(invoicesPacket());
    m_itens->setData(itemsPacket());
    m_module->presenter->clear();
    settle();
}

void ScanningTest::cleanupTestCase()
{
    m_module.reset();
    m_server.reset();
}

void ScanningTest::typeInField(const QString &text)
{
    pressKey(m_grid, Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), m_field);
    // Slower than the burst rule, so the field takes it as typing.
    for (const QChar c : text) {
        QTest::keyClick(m_field, c.toLatin1());
        QTest::qWait(host::hostValues().scannerGapMs + 30);
    }
    QTest::keyClick(m_field, Qt::Key_Return);
    settle();
}

void ScanningTest::burst(const QString &text, int charMs)
{
    for (const QChar c : text) {
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        QTest::qWait(charMs);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

void ScanningTest::invoiceScans_data()
{
    QTest::addColumn<QString>("scan");
    QTest::addColumn<int>("row");        // marked and current; -1: none
    QTest::addColumn<QString>("status"); // what the status line says
    QTest::newRow("entry number") << "7002" << 1 << "Nota 4102 série 2 marcada";
    QTest::newRow("entry number with zeros") << "0007002" << 1 << "Nota 4102 série 2 marcada";
    QTest::newRow("invoice number") << "4102" << 1 << "Nota 4102 série 2 marcada";
    QTest::newRow("access key") << keyOf(3, 4101) << 2 << "Nota 4101 série 3 marcada";
    QTest::newRow("invoice number of two invoices")
        << "4101" << -1 << "O número 4101 é de mais de uma nota da lista: leia a chave de acesso";
    QTest::newRow("access key of no invoice") << keyOf(9, 4101) << -1
                                              << "Nota 4101 série 9 da chave de acesso não está na lista";
    QString bad = keyOf(1, 4101);
    bad[43] = QChar('0' + (bad[43].digitValue() + 1) % 10);
    QTest::newRow("access key with a wrong digit")
        << bad << -1 << "Chave de acesso inválida: o dígito verificador não confere";
    QTest::newRow("unknown number") << "424242" << -1 << "Código não encontrado: nem nota nem produto da lista";
}

void ScanningTest::invoiceScans()
{
    QFETCH(QString, scan);
    QFETCH(int, row);
    QFETCH(QString, status);
    m_grid->setFocus();
    burst(scan);
    QTRY_COMPARE(status(), status);
    QVERIFY(lastLog().contains(scan.trimmed()));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(marker(r), r == row ? QString("S") : QString("N"));
    if (row >= 0) {
        QCOMPARE(m_notas->currentRow(), row);
        QVERIFY(m_count->model()->rowCount() > 0);
    }
    // No box: the next scan would have been eaten by it.
    QVERIFY(m_module->presenter->messages.isEmpty());
    QVERIFY(!QApplication::activeModalWidget());

    // The same scan again by the scan field: an invoice already marked stays
    // so (a scan never unmarks).
    if (row >= 0) {
        typeInField(scan);
        QCOMPARE(marker(row), QString("S"));
        QVERIFY(status().endsWith("(já marcada)"));
    }
}

void ScanningTest::countingWithMultipliersAndUndo()
{
    m_grid->setFocus();
    burst("7001");
    QTRY_COMPARE(marker(0), QString("S"));
    QCOMPARE(m_server->barcodeCalls(), 0); // asked only when an item is scanned

    burst(code("12"));
    QTRY_COMPARE(counted(1), QString("1,000"));
    QCOMPARE(m_server->barcodeCalls(), 1);
    // "12*" typed in the field, then the scan: 12 units at once.
    typeInField("12*");
    QCOMPARE(status(), QString("Quantidade 12 para a próxima leitura"));
    m_grid->setFocus();
    burst(code("12"));
    QTRY_COMPARE(counted(1), QString("13,000"));
    // The multiplier and the code in one line.
    burst("3*" + code("11"));
    QTRY_COMPARE(counted(0), QString("3,000"));
    // Product 11 fills its first item to what was sent, then the second.
    burst("2*" + code("11"));
    QTRY_COMPARE(counted(0), QString("5,000"));
    burst(code("11"));
    QTRY_COMPARE(counted(2), QString("1,000"));
    QCOMPARE(m_server->barcodeCalls(), 1); // once per fetch

    // Undo, last first: the count and the log say so.
    pressKey(m_grid, Qt::Key_F9);
    QCOMPARE(counted(2), QString("0,000"));
    QVERIFY(lastLog().endsWith("(desfeita)"));
    pressKey(m_grid, Qt::Key_F9);
    QCOMPARE(counted(0), QString("3,000"));
    pressKey(m_grid, Qt::Key_F9);
    pressKey(m_grid, Qt::Key_F9);
    QCOMPARE(counted(0), QString("0,000"));
    QCOMPARE(counted(1), QString("1,000"));
    // Undoing the invoice scan unmarks it again.
    pressKey(m_grid, Qt::Key_F9);
    pressKey(m_grid, Qt::Key_F9);
    QCOMPARE(marker(0), QString("N"));
    pressKey(m_grid, Qt::Key_F9);
    QCOMPARE(status(), QString("Nenhuma leitura a desfazer"));
    QVERIFY(m_module->presenter->messages.isEmpty());
}

void ScanningTest::codesThatCountNowhere()
{
    m_grid->setFocus();
    burst(code("11")); // no invoice marked yet: the first one is current
    QTRY_COMPARE(status(), QString("Leia antes a nota (ou marque-a): não contado"));
    burst("7001");
    QTRY_COMPARE(marker(0), QString("S"));
    burst(code("13")); // an item of entry 7002
    QTRY_COMPARE(status(), QString("Produto de outra nota, não da nota atual: não contado"));
    burst(code("99")); // a code the server gave no product of the list
    QTRY_COMPARE(status(), QString("Código de barras não cadastrado para os produtos da lista"));
    burst("0*" + code("11"));
    QTRY_COMPARE(status(), QString("Quantidade inválida antes de \"*\": de 1 a 9999"));
    for (int row = 0; row < m_count->model()->rowCount(); ++row)
        QCOMPARE(counted(row), QString("0,000"));
    // Each failure in the log, drawn as one.
    QVERIFY(m_log->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
    QVERIFY(m_module->presenter->messages.isEmpty());
}

void ScanningTest::blindCountClosesIntoDifferences()
{
    host::hostValues().scannerBlindCount = true;
    m_grid->setFocus();
    burst("7001");
    QTRY_COMPARE(marker(0), QString("S"));
    QCOMPARE(sent(0), QString("5,000")); // nothing counted yet
    burst("6*" + code("11"));
    QTRY_COMPARE(counted(0), QString("5,000"));
    QCOMPARE(counted(2), QString("1,000"));
    burst("3*" + code("12"));
    QTRY_COMPARE(counted(1), QString("3,000"));
    // While the count is open, what was sent is hidden, here and in the
    // item grid.
    QVERIFY(sent(0).isEmpty());
    QVERIFY(!m_itemGrid->columnByField(fields::QTITEMPROD)->isVisible());
    QVERIFY(!m_itemGrid->columnByField(fields::VRTOTAITEM)->isVisible());
    QVERIFY(!status().contains(" de "));

    pressKey(m_grid, Qt::Key_F7);
    QCOMPARE(status(), QString("Contagem da nota 4101 fechada: 0 item(ns) a menos, 1 a mais"));
    QCOMPARE(sent(1), QString("2,000"));
    QVERIFY(m_itemGrid->columnByField(fields::QTITEMPROD)->isVisible());
    QVERIFY(m_itemGrid->columnByField(fields::VRTOTAITEM)->isVisible());
}

void ScanningTest::burstWhileAMessageIsShown()
{
    m_grid->setFocus();
    burst("7001");
    QTRY_COMPARE(marker(0), QString("S"));
    burst(code("12")); // the bar codes are fetched now, not under the box
    QTRY_COMPARE(counted(1), QString("1,000"));

    QStringList sentCodes;
    for (int i = 0; i < 200; ++i)
        sentCodes.append(i % 3 == 0 ? code("12") : code("11"));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Aviso"), QStringLiteral("Mensagem"),
                    QMessageBox::Ok, m_module->window());
    bool stayedUp = false;
    int handledUnderTheBox = -1;
    QTimer::singleShot(0, &box, [&] {
        for (const QString &c : std::as_const(sentCodes))
            burst(c);
        stayedUp = box.isVisible(); // no scan's Enter pressed its button
        handledUnderTheBox = m_log->model()->rowCount();
        box.accept();
    });
    box.exec();
    QVERIFY(stayedUp);
    QCOMPARE(handledUnderTheBox, 2); // all waited for the box to go
    QTRY_COMPARE_WITH_TIMEOUT(m_log->model()->rowCount(), 202, 10000);
    // Every one counted, in the order they came.
    QStringList logged;
    for (int row = 199; row >= 0; --row)
        logged.append(m_log->model()->index(row, 0).data().toString().section("  ", 1, 1));
    QCOMPARE(logged, sentCodes);
    QCOMPARE(counted(1), QString("68,000"));         // 1 + 67
    QCOMPARE(counted(0), QString("5,000"));          // 133 of product 11: 5 to the first item
    QCOMPARE(counted(2), QString("128,000"));        // the rest to the last
    QVERIFY(m_module->presenter->messages.isEmpty());
}

void ScanningTest::withoutTheWedgeTheWindowTypesAsBefore()
{
    host::hostValues().scannerWedge = false;
    pressKey(m_grid, Qt::Key_F6); // reads the setting anew
    auto *origin = m_module->component<QLineEdit>("medFilialSaida");
    origin->setFocus();
    origin->selectAll();
    QTest::keyClicks(origin, "0001");
    QCOMPARE(origin->text(), QString("0001")); // typed at once, nothing held
    m_grid->setFocus();
    const int before = m_log->model()->rowCount();
    burst("7001");
    settle(50);
    QCOMPARE(m_log->model()->rowCount(), before);
    QCOMPARE(marker(0), QString("N"));
    // The scan field still takes a scanner that types into it.
    typeInField("7001");
    QCOMPARE(marker(0), QString("S"));
}

QTEST_MAIN(ScanningTest)
#include "tst_scanning.moc"
