// The clerk's first half of the job on the application server's demo data,
// as the run command serves it: the two demo branches typed and named,
// the panel left with Tab, January's entries confirmed in the filter dialog,
// then the invoices listed and the items of the current invoice below them.

#include "world.h"

#include "host/commandbutton.h"
#include "host/datagrid.h"
#include "host/dateeditor.h"
#include "host/edit.h"
#include "host/maskedit.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QtTest>

using namespace host::testing;
using e2e::child;
using e2e::World;

namespace {

QStringList column(host::DataGrid *grid, const char *field)
{
    QStringList values;
    const int c = host::ColumnIndexOf(grid, QString::fromLatin1(field));
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        values << grid->model()->index(r, c).data().toString();
    return values;
}

} // namespace

class DemoSelectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clerkFetchesJanuaryFromMatrizToCampinas();

private:
    // The items the grid must show for the invoice on `row`: its own, as
    // many as the database holds for it. Its checks only return from it:
    // callers stop on QTest::currentTestFailed().
    void verifyItemsOf(int row);

    std::unique_ptr<World> m_world;
    host::DataGrid *m_invoices = nullptr;
    host::DataGrid *m_items = nullptr;
};

void DemoSelectionTest::initTestCase()
{
    m_world = std::make_unique<World>();
    QString error;
    QVERIFY2(m_world->start(&error, World::DataSet::Demo), qPrintable(error));
    m_invoices = m_world->find<host::DataGrid>("dbgNotas");
    m_items = m_world->find<host::DataGrid>("dbgItens");
    QVERIFY(m_invoices && m_items);
}

void DemoSelectionTest::cleanupTestCase()
{
    m_world.reset();
}

void DemoSelectionTest::verifyItemsOf(int row)
{
    QCOMPARE(m_invoices->currentIndex().row(), row);
    const QString branch = column(m_invoices, "CDFILIAL").value(row);
    const QString entry = column(m_invoices, "NRLANCTONF").value(row);
    const qint64 expected = m_world->count(
        QStringLiteral("SELECT COUNT(*) FROM ITEMNOTATRANSF WHERE CDFILIAL = ? AND NRLANCTONF = ?"),
        {branch, entry});
    QVERIFY(expected > 0);
    QCOMPARE(m_items->model()->rowCount(), int(expected));
    QCOMPARE(column(m_items, "NRLANCTONF"), QStringList(int(expected), entry));
    QCOMPARE(column(m_items, "CDFILIAL"), QStringList(int(expected), branch));
}

void DemoSelectionTest::clerkFetchesJanuaryFromMatrizToCampinas()
{
    auto *origin = m_world->find<host::MaskEdit>("medFilialSaida");
    auto *destination = m_world->find<host::MaskEdit>("medFilialDestino");
    World::retype(origin, QStringLiteral("1"));
    pressTab(origin);
    World::retype(destination, QStringLiteral("2"));

    bool closed = false;
    host::testing::onNextModal([&](QDialog *dialog) {
        World::retype(child<host::DateEditor>(dialog, "depDtEntrIni"), QStringLiteral("01012025"));
        World::retype(child<host::DateEditor>(dialog, "depDtEntrFin"), QStringLiteral("31012025"));
        click(child<host::CommandButton>(dialog, "sbtConfirma"));
        closed = !dialog->isVisible();
        if (!closed)
            dialog->reject();
    });
    pressTab(destination); // out of the panel, into the invoice grid
    QVERIFY2(closed, qPrintable(m_world->presenter().texts().join(" | ")));
    QVERIFY(m_world->presenter().messages.isEmpty());

    QCOMPARE(origin->Text(), QStringLiteral("0001"));
    QCOMPARE(destination->Text(), QStringLiteral("0002"));
    QCOMPARE(m_world->find<host::Edit>("edtNmFilSaid")->Text(), QStringLiteral("Matriz São Paulo"));
    QCOMPARE(m_world->find<host::Edit>("edtNmFilDestino")->Text(), QStringLiteral("Filial Campinas"));
    QCOMPARE(QApplication::focusWidget(), m_invoices);

    const qint64 january = m_world->count(
        QStringLiteral("SELECT COUNT(*) FROM NOTATRANSF WHERE CDFILIAL = '0001' AND CDFILIRECE = '0002'"
                       " AND IDRECEBIDA = 'N' AND DTENTRSAID BETWEEN '2025-01-01' AND '2025-01-31'"));
    QVERIFY(january >= 6);
    QCOMPARE(m_invoices->model()->rowCount(), int(january));
    const QStringList entries = column(m_invoices, "NRLANCTONF");
    for (const char *outcome : {"100001", "100002", "100003", "100004", "100005", "100006"})
        QVERIFY2(entries.contains(QLatin1String(outcome)), outcome);
    QVERIFY(m_world->find<host::CommandButton>("sbtConfirma")->Enabled());

    verifyItemsOf(0);
    if (QTest::currentTestFailed())
        return;
    pressKey(m_invoices, Qt::Key_Down);
    verifyItemsOf(1);
    if (QTest::currentTestFailed())
        return;
    pressKey(m_invoices, Qt::Key_End, Qt::ControlModifier);
    verifyItemsOf(int(january) - 1);
    if (QTest::currentTestFailed())
        return;
}

QTEST_MAIN(DemoSelectionTest)
#include "tst_demoselection.moc"
