// The transit window against the real application server: the rows and
// totals of getTransito for the clerk's branches, sorting by any column,
// the pair and age filters with the total line following them, and
// "Abrir recebimento" taking a row's pair and exit date to the receipt
// window's filter dialog and on to its invoice list.

#include "world.h"

#include "host/commandbutton.h"
#include "host/maskedit.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "protocol/server.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>

using e2e::World;
using e2e::checkNoModalLeft;
using e2e::child;
using e2e::startWorld;

namespace {

// Column numbers of the grid's model, so the order has to match it. The packet rows built in
// keepsTheListOnAnOddAnswer_data run in the same order, with 5 for Exit up to 8 for Items.
enum Column { Sending, Receiving, Entry, Number, Series, Exit, Age, Value, Items };
// Under this role the model gives the plain number behind a cell: whole cents for Value, days for
// Age. The display role gives the formatted text, such as "R$ 123,45".
constexpr int SortRole = Qt::UserRole + 1;

// The invoice the test adds to the data set: sent yesterday, no items.
const QString recentEntry = QStringLiteral("1005");

} // namespace

// One world serves all the tests, and the window keeps its filters and selection from one opening
// to the next. Each test therefore counts on finding the same eight invoices and no filter set,
// and one that changes either has to put it back.
class TransitWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void listsWhatTheServerGives();
    void sortsByAnyColumn_data();
    void sortsByAnyColumn();
    void filtersAndTotals_data();
    void filtersAndTotals();
    void opensTheReceiptOnARow();
    void refusesAChoiceItCannotOpen_data();
    void refusesAChoiceItCannotOpen();
    void keepsTheListOnAnOddAnswer_data();
    void keepsTheListOnAnOddAnswer();
    void listsMoreThanAnArrayHolds();
    void cleanupTestCase() { m_world.reset(); }

private:
    QWidget *openWindow();
    void choose(QComboBox *box, const QString &data);
    std::unique_ptr<World> m_world;
};

void TransitWindowTest::initTestCase()
{
    startWorld(m_world);
    if (!m_world)
        return;
    // The value is stored in cents, so 12345 shows as R$ 123,45. The dates are counted from today
    // to keep this invoice in the "0-2" age band whenever the test runs; with no item rows of its
    // own, it lists 0 items.
    QVERIFY(m_world->exec(QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC,"
                                         " CDSERIE, VRNOTAFISC, CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER,"
                                         " CDEMPRESA, IDRECEBIDA) VALUES ('0001', ?, ?, 'NF1005', '1', 12345,"
                                         " '0002', '0001', ?, '51', '01', 'N')"),
                          {recentEntry, QDate::currentDate().addDays(-1), QDate::currentDate().addDays(-1)}));
}

void TransitWindowTest::cleanup()
{
    checkNoModalLeft();
}

// Triggers the action on every call, so a second call fetches again. Gives null when the action or
// the window is not found, which callers check with QVERIFY.
QWidget *TransitWindowTest::openWindow()
{
    // What the frame's "Em trânsito" runs once the module is entered.
    auto *command = m_world->find<QAction>("actTransito");
    if (!command)
        return nullptr;
    command->trigger();
    host::testing::settle();
    return m_world->module().area.findChild<QWidget *>(QStringLiteral("frmTransito"));
}

// Picks an entry by its item data rather than its text or position. The check comes first because
// findData gives -1 for an unknown value, and setCurrentIndex(-1) would just leave the box with
// nothing chosen.
void TransitWindowTest::choose(QComboBox *box, const QString &data)
{
    const int index = box->findData(data);
    QVERIFY2(index >= 0, qPrintable(data));
    box->setCurrentIndex(index);
}

