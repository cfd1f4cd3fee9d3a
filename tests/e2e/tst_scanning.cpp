// Receiving by scanner in the real receipt window, the lists fetched from
// the real application server (three invoices of the test's own added to
// the world's data): invoices found and marked by every kind of code, items
// counted with multipliers and undone, codes that count nowhere, a blind
// count closed into differences, and a scanner's burst of 200 scans
// delivered while a message box is up.

#include "barcodeserver.h"
#include "world.h"

#include "host/childwindowbase.h"
#include "host/datagrid.h"
#include "host/edit.h"
#include "host/hostcontext.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "records/checkdigits.h"
#include "records/displayformat.h"
#include "records/codes.h"
#include "records/fieldnames.h"
#include "records/recordset.h"

#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QTableView>
#include <QTest>

#include "protocol/server.h"
#include <QTimer>

using namespace host::testing;

namespace {

// A quantity as the grids show it, in the client's locale.
QString q(double units)
{
    return records::formatDisplayNumber(units, QStringLiteral("#,##0.000"));
}

namespace fields = records::fields;

// Three invoices of branch 0001 to 0002 in May 2025, beside the world's.
// Entry 7001 (invoice 4101, series 1): P1 twice (5 and 1) and P2 (2).
// Entry 7002 (invoice 4102, series 2): P3 (4). Entry 7003 (invoice 4101,
// series 3, the number of the first): P2 (3).
bool addInvoices(e2e::World &world)
{
    struct Item
    {
        const char *entry, *sequence, *product;
        int quantity;
    };
    const char *const invoices[][4] = {
        {"7001", "4101", "1", "2025-05-05"}, {"7002", "4102", "2", "2025-05-06"}, {"7003", "4101", "3", "2025-05-07"}};
    for (const auto &n : invoices) {
        if (!world.exec(QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC,"
                                       " CDSERIE, VRNOTAFISC, CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER,"
                                       " CDEMPRESA, IDRECEBIDA) VALUES ('0001', ?, ?, ?, ?, 10000, '0002',"
                                       " '0001', ?, '51', '01', 'N')"),
                        {n[0], QDate::fromString(n[3], Qt::ISODate), n[1], n[2], QDate::fromString(n[3], Qt::ISODate)}))
            return false;
    }
    const Item items[] = {{"7001", "0001", "P1", 5},
                          {"7001", "0002", "P2", 2},
                          {"7001", "0003", "P1", 1},
                          {"7002", "0001", "P3", 4},
                          {"7003", "0001", "P2", 3}};
    for (const Item &i : items) {
        if (!world.exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD,"
                                       " CDPRODUTO, QTITEMPROD, VRUNITITEM, VRTOTAITEM, VRDESCITEM,"
                                       " CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                       " VALUES ('0001', ?, ?, ?, ?, 1000, ?, 0, 'AL01', 'L01', 'LT1', '0001')"),
                        {i.entry, i.sequence, i.product, qint64(1000) * i.quantity, qint64(1000) * i.quantity}))
            return false;
    }
    return true;
}

// The products' bar codes (P4 has a code and no item anywhere).
const QList<std::pair<QString, QString>> barcodes = {
    {"7891000000014", "P1"}, {"7891000000021", "P2"}, {"7891000000038", "P3"}, {"7891000000045", "P4"}};

QString code(const char *product)
{
    for (const auto &[barcode, p] : barcodes) {
        if (p == QLatin1String(product))
            return barcode;
    }
    return QStringLiteral("7891000000052"); // no product's
}

