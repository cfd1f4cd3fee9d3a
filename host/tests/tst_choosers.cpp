// The dialogs behind the default presenter's row choices, driven as a clerk
// would: typing in the search line, keys, double clicks, OK and Cancel.

#include "codelists.h"

#include "host/choosers.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using host::testing::onNextModal;
using hosttest::child;

namespace {

// The tests rely on the order of the rows: 01, 05, 07 and 12 are rows 0 to 3. The choosers get a
// plain pointer, so the caller must hold the model until the dialog has closed.
std::unique_ptr<QStandardItemModel> operationTypes()
{
    return hosttest::codeNameModel(hosttest::operationTypeRows);
}

// What a mouse sends: press, release, double click, release.
void doubleClickAsAMouse(QWidget *widget, QPoint position)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
    host::testing::settle();
}

QPoint rowCenter(QTableView *view, int row)
{
    // The point is in viewport coordinates, so it must be sent to the viewport and not to the
    // view. The row is the one shown, which after a search differs from the row in the model.
    return view->visualRect(view->model()->index(row, 1)).center();
}

} // namespace

class TestChoosers : public QObject
{
    Q_OBJECT

private slots:
    // Failures inside a dialog's action are gathered by the modal helpers; comparing them here
    // makes the test that caused them fail.
    void cleanup() { QCOMPARE(host::testing::takeModalFailures(), QStringList()); }