void TransitWindowTest::listsWhatTheServerGives()
{
    // Forgets the calls made so far, so that a getTransito found below comes from this opening.
    m_world->clearCalls();
    QWidget *window = openWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QStringList methods;
    for (const e2e::Call &call : m_world->calls())
        methods << call.method;
    QVERIFY(methods.contains(QStringLiteral("getTransito")));

    auto *grid = child<QTableView>(window, "grdTransito");
    QVERIFY(grid);
    const QAbstractItemModel *rows = grid->model();
    // Everything sent to or by 0002 and not received; 0001 to 0003 is not
    // the clerk's.
    QCOMPARE(rows->rowCount(), 8);
    QStringList entries;
    // Summed as whole cents, so the comparison with 112345 is exact. The label has to show the
    // same sum as R$ 1.123,45.
    qint64 cents = 0;
    for (int row = 0; row < rows->rowCount(); ++row) {
        entries << rows->index(row, Entry).data().toString();
        QCOMPARE(rows->index(row, Receiving).data().toString(), QStringLiteral("0002"));
        cents += rows->index(row, Value).data(SortRole).toLongLong();
    }
    // Sorted so that the check does not depend on the order of the rows. The comparison goes by
    // character code: "10'3" comes before "1001" because the apostrophe sorts below the digit 0.
    entries.sort();
    QCOMPARE(entries, (QStringList{"10'3", "1001", "1002", "1004", "1005", "7'7", "7'8", "7'9"}));
    QCOMPARE(cents, qint64(112345));
    QCOMPARE(child<QLabel>(window, "lblTotal")->text(),
             QStringLiteral("Total: 8 nota(s), R$ 1.123,45, 10 item(ns)"));

    // One row as the clerk reads it.
    int recent = -1;
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->index(row, Entry).data().toString() == recentEntry)
            recent = row;
    }
    QVERIFY(recent >= 0);
    QCOMPARE(rows->index(recent, Sending).data().toString(), QStringLiteral("0001"));
    QCOMPARE(rows->index(recent, Exit).data().toString(),
             QDate::currentDate().addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));
    QCOMPARE(rows->index(recent, Value).data().toString(), QStringLiteral("R$ 123,45"));
    QCOMPARE(rows->index(recent, Items).data().toString(), QStringLiteral("0"));
    const int age = rows->index(recent, Age).data(SortRole).toInt();
    // The invoice left yesterday, so the age should be 1. Accepting 0 and 2 leaves room for a date
    // that differs by a day between the server's count and this test's.
    QVERIFY2(age >= 0 && age <= 2, qPrintable(QString::number(age)));
}

void TransitWindowTest::sortsByAnyColumn_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("value up") << int(Value) << int(Qt::AscendingOrder) << "7'9" << "10'3";
    QTest::newRow("value down") << int(Value) << int(Qt::DescendingOrder) << "10'3" << "7'9";
    // This row and the next expect the same ends: the earliest exit date is also the greatest age,
    // so exit ascending and age descending both run from 1001 to the invoice of yesterday.
    QTest::newRow("exit up") << int(Exit) << int(Qt::AscendingOrder) << "1001" << recentEntry;
    QTest::newRow("age down") << int(Age) << int(Qt::DescendingOrder) << "1001" << recentEntry;
    QTest::newRow("items down") << int(Items) << int(Qt::DescendingOrder) << "10'3" << "";
    QTest::newRow("sending down") << int(Sending) << int(Qt::DescendingOrder) << "7'7" << "1005";
}

void TransitWindowTest::sortsByAnyColumn()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QWidget *window = openWindow();
    QVERIFY(window);
    auto *grid = child<QTableView>(window, "grdTransito");
    // As a click on the column's title does.
    grid->horizontalHeader()->setSortIndicator(column, Qt::SortOrder(order));
    const QAbstractItemModel *rows = grid->model();
    QCOMPARE(rows->rowCount(), 8);
    // Three invoices come from 01'2 and five from 0001. Descending puts 01'2 on top, since its
    // second character is the greater, and leaves 0001 in row 7, the last of the eight.
    if (column == Sending) {
        // Ties keep no order of their own: only the pair's side is checked.
        QCOMPARE(rows->index(0, Sending).data().toString(), QStringLiteral("01'2"));
        QCOMPARE(rows->index(7, Sending).data().toString(), QStringLiteral("0001"));
        return;
    }
    QCOMPARE(rows->index(0, Entry).data().toString(), first);
    if (!last.isEmpty()) // else tied at that end
        QCOMPARE(rows->index(7, Entry).data().toString(), last);
}