QString keyOf(int series, int number)
{
    return records::makeAccessKey(u"35", u"2512", u"12345678000195", u"55", series, number, 1, 12345678);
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
    static void burst(const QString &text, int charMs = 5, QWidget *to = nullptr);
    QString status() const { return static_cast<host::ChildWindowBase *>(m_world->window())->statusText(); }
    int barcodeCalls() const
    {
        int calls = 0;
        for (const e2e::Call &call : m_world->calls())
            calls += call.method == QLatin1String("getCodigosBarras");
        return calls;
    }
    QString lastLog() const { return m_log->model()->index(0, 0).data().toString(); }
    QString counted(int row) const { return m_count->model()->index(row, 3).data().toString(); }
    QString sent(int row) const { return m_count->model()->index(row, 2).data().toString(); }
    QString marker(int row) const { return m_notas->value(row, m_notas->fieldIndex(fields::IDMARCADO)).toString(); }

    std::unique_ptr<e2e::World> m_world;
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
    e2e::startWorld(m_world);
    QVERIFY(m_world);
    QVERIFY(addInvoices(*m_world));
    // The products' codes as the server answers them.
    m_world->setReplyEdit(QStringLiteral("getCodigosBarras"), [](protocol::Reply &reply, QVariantList &) {
        reply = protocol::Reply::success(moduletest::barcodeAnswer(barcodes));
    });
    m_notas = m_world->find<records::RecordSet>("cdsNotas");
    m_itens = m_world->find<records::RecordSet>("cdsItemProduto");
    m_field = m_world->find<host::Edit>("edtLeitura");
    m_log = m_world->find<QListView>("lstLeitura");
    m_count = m_world->find<QTableView>("grdContagem");
    m_grid = m_world->find<host::DataGrid>("dbgNotas");
    m_itemGrid = m_world->find<host::DataGrid>("dbgItens");
    QVERIFY(m_notas && m_itens && m_field && m_log && m_count && m_grid && m_itemGrid);
    // Hidden until the clerk scans: the window looks as it always has.
    QVERIFY(!m_world->find<QWidget>("panLeitura")->isVisible());
}

void ScanningTest::init()
{
    host::HostValues &v = host::hostValues();
    v.scannerWedge = false;
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 5, 1), QDate(2025, 5, 31), &error),
             qPrintable(error));
    QCOMPARE(m_notas->recordCount(), 3);
    QCOMPARE(m_notas->value(0, m_notas->fieldIndex(fields::NRLANCTONF)).toString(), QString("7001"));
    m_world->presenter().clear();
    m_world->clearCalls();
    m_grid->setFocus();
    QTRY_VERIFY(m_grid->hasFocus());
    v.scannerWedge = true;
    // Wider than a scanner needs: the test machine is shared and a 5 ms
    // step of the test's own loop may take far longer.
    v.scannerGapMs = 150;
    v.scannerBlindCount = false;
}

