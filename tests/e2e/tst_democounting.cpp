// Counting on the application server's demo data, as the run command serves
// it: January's invoices from Matriz to Campinas fetched, invoice 100001
// marked, a short, a damaged and an over line recorded by F8, confirmed;
// the register holds the three lines with their values, the invoice left
// transit, and the explanation reads.

#include "world.h"

#include "host/childwindowbase.h"
#include "host/datagrid.h"
#include "host/testing/gridactions.h"
#include "host/testing/useractions.h"

#include "records/fieldnames.h"
#include "records/recordset.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include <memory>

using namespace host::testing;
using e2e::child;
using e2e::World;

// Runs one scripted user session through simulated clicks and keys, then compares the messages
// shown and the database rows with what the session should leave. The world built in initTestCase
// is shared by the later slots. The test slot fetches and marks the invoice, calls count() once
// for each item row, confirms with F10, and only then queries the tables, since those checks rest
// on the earlier steps.
class DemoCountingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clerkCountsInvoice100001();

private:
    void count(int itemRow, Qt::Key reasonLetter, const QString &quantity);

    std::unique_ptr<World> m_world;
};

void DemoCountingTest::initTestCase()
{
    // Set before the world starts, because QLocale objects already default-constructed keep the
    // old locale. The quantities typed and the text expected below use a decimal comma.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    m_world = std::make_unique<World>();
    QString error;
    // A failure here makes Qt Test skip the test slots, so they can rely on a started world.
    QVERIFY2(m_world->start(&error, World::DataSet::Demo), qPrintable(error));
}

void DemoCountingTest::cleanupTestCase()
{
    m_world.reset();
}

void DemoCountingTest::count(int itemRow, Qt::Key reasonLetter, const QString &quantity)
{
    host::DataGrid *items = m_world->find<host::DataGrid>("dbgItens");
    QVERIFY(clickCell(items, itemRow, records::fields::NMPRODUTO));
    bool taken = false;
    // Registered before F8 is pressed, as the handler has to be waiting when the dialog opens. If
    // no dialog appears, taken stays false and the final check fails.
    onNextModal([&](QDialog *dialog) {
        auto *reason = child<QComboBox>(dialog, "cbxMotivo");
        focusByUser(reason);
        pressKey(reason, reasonLetter);
        World::retype(child<QLineEdit>(dialog, "edtQuantidade"), quantity);
        pressKey(child<QLineEdit>(dialog, "edtQuantidade"), Qt::Key_Return);
        // A dialog still visible after Return has refused the entry. It is rejected so that the
        // modal loop ends and the test fails instead of hanging.
        taken = !dialog->isVisible();
        if (!taken)
            dialog->reject();
    });
    pressKey(items, Qt::Key_F8);
    QVERIFY(taken);
}

void DemoCountingTest::clerkCountsInvoice100001()
{
    QString error;
    QVERIFY2(
        m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 1, 1), QDate(2025, 1, 31), &error),
        qPrintable(error));
    records::RecordSet *notas = m_world->find<records::RecordSet>("cdsNotas");
    const int entry = notas->fieldIndex(records::fields::NRLANCTONF);
    // Stays -1 when the invoice is not in the fetched set, which the check after the loop catches.
    int row = -1;
    for (int r = 0; r < notas->recordCount(); ++r) {
        if (notas->value(r, entry).toString() == QLatin1String("100001"))
            row = r;
    }
    QVERIFY(row >= 0);
    QVERIFY(clickCell(m_world->find<host::DataGrid>("dbgNotas"), row, records::fields::IDMARCADO));
    // Item rows 0 to 2 are used below, so the invoice needs at least three.
    QVERIFY(m_world->count(QStringLiteral("SELECT COUNT(*) FROM ITEMNOTATRANSF WHERE NRLANCTONF = '100001'")) >= 3);

    // The value query below works in thousandths: 0,001 counts as 1 and 1 as 1000. At a unit price
    // of 1250 cents, they give (1250 + 500) / 1000 = 1 cent and 1250 cents.
    count(0, Qt::Key_F, QStringLiteral("0,001"));
    count(1, Qt::Key_A, QStringLiteral("0,001"));
    count(2, Qt::Key_S, QStringLiteral("1"));
    // Drops earlier messages, since the comparison after F10 expects exactly one text.
    m_world->presenter().clear();
    pressKey(m_world->find<host::DataGrid>("dbgNotas"), Qt::Key_F10);
    QCOMPARE(m_world->presenter().texts(), QStringList{QStringLiteral("Notas geradas com sucesso!")});

    // The register, valued; the invoice out of transit.
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM DIVERGENCIA WHERE NRLANCTONF = '100001'")), 3);
    // Each valued at its item's unit price, to the cent (half away from zero).
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM DIVERGENCIA D JOIN ITEMNOTATRANSF I"
                                           " ON I.CDFILIAL = D.CDFILIAL AND I.NRLANCTONF = D.NRLANCTONF"
                                           " AND I.NRSEQITPROD = D.NRSEQITPROD WHERE D.NRLANCTONF = '100001'"
                                           " AND D.IDSITUACAO = 'A'"
                                           " AND D.VRDIVERG = (D.QTDIVERG * I.VRUNITITEM + 500) / 1000")),
             3);
    // The comparison itself is selected, so 1 means received and 0 not.
    QCOMPARE(m_world->count(QStringLiteral("SELECT IDRECEBIDA = 'S' FROM NOTATRANSF WHERE NRLANCTONF = '100001'")), 1);

    // The explanation of the short item.
    QVERIFY(clickCell(m_world->find<host::DataGrid>("dbgNotas"), row, records::fields::NRNOTAFISC));
    m_world->presenter().clear();
    QVERIFY(doubleClickCell(m_world->find<host::DataGrid>("dbgItens"), 0, records::fields::STATUS));
    const QStringList shown = m_world->presenter().texts();
    QCOMPARE(shown.size(), 1);
    // Only the prefix is compared, leaving out the amount, which depends on the item's price.
    QVERIFY2(shown.first().startsWith(QStringLiteral("Recebido com divergência: 0,001 a menos (Falta), valor R$ ")),
             qPrintable(shown.first()));
    e2e::checkNoModalLeft();
}

QTEST_MAIN(DemoCountingTest)
#include "tst_democounting.moc"