// The totals add up across the rows: 823,45 and 300,00 for the two pairs make 1.123,45, and their
// 7 and 3 items make 10. Only invoice 1005 is younger than 31 days, so "recent" holds its 123,45
// alone, and adding the "31+" band to the first pair takes it from 823,45 to 700,00.
void TransitWindowTest::filtersAndTotals_data()
{
    QTest::addColumn<QString>("pair");
    QTest::addColumn<QString>("band");
    QTest::addColumn<QString>("total");
    QTest::newRow("all") << "" << "" << "Total: 8 nota(s), R$ 1.123,45, 10 item(ns)";
    QTest::newRow("one pair") << "0001 > 0002" << "" << "Total: 5 nota(s), R$ 823,45, 7 item(ns)";
    QTest::newRow("other pair") << "01'2 > 0002" << "" << "Total: 3 nota(s), R$ 300,00, 3 item(ns)";
    QTest::newRow("recent") << "" << "0-2" << "Total: 1 nota(s), R$ 123,45, 0 item(ns)";
    QTest::newRow("old") << "" << "31+" << "Total: 7 nota(s), R$ 1.000,00, 10 item(ns)";
    QTest::newRow("pair and band") << "0001 > 0002" << "31+" << "Total: 4 nota(s), R$ 700,00, 7 item(ns)";
    // No invoice is between 3 and 7 days old. The total line then shows zeros instead of going
    // blank.
    QTest::newRow("empty band") << "" << "3-7" << "Total: 0 nota(s), R$ 0,00, 0 item(ns)";
}

void TransitWindowTest::filtersAndTotals()
{
    QFETCH(QString, pair);
    QFETCH(QString, band);
    QFETCH(QString, total);
    QWidget *window = openWindow();
    QVERIFY(window);
    auto *pairs = child<QComboBox>(window, "cbxPar");
    auto *bands = child<QComboBox>(window, "cbxFaixa");
    QVERIFY(pairs && bands);
    QCOMPARE(pairs->count(), 3); // "(todos)" and the two pairs
    choose(pairs, pair);
    choose(bands, band);
    QCOMPARE(child<QLabel>(window, "lblTotal")->text(), total);
    const QAbstractItemModel *rows = child<QTableView>(window, "grdTransito")->model();
    // The grid's model is the filtered one, so this visits only the rows that passed. For the
    // empty band it does not run at all, and the total line is the whole check.
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QString shownPair = rows->index(row, Sending).data().toString() + QStringLiteral(" > ")
                                  + rows->index(row, Receiving).data().toString();
        if (!pair.isEmpty())
            QCOMPARE(shownPair, pair);
    }
    // A new fetch keeps the filters.
    QVERIFY(openWindow());
    // The label and the boxes are reached through pointers taken before the second opening, so the
    // test counts on the action reusing the same window.
    QCOMPARE(child<QLabel>(window, "lblTotal")->text(), total);
    // Both filters go back because they would otherwise carry over into the next data row and the
    // tests after it.
    choose(pairs, QString());
    choose(bands, QString());
}

void TransitWindowTest::opensTheReceiptOnARow()
{
    QWidget *window = openWindow();
    QVERIFY(window);
    auto *grid = child<QTableView>(window, "grdTransito");
    const QAbstractItemModel *rows = grid->model();
    int chosen = -1;
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->index(row, Entry).data().toString() == QStringLiteral("1002"))
            chosen = row;
    }
    QVERIFY(chosen >= 0);
    // ClearAndSelect drops any selection left by an earlier test, and Rows widens the one index to
    // its whole row, so the button has exactly one invoice to go by.
    grid->selectionModel()->select(rows->index(chosen, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    QString entryFrom;
    QString entryTo;
    QString issueFrom;
    bool confirmed = false;
    // The handler has to be in place before the click that brings up the dialog. It only copies
    // what the dialog shows, and the checks wait until afterwards: a QCOMPARE failing in here
    // would leave the lambda, not the test.
    host::testing::onNextModal([&](QDialog *dialog) {
        entryFrom = child<QLineEdit>(dialog, "depDtEntrIni")->text();
        entryTo = child<QLineEdit>(dialog, "depDtEntrFin")->text();
        issueFrom = child<QLineEdit>(dialog, "depDtEmisIni")->text();
        host::testing::click(child<QWidget>(dialog, "rdbTodos"));
        auto *filter = qobject_cast<host::FilterDialogBase *>(dialog);
        host::testing::click(filter->sbtConfirma);
        confirmed = !dialog->isVisible();
        // A dialog still visible after the confirm button has not accepted its fields. It is
        // closed here so that it does not hold up the test, and the false flag fails the check
        // below.
        if (!confirmed)
            filter->Close();
    });
    host::testing::click(child<QPushButton>(window, "btnAbrirRecebimento"));
    host::testing::settle();
    // Compares every message recorded so far, not just the new ones as the later tests do. The
    // tests that provoke messages are therefore declared after this one, as Qt Test runs the slots
    // in order of declaration.
    QCOMPARE(m_world->presenter().texts(), QStringList());
    QCOMPARE(entryFrom, QStringLiteral("08/01/2025"));
    QCOMPARE(entryTo, QStringLiteral("08/01/2025"));
    // Strips the separators and blanks of the date mask; nothing left means that no issue date was
    // filled in. The string is changed in place, so a failure prints only the characters that
    // should not be there.
    QVERIFY2(issueFrom.remove(QRegularExpression(QStringLiteral("[/ _]"))).isEmpty(), qPrintable(issueFrom));
    QVERIFY(confirmed);

    QCOMPARE(m_world->find<host::MaskEdit>("medFilialSaida")->Text(), QStringLiteral("0001"));
    QCOMPARE(m_world->find<host::MaskEdit>("medFilialDestino")->Text(), QStringLiteral("0002"));
    auto *invoices = m_world->find<records::RecordSet>("cdsNotas");
    QVERIFY(invoices);
    // The filter runs from 08/01/2025 to the same day, which leaves only the chosen invoice of
    // this pair.
    QCOMPARE(invoices->recordCount(), 1);
    QCOMPARE(invoices->fieldByName(records::fields::NRLANCTONF).asString(), QStringLiteral("1002"));
}

void TransitWindowTest::refusesAChoiceItCannotOpen_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("message");
    QTest::newRow("none") << QStringList() << "Escolha na lista a nota a receber.";
    // 1001 was sent by 0001 and 7'7 by 01'2, so although both go to 0002 they belong to different
    // pairs.
    QTest::newRow("two pairs") << QStringList{"1001", "7'7"} << "Escolha notas de um só par de filiais.";
}