void ScanningTest::cleanupTestCase()
{
    m_world.reset();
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

void ScanningTest::burst(const QString &text, int charMs, QWidget *to)
{
    for (const QChar c : text) {
        QTest::keyClick(to ? to : QApplication::focusWidget(), c.toLatin1());
        QTest::qWait(charMs);
    }
    QTest::keyClick(to ? to : QApplication::focusWidget(), Qt::Key_Return);
}

void ScanningTest::invoiceScans_data()
{
    QTest::addColumn<QString>("scan");
    QTest::addColumn<int>("row");      // marked and current; -1: none
    QTest::addColumn<QString>("says"); // what the status line says
    QTest::newRow("entry number") << "7002" << 1 << "Nota 4102 série 2 marcada";
    QTest::newRow("entry number with zeros") << "0007002" << 1 << "Nota 4102 série 2 marcada";
    QTest::newRow("invoice number") << "4102" << 1 << "Nota 4102 série 2 marcada";
    QTest::newRow("access key") << keyOf(3, 4101) << 2 << "Nota 4101 série 3 marcada";
    QTest::newRow("invoice number of two invoices")
        << "4101" << -1 << "O número 4101 é de mais de uma nota da lista: leia a chave de acesso";
    QTest::newRow("access key of no invoice")
        << keyOf(9, 4101) << -1 << "Nota 4101 série 9 da chave de acesso não está na lista";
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
    QFETCH(QString, says);
    m_grid->setFocus();
    burst(scan);
    QTRY_COMPARE(status(), says);
    QVERIFY(lastLog().contains(scan.trimmed()));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(marker(r), r == row ? QString("S") : QString("N"));
    if (row >= 0) {
        QCOMPARE(m_notas->currentRow(), row);
        QVERIFY(m_count->model()->rowCount() > 0);
    }
    // No box: the next scan would have been eaten by it.
    QVERIFY(m_world->presenter().messages.isEmpty());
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
    QCOMPARE(barcodeCalls(), 0); // asked only when an item is scanned

    burst(code("P2"));
    QTRY_COMPARE(counted(1), q(1));
    QCOMPARE(barcodeCalls(), 1);
    // "12*" typed in the field, then the scan: 12 units at once.
    typeInField("12*");
    QCOMPARE(status(), QString("Quantidade 12 para a próxima leitura"));
    m_grid->setFocus();
    burst(code("P2"));
    QTRY_COMPARE(counted(1), q(13));
    // The multiplier and the code in one line.
    burst("3*" + code("P1"));
    QTRY_COMPARE(counted(0), q(3));
    // Product 11 fills its first item to what was sent, then the second.
    burst("2*" + code("P1"));
    QTRY_COMPARE(counted(0), q(5));
    burst(code("P1"));
    QTRY_COMPARE(counted(2), q(1));
    QCOMPARE(barcodeCalls(), 1); // once per fetch

    // Undo, last first: the count and the log say so.
    pressKey(m_grid, Qt::Key_F9);
    settle();
    QCOMPARE(counted(2), q(0));
    QVERIFY(lastLog().endsWith("(desfeita)"));
    pressKey(m_grid, Qt::Key_F9);
    settle();
    QCOMPARE(counted(0), q(3));
    pressKey(m_grid, Qt::Key_F9);
    settle();
    pressKey(m_grid, Qt::Key_F9);
    settle();
    QCOMPARE(counted(0), q(0));
    QCOMPARE(counted(1), q(1));
    // Undoing the invoice scan unmarks it again.
    pressKey(m_grid, Qt::Key_F9);
    settle();
    pressKey(m_grid, Qt::Key_F9);
    settle();
    QCOMPARE(marker(0), QString("N"));
    pressKey(m_grid, Qt::Key_F9);
    settle();
    QCOMPARE(status(), QString("Nenhuma leitura a desfazer"));
    QVERIFY(m_world->presenter().messages.isEmpty());
}

void ScanningTest::codesThatCountNowhere()
{
    m_grid->setFocus();
    burst(code("P1")); // no invoice marked yet: the first one is current
    QTRY_COMPARE(status(), QString("Leia antes a nota (ou marque-a): não contado"));
    burst("7001");
    QTRY_COMPARE(marker(0), QString("S"));
    burst(code("P3")); // an item of entry 7002
    QTRY_COMPARE(status(), QString("Produto de outra nota, não da nota atual: não contado"));
    burst(code("P4")); // a product of no item of the list
    QTRY_COMPARE(status(), QString("Produto sem item na nota atual: não contado"));
    burst(code("P9")); // a code of no product
    QTRY_COMPARE(status(), QString("Código de barras não cadastrado para os produtos da lista"));
    burst("0*" + code("P1"));
    QTRY_COMPARE(status(), QString("Quantidade inválida antes de \"*\": de 1 a 9999"));
    for (int row = 0; row < m_count->model()->rowCount(); ++row)
        QCOMPARE(counted(row), q(0));
    // Each failure in the log, drawn as one.
    QVERIFY(m_log->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
    QVERIFY(m_world->presenter().messages.isEmpty());
}

void ScanningTest::blindCountClosesIntoDifferences()
{
    host::hostValues().scannerBlindCount = true;
    m_grid->setFocus();
    burst("7001");
    QTRY_COMPARE(marker(0), QString("S"));
    QCOMPARE(sent(0), q(5)); // nothing counted yet
    burst("5*" + code("P1"));
    QTRY_COMPARE(counted(0), q(5));
    QCOMPARE(counted(2), q(0));
    burst("3*" + code("P2"));
    QTRY_COMPARE(counted(1), q(3));
    // While the count is open, what was sent is hidden, here and in the
    // item grid.
    QVERIFY(sent(0).isEmpty());
    QVERIFY(!m_itemGrid->columnByField(fields::QTITEMPROD)->isVisible());
    QVERIFY(!m_itemGrid->columnByField(fields::VRTOTAITEM)->isVisible());
    QVERIFY(!status().contains(" de "));

    pressKey(m_grid, Qt::Key_F7);
    settle();
    QCOMPARE(status(), QString("Contagem da nota 4101 fechada: 1 item(ns) a menos, 1 a mais; "
                               "complete o motivo com F8 no item"));
    QCOMPARE(sent(1), q(2));
    QVERIFY(m_itemGrid->columnByField(fields::QTITEMPROD)->isVisible());
    QVERIFY(m_itemGrid->columnByField(fields::VRTOTAITEM)->isVisible());
    // The differences are the counting lines the confirmation sends.
    const auto mark = [&](const char *sequence) {
        QString codes;
        QMetaObject::invokeMethod(m_world->window(), "countingMarkOf", Q_RETURN_ARG(QString, codes),
                                  Q_ARG(QString, QStringLiteral("0001")), Q_ARG(QString, QStringLiteral("7001")),
                                  Q_ARG(QString, QString::fromLatin1(sequence)));
        return codes;
    };
    QCOMPARE(mark("0001"), QString());
    QCOMPARE(mark("0002"), QString("S"));
    QCOMPARE(mark("0003"), QString("F"));
    // Scanning on and closing again replaces what the count proposed.
    burst(code("P1"));
    QTRY_COMPARE(counted(2), q(1));
    pressKey(m_grid, Qt::Key_F7);
    settle();
    QCOMPARE(mark("0003"), QString());
    QCOMPARE(mark("0002"), QString("S"));
    QVERIFY(m_world->presenter().messages.isEmpty());
}

void ScanningTest::burstWhileAMessageIsShown()
{
    m_grid->setFocus();
    burst("7001");
    QTRY_COMPARE(marker(0), QString("S"));
    burst(code("P2")); // the bar codes are fetched now, not under the box
    QTRY_COMPARE(counted(1), q(1));

    const int before = m_log->model()->rowCount(); // the log goes on over fetches
    QStringList sentCodes;
    for (int i = 0; i < 200; ++i)
        sentCodes.append(i % 3 == 0 ? code("P2") : code("P1"));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Aviso"), QStringLiteral("Mensagem"), QMessageBox::Ok,
                    m_world->window());
    bool stayedUp = false;
    int handledUnderTheBox = -1;
    // 200 bursts take longer than the world's patience with a box.
    host::testing::setStuckModalTimeout(120000);
    host::testing::onNextModal([&](QDialog *) {
        // Where the keys go while the box is up: its button, which an Enter
        // would press.
        QWidget *button = box.button(QMessageBox::Ok);
        button->setFocus();
        for (const QString &c : std::as_const(sentCodes)) {
            burst(c, 5, button);
            if (!box.isVisible())
                break;
        }
        stayedUp = box.isVisible(); // no scan's Enter pressed its button
        handledUnderTheBox = m_log->model()->rowCount();
        box.accept();
    });
    box.exec();
    host::testing::setStuckModalTimeout(10000);
    QVERIFY(stayedUp);
    QCOMPARE(handledUnderTheBox, before); // all waited for the box to go
    QTRY_COMPARE_WITH_TIMEOUT(m_log->model()->rowCount(), before + 200, 10000);
    // Every one counted, in the order they came.
    QStringList logged;
    for (int row = 199; row >= 0; --row)
        logged.append(m_log->model()->index(row, 0).data().toString().section("  ", 1, 1));
    QCOMPARE(logged, sentCodes);
    QCOMPARE(counted(1), q(68));  // 1 + 67
    QCOMPARE(counted(0), q(5));   // 133 of product 11: 5 to the first item
    QCOMPARE(counted(2), q(128)); // the rest to the last
    QVERIFY(m_world->presenter().messages.isEmpty());
}

void ScanningTest::withoutTheWedgeTheWindowTypesAsBefore()
{
    host::hostValues().scannerWedge = false;
    pressKey(m_grid, Qt::Key_F6);
    QCOMPARE(QApplication::focusWidget(), m_field);
    QTest::keyClicks(m_field, "7001");
    QCOMPARE(m_field->Text(), QString("7001")); // typed at once, nothing held
    QTest::keyClick(m_field, Qt::Key_Return);
    settle();
    QCOMPARE(marker(0), QString("S")); // the scan field still reads
    m_grid->setFocus();
    const int before = m_log->model()->rowCount();
    burst("7002", 5, m_grid);
    settle(50);
    QCOMPARE(m_log->model()->rowCount(), before); // a burst elsewhere is not a scan
    QCOMPARE(marker(1), QString("N"));
}

QTEST_MAIN(ScanningTest)
#include "tst_scanning.moc"