    void searchThenEnterChoosesTheMatchingRow_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("expected");
        // Three keys start with 0 (01, 05 and 07); the first of them is chosen.
        QTest::newRow("key prefix") << QStringLiteral("0") << 0;
        QTest::newRow("key") << QStringLiteral("07") << 2;
        QTest::newRow("word of a name") << QStringLiteral("brinde") << 3;
        QTest::newRow("letter case ignored") << QStringLiteral("REMESSA P") << 1;
        QTest::newRow("nothing matches") << QStringLiteral("zzz") << -1;
    }

    void searchThenEnterChoosesTheMatchingRow()
    {
        QFETCH(QString, typed);
        QFETCH(int, expected);
        auto model = operationTypes();
        // The action must be registered before the chooser is called, because that call returns
        // only when the dialog has closed. Without the reject() for "zzz" it would not return at
        // all.
        onNextModal([&](QDialog *dialog) {
            host::testing::typeText(child<QLineEdit>(dialog, "edtPesquisa"), typed);
            host::testing::pressKey(child<QLineEdit>(dialog, "edtPesquisa"), Qt::Key_Return);
            if (dialog->isVisible()) // nothing to choose: Enter leaves it open
                dialog->reject();
        });
        // The result is a row of the model and not of the searched list: "07" leaves one row on
        // show, yet 2 comes back.
        QCOMPARE(host::runRowChooser(QStringLiteral("Filial"), model.get(), 0, nullptr), expected);
    }

    void arrowsInTheSearchLineMoveInTheList()
    {
        auto model = operationTypes();
        onNextModal([&](QDialog *dialog) {
            auto *search = child<QLineEdit>(dialog, "edtPesquisa");
            // Rows 1 and 3 match. The first match is current after typing, so one Down leads to
            // row 3.
            host::testing::typeText(search, QStringLiteral("remessa"));
            host::testing::pressKey(search, Qt::Key_Down);
            host::testing::pressKey(search, Qt::Key_Return);
        });
        QCOMPARE(host::runRowChooser(QStringLiteral("Filial"), model.get(), 0, nullptr), 3);
    }

    void doubleClickChooses()
    {
        auto model = operationTypes();
        onNextModal([&](QDialog *dialog) {
            auto *view = child<QTableView>(dialog, "grdLista");
            // Nothing else closes the dialog here, so the double click must both choose and
            // accept.
            doubleClickAsAMouse(view->viewport(), rowCenter(view, 1));
        });
        QCOMPARE(host::runRowChooser(QStringLiteral("Filial"), model.get(), 0, nullptr), 1);
    }

    void escapeCancels()
    {
        auto model = operationTypes();
        onNextModal([&](QDialog *dialog) {
            host::testing::pressKey(child<QLineEdit>(dialog, "edtPesquisa"), Qt::Key_Escape);
        });
        QCOMPARE(host::runRowChooser(QStringLiteral("Filial"), model.get(), 0, nullptr), -1);
    }

    void emptyModelOpensNothing()
    {
        QStandardItemModel empty(0, 2);
        // No action is registered, so a dialog opened by mistake would have nobody to close it.
        QCOMPARE(host::runRowChooser(QStringLiteral("Filial"), &empty, 0, nullptr), -1);
        QCOMPARE(host::testing::pendingModalActions(), 0);
    }

    void multiChooserChecksAndConfirms()
    {
        auto model = operationTypes();
        // 99 is no row of the model; its absence at the end shows that the list is replaced and
        // not added to.
        QList<int> chosen{99};
        // Values are carried out of the action and compared after the dialog has closed. -1 is
        // neither a check state nor a row count, so an action that did not run would show.
        int preselected = -1;
        int rowsFound = -1;
        onNextModal([&](QDialog *dialog) {
            auto *view = child<QTableView>(dialog, "grdLista");
            auto *search = child<QLineEdit>(dialog, "edtPesquisa");
            preselected = view->model()->index(1, 0).data(Qt::CheckStateRole).toInt();
            // Uncheck the preselected 05 with Space in the list, check 12 by a
            // double click, then 01 after a search.
            host::testing::click(view->viewport(), rowCenter(view, 1));
            host::testing::pressKey(view, Qt::Key_Space);
            doubleClickAsAMouse(view->viewport(), rowCenter(view, 3));
            // The search narrows the list to the row of 01, so the Space below checks that row.
            host::testing::typeText(search, QStringLiteral("transf"));
            rowsFound = view->model()->rowCount();
            host::testing::pressKey(view, Qt::Key_Space);
            child<QPushButton>(dialog, "btnOk")->click();
        });
        QVERIFY(host::runMultiChooser(QStringLiteral("Tipo de Operação"), model.get(), 0, {1},
                                      &chosen, nullptr));
        QCOMPARE(preselected, int(Qt::Checked));
        QCOMPARE(rowsFound, 1);
        // Row 1 was unchecked, and row 3 keeps its check although the search hid it when OK was
        // pressed. The rows come in model order, not in the order of checking, which was 3 and
        // then 0.
        QCOMPARE(chosen, (QList<int>{0, 3}));
    }

    void multiChooserCheckAllActsOnTheSearchedRows()
    {
        auto model = operationTypes();
        QList<int> chosen;
        onNextModal([&](QDialog *dialog) {
            host::testing::typeText(child<QLineEdit>(dialog, "edtPesquisa"), QStringLiteral("remessa"));
            // With the search active only rows 1 and 3 are on show, and only they may be checked.
            // Enter in the search line then confirms as OK does.
            child<QPushButton>(dialog, "btnMarcarTodos")->click();
            host::testing::pressKey(child<QLineEdit>(dialog, "edtPesquisa"), Qt::Key_Return);
        });
        QVERIFY(host::runMultiChooser(QStringLiteral("x"), model.get(), 0, {}, &chosen, nullptr));
        QCOMPARE(chosen, (QList<int>{1, 3}));
    }

    void multiChooserCancelLeavesTheResult()
    {
        auto model = operationTypes();
        // A value the chooser would not give by itself, so that any writing to the list on Cancel
        // is seen, even after all rows were checked.
        QList<int> chosen{7};
        onNextModal([&](QDialog *dialog) {
            child<QPushButton>(dialog, "btnMarcarTodos")->click();
            child<QPushButton>(dialog, "btnCancelar")->click();
        });
        QVERIFY(!host::runMultiChooser(QStringLiteral("x"), model.get(), 0, {}, &chosen, nullptr));
        QCOMPARE(chosen, QList<int>{7});
    }
};

QTEST_MAIN(TestChoosers)
#include "tst_choosers.moc"