void TransitWindowTest::refusesAChoiceItCannotOpen()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QWidget *window = openWindow();
    QVERIFY(window);
    auto *grid = child<QTableView>(window, "grdTransito");
    const QAbstractItemModel *rows = grid->model();
    // The row chosen by an earlier test may still be selected in the reused window. Clearing the
    // current index as well leaves the "none" case without any row to fall back on.
    grid->selectionModel()->clear();
    grid->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (entries.contains(rows->index(row, Entry).data().toString()))
            grid->selectionModel()->select(rows->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    const QString before = m_world->find<host::MaskEdit>("medFilialSaida")->Text();
    // The recorded messages pile up from test to test. Their number now marks where the new ones
    // begin.
    const int shown = int(m_world->presenter().messages.size());
    host::testing::click(child<QPushButton>(window, "btnAbrirRecebimento"));
    host::testing::settle();
    QCOMPARE(m_world->presenter().texts().mid(shown), QStringList{message});
    // Nothing reached the receipt window.
    QCOMPARE(m_world->find<host::MaskEdit>("medFilialSaida")->Text(), before);
}

void TransitWindowTest::keepsTheListOnAnOddAnswer_data()
{
    QTest::addColumn<int>("element");
    QTest::addColumn<QVariant>("value");
    // A packet of the invoices' layout, one row of it changed.
    auto invoices = [](int field, const QVariant &cell) {
        records::Packet packet;
        packet.fields = records::layouts::cdsTransito().fields;
        QVariantList row{QStringLiteral("0001"),
                         QStringLiteral("0002"),
                         QStringLiteral("1001"),
                         QStringLiteral("000001001"),
                         QStringLiteral("1"),
                         45000.0,
                         3.0,
                         10.5,
                         2.0};
        // The other cells stay well formed, so a refusal points to the one replaced here.
        row[field] = cell;
        packet.rows.append(row);
        return QVariant(records::encodePacket(packet));
    };
    QTest::newRow("rows not a packet") << 1 << QVariant(QStringLiteral("x"));
    QTest::newRow("rows as plain arrays")
        << 1 << QVariant(QVariantList{QVariantList{QStringLiteral("0001"), QStringLiteral("0002")}});
    QTest::newRow("bytes that are no packet") << 1 << QVariant(QByteArray("\xa1\x01\x02", 3));
    // This packet is well formed and has no rows, so only its field list can give it away.
    QTest::newRow("a packet of another layout")
        << 1 << QVariant(records::encodePacket({records::layouts::cdsDivergencias().fields, {}}));
    QTest::newRow("an invoice without its exit date") << 1 << invoices(5, QVariant());
    QTest::newRow("an invoice without its value") << 1 << invoices(7, QVariant());
    QTest::newRow("an age that is no count") << 1 << invoices(6, -1.0);
    QTest::newRow("items that are no count") << 1 << invoices(8, 2.5);
    // A finite double, but far beyond what a 64-bit count of cents can hold (about 9.2e18).
    QTest::newRow("a value out of range") << 1 << invoices(7, 1e300);
}

