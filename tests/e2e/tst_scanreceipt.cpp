// The whole receipt of three invoices by scanner on the application
// server's demo data set, as the run command serves it: after the fetch,
// every step is a scan ending in Enter (an invoice's access key, each item's
// bar code with its quantity before "*") and the window's keys (F7 closes a
// count, F10 confirms). The server stores the three as received.

#include "world.h"

#include "host/childwindowbase.h"
#include "host/datagrid.h"
#include "host/hostcontext.h"
#include "host/testing/useractions.h"

#include "records/checkdigits.h"
#include "records/fieldnames.h"
#include "records/recordset.h"

#include <QApplication>
#include <QListView>
#include <QTableView>
#include <QTest>

using namespace host::testing;

namespace {

namespace fields = records::fields;

void burst(QWidget *to, const QString &text)
{
    for (const QChar c : text) {
        QTest::keyClick(to, c.toLatin1());
        QTest::qWait(5);
    }
    QTest::keyClick(to, Qt::Key_Return);
}

} // namespace

class ScanReceiptTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void threeInvoicesByScanner();

private:
    std::unique_ptr<e2e::World> m_world;
};

void ScanReceiptTest::initTestCase()
{
    m_world = std::make_unique<e2e::World>();
    QString error;
    QVERIFY2(m_world->start(&error, e2e::World::DataSet::Demo), qPrintable(error));
}

void ScanReceiptTest::cleanupTestCase()
{
    m_world.reset();
}

void ScanReceiptTest::threeInvoicesByScanner()
{
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1), QDate(2025, 1, 31), &error),
             qPrintable(error));
    auto *notas = m_world->find<records::RecordSet>("cdsNotas");
    auto *grid = m_world->find<host::DataGrid>("dbgNotas");
    auto *count = m_world->find<QTableView>("grdContagem");
    auto *log = m_world->find<QListView>("lstLeitura");
    auto *window = static_cast<host::ChildWindowBase *>(m_world->window());
    QVERIFY(notas && grid && count && log);
    host::HostValues &v = host::hostValues();
    v.scannerWedge = true;
    v.scannerGapMs = 150; // the machine is shared: wider than a scanner needs
    v.scannerBlindCount = true;
    m_world->presenter().clear();
    grid->setFocus();

    // Three invoices past the demo's six that show the refusals.
    const int entryField = notas->fieldIndex(fields::NRLANCTONF);
    QList<int> rows;
    for (int row = 0; row < notas->recordCount() && rows.size() < 3; ++row) {
        if (notas->value(row, entryField).toString().toLongLong() > 100006)
            rows.append(row);
    }
    QCOMPARE(rows.size(), 3);
    QStringList entries;
    for (const int row : std::as_const(rows)) {
        const QString entry = notas->value(row, entryField).toString();
        entries.append(entry);
        const int number = notas->value(row, notas->fieldIndex(fields::NRNOTAFISC)).toString().toInt();
        const int series = notas->value(row, notas->fieldIndex(fields::CDSERIE)).toString().toInt();
        // The key printed on the invoice's paper copy: its series and number.
        burst(grid, records::makeAccessKey(u"35", u"2501", u"12345678000195", u"55", series, number, 1, 7));
        QTRY_COMPARE(notas->value(row, notas->fieldIndex(fields::IDMARCADO)).toString(), QString("S"));
        QCOMPARE(notas->currentRow(), row);

        const qint64 items = m_world->count(
            QStringLiteral("SELECT COUNT(*) FROM ITEMNOTATRANSF WHERE CDFILIAL = '0001' AND NRLANCTONF = ?"), {entry});
        QVERIFY(items > 0);
        QCOMPARE(count->model()->rowCount(), int(items));
        for (int i = 0; i < items; ++i) {
            const QVariantList key{entry, i};
            const qint64 quantity =
                m_world->count(QStringLiteral("SELECT QTITEMPROD / 1000 FROM ITEMNOTATRANSF WHERE CDFILIAL = '0001'"
                                              " AND NRLANCTONF = ? ORDER BY NRSEQITPROD LIMIT 1 OFFSET ?"),
                               key);
            const qint64 barcode = m_world->count(
                QStringLiteral("SELECT CAST(MIN(b.CDBARRAS) AS INTEGER) FROM CODBARRAS b WHERE b.CDPRODUTO ="
                               " (SELECT CDPRODUTO FROM ITEMNOTATRANSF WHERE CDFILIAL = '0001'"
                               "  AND NRLANCTONF = ? ORDER BY NRSEQITPROD LIMIT 1 OFFSET ?)"),
                key);
            QVERIFY2(quantity > 0 && barcode > 0, qPrintable(entry));
            const int logged = log->model()->rowCount();
            burst(grid, QStringLiteral("%1*%2").arg(quantity).arg(barcode, 13, 10, QLatin1Char('0')));
            QTRY_COMPARE(log->model()->rowCount(), logged + 1);
            QVERIFY2(window->statusText().startsWith(QStringLiteral("+%1 ").arg(quantity)),
                     qPrintable(window->statusText()));
        }
        pressKey(grid, Qt::Key_F7);
        settle();
        // Whole units scanned: a fraction sent (kilos) is proposed short.
        const qint64 fractional = m_world->count(
            QStringLiteral("SELECT COUNT(*) FROM ITEMNOTATRANSF WHERE CDFILIAL = '0001' AND NRLANCTONF = ?"
                           " AND QTITEMPROD % 1000 <> 0"),
            {entry});
        // (Two items of one product share what was scanned of it, so fewer
        // may be short than hold fractions; none is ever over.)
        const QString text = window->statusText();
        QVERIFY2(fractional == 0 ? text.endsWith(QStringLiteral("tudo confere"))
                                 : text.contains(QStringLiteral(" a menos, 0 a mais")),
                 qPrintable(text));
    }
    QVERIFY(m_world->presenter().messages.isEmpty());

    pressKey(grid, Qt::Key_F10);
    QTRY_VERIFY(!m_world->presenter().messages.isEmpty());
    QVERIFY2(m_world->presenter().messages.first().text.startsWith(QStringLiteral("Notas geradas com sucesso")),
             qPrintable(m_world->presenter().texts().join(" | ")));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(notas->value(rows[i], notas->fieldIndex(fields::IDMARCADO)).toString(), QString("G"));
    for (const QString &entry : std::as_const(entries))
        QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF WHERE CDFILIAL = '0001'"
                                               " AND NRLANCTONF = ? AND IDRECEBIDA = 'S'"),
                                {entry}),
                 qint64(1));
    v.scannerWedge = false;
    v.scannerBlindCount = false;
    e2e::checkNoModalLeft();
}

QTEST_MAIN(ScanReceiptTest)
#include "tst_scanreceipt.moc"