void TransitWindowTest::keepsTheListOnAnOddAnswer()
{
    QFETCH(int, element);
    QFETCH(QVariant, value);
    QWidget *window = openWindow();
    QVERIFY(window);
    const QString total = child<QLabel>(window, "lblTotal")->text();
    m_world->setReplyEdit(QStringLiteral("getTransito"), [element, value](protocol::Reply &reply, QVariantList &) {
        QVariantList answer = reply.answer.toList();
        // Only the chosen element of the real answer is replaced; the rest goes through as the
        // server sent it.
        answer[element] = value;
        reply.answer = answer;
    });
    const int shown = int(m_world->presenter().messages.size());
    host::testing::click(child<QPushButton>(window, "btnAtualizar"));
    host::testing::settle();
    // The edit is taken off before any check, since a failing check returns at once and would
    // leave the odd answer in place for later fetches.
    m_world->setReplyEdit(QStringLiteral("getTransito"), {});
    const QStringList texts = m_world->presenter().texts().mid(shown);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QStringLiteral("getTransito")), qPrintable(texts.first()));
    // A refused answer must change nothing: the rows and the total line stay as the last good
    // fetch left them.
    QCOMPARE(child<QTableView>(window, "grdTransito")->model()->rowCount(), 8);
    QCOMPARE(child<QLabel>(window, "lblTotal")->text(), total);
}

void TransitWindowTest::listsMoreThanAnArrayHolds()
{
    // Far more invoices than the wire lets one array (1,024 items) or one
    // message (16,384 items) hold, each of 1.00.
    const int many = 2000;
    // 2000 invoices of nine values each make 18,000 values, past both limits if sent as plain
    // arrays. The "M" prefix tells them from the data set's own entries, which start with a digit,
    // for the count and the deletion below.
    QVERIFY(m_world->exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                       " INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC, CDSERIE,"
                       " VRNOTAFISC, CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER, CDEMPRESA, IDRECEBIDA)"
                       " SELECT '0001', 'M' || i, ?, 'NFM' || i, '1', 100, '0002', '0001', ?, '51',"
                       " '01', 'N' FROM n"),
        {many, QDate::currentDate().addDays(-40), QDate::currentDate().addDays(-40)}));
    QWidget *window = openWindow();
    QVERIFY(window);
    const int shown = int(m_world->presenter().messages.size());
    host::testing::click(child<QPushButton>(window, "btnAtualizar"));
    host::testing::settle();
    const QStringList texts = m_world->presenter().texts().mid(shown);
    // Deleted before the first check on the result, so that a failure does not leave them in the
    // database. The grid keeps the rows it has already fetched until the next refresh.
    QVERIFY(m_world->exec(QStringLiteral("DELETE FROM NOTATRANSF WHERE NRLANCTONF LIKE 'M%'")));
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(u'\n')));
    const QAbstractItemModel *rows = child<QTableView>(window, "grdTransito")->model();
    QCOMPARE(rows->rowCount(), 8 + many);
    // An age of 40 days falls in this band, but so do seven invoices of the data set. That is why
    // the loop counts by prefix instead of trusting the row count.
    choose(child<QComboBox>(window, "cbxFaixa"), QStringLiteral("31+"));
    int ours = 0;
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (!rows->index(row, Entry).data().toString().startsWith(u'M'))
            continue;
        ++ours;
        QCOMPARE(rows->index(row, Value).data(SortRole).toLongLong(), 100);
        QCOMPARE(rows->index(row, Age).data(SortRole).toInt(), 40);
    }
    QCOMPARE(ours, many);
    choose(child<QComboBox>(window, "cbxFaixa"), QString());
    host::testing::click(child<QPushButton>(window, "btnAtualizar"));
    host::testing::settle();
    // Back to eight only once the filter is off and the list fetched again, which shows that the
    // refresh replaces the old rows instead of adding to them.
    QCOMPARE(rows->rowCount(), 8);
}

// Creates the QApplication that the widgets need, then runs the tests. The moc include has to
// follow because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TransitWindowTest)
#include "tst_transitwindow.moc"
