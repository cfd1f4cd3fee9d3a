// Counting what arrived, as the clerk does it in the receipt window against
// the real application server on loopback: lines recorded, changed and
// removed by F8 and the dialog (and the item grid's context menu), refused
// in the dialog when they break a rule, shown in the mark column and the
// status line; the counted confirmation, what reached the server and the
// database, the pictures and the explanation afterwards; the plain receipt
// when no marked invoice has a line; an older server's refusal.

#include "world.h"

#include "host/childwindowbase.h"
#include "host/commandbutton.h"
#include "host/colors.h"
#include "host/datagrid.h"
#include "host/testing/gridactions.h"
#include "host/testing/useractions.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace host::testing;
using e2e::child;
using e2e::World;
using Kind = host::Presenter::Kind;
namespace fields = records::fields;

namespace {

// The sending branch. mark() and explanation() pass it with each question to the window, so these
// helpers name an invoice by its entry number alone.
const QString branch = QStringLiteral("0001");
const QString success = QStringLiteral("Notas geradas com sucesso!");
// Compared whole with the window's outcome text, so a change of wording in the client must be
// repeated here; the same goes for the older server's refusal below.
const QString markFirst = QStringLiteral("Marque a nota (Espaço) para registrar divergências nos itens dela");
const QString olderServer =
    QStringLiteral("O servidor de aplicação não conhece o recebimento com divergências: nada foi gerado, e as "
                   "divergências registradas continuam na tela. O servidor precisa ser atualizado para receber "
                   "com divergências; avise o suporte.");

// July 2025 from 0001 to 0002: 6001 with P1 x 10 at 10,00 and P2 x 4 at
// 2,50; 6002 with P1 x 5 at 10,00; 6003 with P2 x 3 at 10,00. Quantities in
// thousandths, prices in hundredths.
struct Item
{
    const char *product;
    qint64 quantity, price;
};
// An invoice as initTestCase() writes it: `exit` serves as both its exit and its issue date, and
// the place of an item in the list gives its sequence number.
struct Invoice
{
    const char *entry;
    QDate exit;
    QList<Item> items;
};
// The tests rely on these numbers: P1 leaves with 15,000 in all and P2 with 7,000, and 6001 is the
// one invoice with two items. Changing a quantity or a price also changes the expected stock,
// values and refusal texts further down.
const QList<Invoice> shipment = {
    {"6001", {2025, 7, 2}, {{"P1", 10000, 1000}, {"P2", 4000, 250}}},
    {"6002", {2025, 7, 3}, {{"P1", 5000, 1000}}},
    {"6003", {2025, 7, 4}, {{"P2", 3000, 1000}}},
};
// 100,000 of each product, far above the 15,000 and 7,000 being sent, so a receipt never fails for
// want of stock in transit.
constexpr qint64 transitStock = 100000; // of P1 and of P2, before any receipt

// Grabs the viewport and not the whole grid, because visualRect() answers in viewport coordinates;
// the cell areas can then be used on the picture as they are, with no offset for headers or frame.
QImage pictureOf(host::DataGrid *grid)
{
    return grid->viewport()->grab().toImage();
}

// Whether at least one pixel of the area has that colour. The area is first cut to the picture;
// one that lies outside it leaves nothing to scan and gives false.
bool hasColour(const QImage &image, const QRect &area, const QColor &colour)
{
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // Both sides go through rgb(), which gives an opaque value, so the alpha channel of
            // the grabbed picture plays no part in the comparison.
            if (QColor(image.pixel(x, y)).rgb() == colour.rgb())
                return true;
        }
    }
    return false;
}

// Every pixel of the area in that colour.
bool onlyColour(const QImage &image, const QRect &area, const QColor &colour)
{
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (QColor(image.pixel(x, y)).rgb() != colour.rgb())
                return false;
        }
    }
    // An empty area has no pixel to object to and would pass for the wrong reason; a cell scrolled
    // out of sight must count as a failure.
    return !inside.isEmpty();
}

} // namespace

// Each test acts through the keyboard and mouse on one window that lives for the whole run. The
// invoices are written once in initTestCase(); init() puts the database back and fetches again, so
// a test starts with nothing marked as received and no line pending. Expected results are read
// from three sides: the window's texts and marks, the calls recorded on the way to the server, and
// the tables themselves.
class CountingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void recordChangeAndRemoveByKeyboard();
    void onlyItemsOfAMarkedInvoice();
    void contextMenuOpensTheDialog();
    void countedConfirmation();
    void withoutLinesTheReceiptIsPlain();
    void olderServerKeepsTheLines();
    void aNewFetchForgetsTheLines();
    void helpNamesTheKeyAndTheMarks();

private:
    host::DataGrid *grid(const char *name) const { return m_world->find<host::DataGrid>(name); }
    records::RecordSet *set(const char *name) const { return m_world->find<records::RecordSet>(name); }
    // An unchecked cast: it holds as long as the world's window is a ChildWindowBase, whose
    // statusText() and outcomeText() the tests read.
    host::ChildWindowBase *window() const { return static_cast<host::ChildWindowBase *>(m_world->window()); }
    bool fetch();
    int rowOf(const QString &entry) const;
    // A click on the invoice's marker cell: marks or unmarks it.
    void toggle(const QString &entry);
    // The invoice made current, then the item of that row of the item grid.
    void selectItem(const QString &entry, int itemRow);
    // F8 in the item grid with `action` waiting for the dialog; whether a
    // dialog came.
    bool countWith(const std::function<void(QDialog *)> &action);
    // F8, the reason chosen by its letter, the quantity (and a note) typed,
    // Enter. The refusal the dialog shows, empty when it took the line and
    // closed; a refused dialog is closed by Esc.
    QString count(Qt::Key reasonLetter, const QString &quantity, const QString &note = QString());
    QString mark(const QString &entry, const QString &sequence) const;
    QString explanation(const QString &entry, const QString &sequence) const;
    QList<e2e::Call> calls(const QString &method) const;
    qint64 held(const QString &branch, const QString &warehouse, const QString &location, const QString &product);

    std::unique_ptr<World> m_world;
};

// Runs once, before the first test. The shipment written here stays for the whole run, so init()
// has to undo only what a receipt changes.
void CountingTest::initTestCase()
{
    // The clerk's notation, as the client's settings give it.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    e2e::startWorld(m_world);
    // Carried through both loops: after the first insert that fails, `ok &&` skips the rest, and
    // the single check at the end reports it.
    bool ok = true;
    for (const Invoice &n : shipment) {
        // Thousandths times hundredths, divided by 1000, leaves hundredths. For 6001: 10000 * 1000
        // / 1000 = 10000 and 4000 * 250 / 1000 = 1000, a total of 11000, that is 110,00.
        qint64 total = 0;
        for (const Item &i : n.items)
            total += i.quantity * i.price / 1000;
        ok = ok
             && m_world->exec(
                 QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC,"
                                " CDSERIE, VRNOTAFISC, CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER,"
                                " CDEMPRESA, IDRECEBIDA) VALUES ('0001', ?, ?, ?, '1', ?, '0002',"
                                " '0001', ?, '51', '01', 'N')"),
                 {QString::fromLatin1(n.entry), n.exit, QStringLiteral("NF%1").arg(n.entry), total, n.exit});
        // Sequences count from 1 and are padded to four digits, so s = 0 is stored as "0001", the
        // form in which mark() and explanation() ask for an item.
        for (int s = 0; s < n.items.size(); ++s) {
            const Item &i = n.items.at(s);
            ok = ok
                 && m_world->exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD,"
                                                 " CDPRODUTO, QTITEMPROD, VRUNITITEM, VRTOTAITEM, VRDESCITEM,"
                                                 " CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                                 " VALUES ('0001', ?, ?, ?, ?, ?, ?, 0, 'AL01', 'L01', 'LT1', '0001')"),
                                  {QString::fromLatin1(n.entry),
                                   QStringLiteral("%1").arg(s + 1, 4, 10, QLatin1Char('0')),
                                   QString::fromLatin1(i.product), i.quantity, i.price, i.quantity * i.price / 1000});
        }
    }
    QVERIFY(ok);
}

void CountingTest::cleanupTestCase()
{
    m_world.reset();
}

// Puts the database back to the moment before any receipt: the tables a receipt fills are emptied,
// the invoices are unreceived again and the transit stock is full. The fetch comes after that,
// since the window must load the restored rows, and it also drops the lines a previous test left
// pending.
void CountingTest::init()
{
    for (const char *sql :
         {"DELETE FROM DIVERGENCIA", "DELETE FROM MOVESTOQUE", "DELETE FROM ITEMENTRADA", "DELETE FROM ENTRADA",
          "DELETE FROM ESTOQUE", "DELETE FROM SERIEENTRADA", "UPDATE NOTATRANSF SET IDRECEBIDA = 'N'",
          "INSERT INTO SERIEENTRADA (CDFILIAL, CDSERIE) VALUES ('0002', '1')"})
        QVERIFY2(m_world->exec(QString::fromLatin1(sql)), sql);
    // The goods in transit lie in the sending branch, in warehouse TRANSF, at a location named
    // after the receiving branch. held() looks them up under the same three keys.
    for (const char *product : {"P1", "P2"}) {
        QVERIFY(m_world->exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO,"
                                             " NRLOTEESTQ, NRSUBLOTE, QTESTOQUE)"
                                             " VALUES ('0001', 'TRANSF', '0002', ?, 'LT1', '0001', ?)"),
                              {QString::fromLatin1(product), transitStock}));
    }
    QVERIFY(fetch());
    QCOMPARE(set("cdsNotas")->recordCount(), int(shipment.size()));
    // Cleared last, after the fetch, so that a test which expects exactly one message or one call
    // sees just its own.
    m_world->presenter().clear();
    m_world->clearCalls();
}

// Runs after a failed test too. A failed check leaves olderServerKeepsTheLines() before it
// restores the method, and without this line the tests after it would meet a server that still
// refuses.
void CountingTest::cleanup()
{
    m_world->setMethodUnknown(QStringLiteral("GeraEntradaConferida"), false);
    e2e::checkNoModalLeft();
}

// Fetches the whole of July, which covers the three exit dates, 2 to 4 July. It returns the
// outcome rather than checking it, so that a failure stops the calling test and not merely this
// helper.
bool CountingTest::fetch()
{
    QString error;
    const bool ok = m_world->fetch(branch, QStringLiteral("0002"), QDate(2025, 7, 1), QDate(2025, 7, 31), &error);
    if (!ok)
        qWarning("%s", qPrintable(error));
    return ok;
}

// The row in the record set, which the callers also use as the row in dbgNotas; this holds while
// the grid shows the invoices in the set's own order. An entry that is not loaded gives -1.
int CountingTest::rowOf(const QString &entry) const
{
    records::RecordSet *notas = set("cdsNotas");
    const int column = notas->fieldIndex(fields::NRLANCTONF);
    for (int row = 0; row < notas->recordCount(); ++row) {
        if (notas->value(row, column).toString() == entry)
            return row;
    }
    return -1;
}

// A failed check in a helper records the failure and returns from the helper only; the calling
// test runs on, so the first failure reported is the one to read.
void CountingTest::toggle(const QString &entry)
{
    QVERIFY(clickCell(grid("dbgNotas"), rowOf(entry), fields::IDMARCADO));
}

// The order matters: the item grid shows the items of the current invoice, so the invoice is
// clicked first. The click falls on its number and not on the marker cell, which would toggle the
// mark.
void CountingTest::selectItem(const QString &entry, int itemRow)
{
    QVERIFY(clickCell(grid("dbgNotas"), rowOf(entry), fields::NRNOTAFISC));
    QVERIFY(clickCell(grid("dbgItens"), itemRow, fields::NMPRODUTO));
}

bool CountingTest::countWith(const std::function<void(QDialog *)> &action)
{
    bool opened = false;
    // The action must be waiting before the key is pressed, because the dialog is modal and
    // pressKey() returns only once it has closed. `opened` can be captured by reference since the
    // action has either run or been cleared when this method returns.
    onNextModal([&opened, action](QDialog *dialog) {
        opened = true;
        QCOMPARE(dialog->objectName(), QStringLiteral("dlgDivergencia"));
        action(dialog);
    });
    pressKey(grid("dbgItens"), Qt::Key_F8);
    // An action left waiting would catch the next dialog of the test, and write to an `opened`
    // that no longer exists.
    if (!opened)
        clearModalActions();
    return opened;
}

QString CountingTest::count(Qt::Key reasonLetter, const QString &quantity, const QString &note)
{
    // Stays as it is when no dialog comes, so a missing dialog is not mistaken for an accepted
    // line, which gives an empty string.
    QString refusal = QStringLiteral("(no dialog)");
    countWith([&](QDialog *dialog) {
        auto *reason = child<QComboBox>(dialog, "cbxMotivo");
        focusByUser(reason);
        // The reason comes before the quantity: choosing one loads the line already recorded for
        // it, which would overwrite a quantity typed earlier.
        pressKey(reason, reasonLetter);
        World::retype(child<QLineEdit>(dialog, "edtQuantidade"), quantity);
        // Without a note the field is left alone, so changing the quantity of a recorded line does
        // not clear the note it has.
        if (!note.isEmpty())
            World::retype(child<QLineEdit>(dialog, "edtObservacao"), note);
        pressKey(child<QLineEdit>(dialog, "edtQuantidade"), Qt::Key_Return);
        // Enter closes the dialog when the line is taken, so one still visible has refused it. The
        // label is read here, before Esc closes the dialog.
        refusal = dialog->isVisible() ? child<QLabel>(dialog, "lblErro")->text() : QString();
        if (dialog->isVisible())
            pressKey(child<QLineEdit>(dialog, "edtQuantidade"), Qt::Key_Escape);
    });
    return refusal;
}

// Asks the window, by the name of its method, for the codes of an item's lines: "F A" for a short
// and a damaged line, empty for an item without any. The call is direct, so the answer is there on
// return.
QString CountingTest::mark(const QString &entry, const QString &sequence) const
{
    QString out;
    QMetaObject::invokeMethod(window(), "countingMarkOf", Qt::DirectConnection, Q_RETURN_ARG(QString, out),
                              Q_ARG(QString, branch), Q_ARG(QString, entry), Q_ARG(QString, sequence));
    return out;
}

QString CountingTest::explanation(const QString &entry, const QString &sequence) const
{
    QString out;
    QMetaObject::invokeMethod(window(), "receivedDiscrepancyText", Qt::DirectConnection, Q_RETURN_ARG(QString, out),
                              Q_ARG(QString, branch), Q_ARG(QString, entry), Q_ARG(QString, sequence));
    return out;
}

// Matches the whole name, so asking for GeraEntrada does not count the calls to
// GeraEntradaConferida. The order of the calls is kept.
QList<e2e::Call> CountingTest::calls(const QString &method) const
{
    QList<e2e::Call> out;
    for (const e2e::Call &call : m_world->calls()) {
        if (call.method == method)
            out << call;
    }
    return out;
}

// The stock of a product in one place, in thousandths, summed over its lots. SUM over no rows is
// NULL, which becomes -1, so a place with no row at all differs from one whose stock is down to
// zero.
qint64 CountingTest::held(const QString &at, const QString &warehouse, const QString &location, const QString &product)
{
    return m_world->count(QStringLiteral("SELECT COALESCE(SUM(QTESTOQUE), -1) FROM ESTOQUE WHERE CDFILIAL = ?"
                                         " AND CDALMOXARIFE = ? AND CDLOCALESTOQ = ? AND CDPRODUTO = ?"),
                          {at, warehouse, location, product});
}

void CountingTest::recordChangeAndRemoveByKeyboard()
{
    toggle(QStringLiteral("6001"));
    selectItem(QStringLiteral("6001"), 0);
    const QString before = window()->statusText();
    // The later checks compare with this text plus a suffix, so it must not mention a discrepancy
    // to begin with.
    QVERIFY2(!before.contains(QStringLiteral("divergência")), qPrintable(before));

    QCOMPARE(count(Qt::Key_F, QStringLiteral("3")), QString());
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0001")), QStringLiteral("F"));
    QCOMPARE(window()->statusText(), before + QStringLiteral(", 1 item com divergência (F8)"));

    // Opened again, on the line recorded, which the clerk changes.
    QVERIFY(countWith([](QDialog *dialog) {
        QCOMPARE(child<QComboBox>(dialog, "cbxMotivo")->currentData().toString(), QStringLiteral("F"));
        auto *quantity = child<QLineEdit>(dialog, "edtQuantidade");
        // Typed as "3" and shown with the three decimals of the notation set in initTestCase().
        QCOMPARE(quantity->text(), QStringLiteral("3,000"));
        QVERIFY(child<QPushButton>(dialog, "btnExcluir")->isEnabled());
        World::retype(quantity, QStringLiteral("2,5"));
        pressKey(quantity, Qt::Key_Return);
        QVERIFY(!dialog->isVisible());
    }));
    // A second reason on the same item adds a line beside the first: 2,5 short and 1 damaged,
    // together 3,5 of the 10 sent.
    QCOMPARE(count(Qt::Key_A, QStringLiteral("1"), QStringLiteral("caixa molhada")), QString());
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0001")), QStringLiteral("F A"));

    // Refused in the dialog, which keeps what was recorded.
    QVERIFY2(count(Qt::Key_S, QStringLiteral("1")).contains(QStringLiteral("uma Sobra exclui")), "over with short");
    // The quantity typed replaces the one recorded for that reason and is not added to it: 9,5
    // short takes the place of 2,5, and with the 1 damaged gives 10,5, over the 10 sent.
    const QString beyond = count(Qt::Key_F, QStringLiteral("9,5"));
    QVERIFY2(beyond.contains(QStringLiteral("Falta e Avaria somam 10,500, mais que os 10,000 enviados")),
             qPrintable(beyond));
    QVERIFY2(count(Qt::Key_F, QStringLiteral("0")).contains(QStringLiteral("maior que zero")), "zero");
    QVERIFY2(count(Qt::Key_F, QStringLiteral("1,2345")).contains(QStringLiteral("3 casas decimais")), "decimals");
    // None of the four refusals touched the two lines recorded before them.
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0001")), QStringLiteral("F A"));

    // The line of a reason shows its note, and goes by "Excluir".
    QVERIFY(countWith([](QDialog *dialog) {
        auto *reason = child<QComboBox>(dialog, "cbxMotivo");
        focusByUser(reason);
        pressKey(reason, Qt::Key_A);
        // Nothing was typed here: choosing the letter alone brought back the quantity and the note
        // of that reason's line.
        QCOMPARE(child<QLineEdit>(dialog, "edtQuantidade")->text(), QStringLiteral("1,000"));
        QCOMPARE(child<QLineEdit>(dialog, "edtObservacao")->text(), QStringLiteral("caixa molhada"));
        click(child<QPushButton>(dialog, "btnExcluir"));
        QVERIFY(!dialog->isVisible());
    }));
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0001")), QStringLiteral("F"));
    // The neighbouring item of the same invoice has no code: lines belong to an item, not to the
    // invoice.
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0002")), QString());

    // Esc changes nothing.
    QVERIFY(countWith([](QDialog *dialog) {
        World::retype(child<QLineEdit>(dialog, "edtQuantidade"), QStringLiteral("7"));
        pressKey(child<QLineEdit>(dialog, "edtQuantidade"), Qt::Key_Escape);
    }));

    // The mark column shows it: the codes drawn in the item's row only.
    host::DataGrid *items = grid("dbgItens");
    const int column = host::ColumnIndexOf(items, QStringLiteral("IDDIVERG"));
    QVERIFY(column > host::ColumnIndexOf(items, fields::STATUS));
    const QImage picture = pictureOf(items);
    const auto cell = [&](int row) {
        // Leaves out the pixels at the cell's edge, as a grid line or frame there would make
        // onlyColour() fail on an empty cell.
        return items->visualRect(items->model()->index(row, column)).adjusted(1, 1, -2, -2);
    };
    // The item without a line must be plain background. The next check then shows that something
    // is drawn in the row of the item with one, without saying what it looks like.
    QVERIFY(onlyColour(picture, cell(1), host::clInfoBk));
    QVERIFY(!onlyColour(picture, cell(0), host::clInfoBk));

    // What the server would get: the one line left, exact.
    QCOMPARE(window()->statusText(), before + QStringLiteral(", 1 item com divergência (F8)"));
    pressKey(items, Qt::Key_F10);
    const QList<e2e::Call> sent = calls(QStringLiteral("GeraEntradaConferida"));
    QCOMPARE(sent.size(), 1);
    records::Packet lines;
    QString error;
    // The lines travel as a packet in the third argument of the call.
    QVERIFY2(records::decodePacket(sent.first().arguments.value(2).toByteArray(), &lines, &error), qPrintable(error));
    // One row: the damaged line went by "Excluir", and the 7 typed before Esc was never recorded.
    QCOMPARE(lines.rows.size(), 1);
    QCOMPARE(lines.rows.first().mid(0, 4),
             (QVariantList{branch, QStringLiteral("6001"), QStringLiteral("0001"), QStringLiteral("F")}));
    // The quantity goes as a plain number, 2.5, not in the thousandths of the database.
    QCOMPARE(lines.rows.first().value(4).toDouble(), 2.5);
    QCOMPARE(lines.rows.first().value(5), QVariant(QString()));
}

void CountingTest::onlyItemsOfAMarkedInvoice()
{
    selectItem(QStringLiteral("6002"), 0);
    // No dialog is expected. The action rejects one that comes all the same, so that a wrong
    // behaviour fails the test instead of leaving it stuck in a modal dialog.
    QVERIFY(!countWith([](QDialog *dialog) { dialog->reject(); }));
    QCOMPARE(window()->outcomeText(), markFirst);
    // The hint belongs in the window's outcome text; no message box interrupts the clerk for it.
    QVERIFY(m_world->presenter().messages.isEmpty());

    toggle(QStringLiteral("6002"));
    selectItem(QStringLiteral("6002"), 0);
    QCOMPARE(count(Qt::Key_S, QStringLiteral("2")), QString());
    const QString counted = window()->statusText();
    QVERIFY2(counted.endsWith(QStringLiteral(", 1 item com divergência (F8)")), qPrintable(counted));

    // Unmarked, the line stays (a space too many loses no count) and is no
    // longer counted as going; marked again, it is.
    toggle(QStringLiteral("6002"));
    QCOMPARE(mark(QStringLiteral("6002"), QStringLiteral("0001")), QStringLiteral("S"));
    QVERIFY2(!window()->statusText().contains(QStringLiteral("divergência")), qPrintable(window()->statusText()));
    selectItem(QStringLiteral("6002"), 0);
    QVERIFY(!countWith([](QDialog *dialog) { dialog->reject(); }));
    toggle(QStringLiteral("6002"));
    // The very same text as before the mark was taken away: the line came back into the count
    // without being typed again.
    QCOMPARE(window()->statusText(), counted);

    // The key is the window's command, named in the grids' tips.
    auto *command = window()->findChild<QAction *>(QStringLiteral("actDivergencia"));
    QVERIFY(command);
    QCOMPARE(command->shortcut(), QKeySequence(Qt::Key_F8));
    QVERIFY(grid("dbgItens")->toolTip().contains(QStringLiteral("F8")));
    QVERIFY(grid("dbgNotas")->toolTip().contains(QStringLiteral("F8")));
}

void CountingTest::contextMenuOpensTheDialog()
{
    toggle(QStringLiteral("6001"));
    // Makes the first item current on purpose, so that the dialog can name item 0002 only if the
    // right click itself moved to it.
    selectItem(QStringLiteral("6001"), 0);
    host::DataGrid *items = grid("dbgItens");
    // The second item, named by the right click itself.
    const QPoint at =
        items->visualRect(items->model()->index(1, host::ColumnIndexOf(items, fields::NMPRODUTO))).center();
    QStringList offered;
    // Set up before the event is sent, because the menu runs its own event loop: the timer fires
    // inside it, while the menu is open, to read the entries and choose the first by Enter.
    QTimer::singleShot(0, [&offered] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // Without a menu `offered` stays empty, and the comparison below reports it.
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            offered << action->text();
        menu->setActiveAction(menu->actions().value(0));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    bool opened = false;
    onNextModal([&opened](QDialog *dialog) {
        opened = true;
        // The check that ties the dialog to the row under the pointer and not to the item that was
        // current before.
        QVERIFY(child<QLabel>(dialog, "lblItem")->text().contains(QStringLiteral("item 0002")));
        World::retype(child<QLineEdit>(dialog, "edtQuantidade"), QStringLiteral("1,5"));
        pressKey(child<QLineEdit>(dialog, "edtQuantidade"), Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, items->viewport()->mapToGlobal(at));
    QApplication::sendEvent(items->viewport(), &event);
    settle();
    QCOMPARE(offered, QStringList{QStringLiteral("&Divergência do item...")});
    QVERIFY(opened);
    // No reason was chosen in the dialog, so this also shows that it starts on "F" for an item
    // without lines.
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0002")), QStringLiteral("F"));
}

// What the clerk of the issue does: a short, a damaged and an over line,
// confirmed with an invoice without any.
void CountingTest::countedConfirmation()
{
    for (const char *entry : {"6001", "6002", "6003"})
        toggle(QString::fromLatin1(entry));
    selectItem(QStringLiteral("6001"), 0);
    // Three lines with values easy to follow: 3 short at 10,00 is 30,00; 1,5 damaged at 2,50 is
    // 3,75; 2 over at 10,00 is 20,00. 6003 is left without any.
    QCOMPARE(count(Qt::Key_F, QStringLiteral("3")), QString());
    selectItem(QStringLiteral("6001"), 1);
    QCOMPARE(count(Qt::Key_A, QStringLiteral("1,5"), QStringLiteral("embalagem rasgada")), QString());
    selectItem(QStringLiteral("6002"), 0);
    QCOMPARE(count(Qt::Key_S, QStringLiteral("2")), QString());
    QVERIFY(window()->statusText().endsWith(QStringLiteral(", 3 itens com divergência (F8)")));

    pressKey(grid("dbgNotas"), Qt::Key_F10);
    // One counted call takes the three marked invoices together, including the one without lines;
    // the plain method is not used beside it.
    QCOMPARE(calls(QStringLiteral("GeraEntrada")).size(), 0);
    QCOMPARE(calls(QStringLiteral("GeraEntradaConferida")).size(), 1);
    const auto &messages = m_world->presenter().messages;
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, Kind::Information);
    QCOMPARE(messages.first().text, success);
    QVERIFY2(messages.first().detail.contains(QStringLiteral("Divergências registradas")),
             qPrintable(messages.first().detail));
    QCOMPARE(window()->outcomeText(), QStringLiteral("3 recebidas, 0 recusadas, 3 divergências registradas"));

    // The register, and transit left at exactly what it held before.
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM DIVERGENCIA")), 3);
    // The register number of a line, read from the table because the server gives it out; the
    // expected texts below are built with it. It needs one line at most per invoice and reason, as
    // is the case here.
    const auto registered = [this](const char *entry, const char *reason) {
        return m_world->count(QStringLiteral("SELECT NRDIVERG FROM DIVERGENCIA WHERE NRLANCTONF = ? AND IDMOTIVO = ?"),
                              {QString::fromLatin1(entry), QString::fromLatin1(reason)});
    };
    // In hundredths: 1500 * 250 / 1000 = 375.
    QCOMPARE(m_world->count(QStringLiteral("SELECT VRDIVERG FROM DIVERGENCIA WHERE IDMOTIVO = 'A'")), 375);
    QCOMPARE(m_world->count(QStringLiteral("SELECT QTDIVERG FROM DIVERGENCIA WHERE IDMOTIVO = 'S'")), 2000);
    // Transit goes down by what was sent, whatever was counted: 100000 - 10000 - 5000 = 85000 for
    // P1. Neither the 3 short nor the 2 over changes that.
    QCOMPARE(held(branch, QStringLiteral("TRANSF"), QStringLiteral("0002"), QStringLiteral("P1")),
             transitStock - 10000 - 5000);
    QCOMPARE(held(branch, QStringLiteral("TRANSF"), QStringLiteral("0002"), QStringLiteral("P2")),
             transitStock - 4000 - 3000);
    // The 3 missing from 6001 do not vanish from the books: they are held in the sending branch,
    // in warehouse DIVERG, under the receiving branch's location.
    QCOMPARE(held(branch, QStringLiteral("DIVERG"), QStringLiteral("0002"), QStringLiteral("P1")), 3000);

    // Pending lines gave way to the recorded ones; the codes stay the Parts'.
    QVERIFY(!window()->statusText().contains(QStringLiteral("divergência")));
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0001")), QStringLiteral("F"));
    QCOMPARE(mark(QStringLiteral("6003"), QStringLiteral("0001")), QString());
    QCOMPARE(explanation(QStringLiteral("6001"), QStringLiteral("0001")),
             QStringLiteral("Recebido com divergência: 3,000 a menos (Falta), valor R$ 30,00, registro %1")
                 .arg(registered("6001", "F")));

    // The double-click on an item's status, and on its invoice's.
    m_world->presenter().clear();
    // The calls that follow leave their messages to be compared together: the second item of 6001,
    // then its invoice, then an item of 6003.
    selectItem(QStringLiteral("6001"), 1);
    QVERIFY(doubleClickCell(grid("dbgItens"), 1, fields::STATUS));
    QVERIFY(doubleClickCell(grid("dbgNotas"), rowOf(QStringLiteral("6001")), fields::STATUS));
    QVERIFY(clickCell(grid("dbgNotas"), rowOf(QStringLiteral("6003")), fields::NRNOTAFISC));
    // Received without a discrepancy, so this double-click adds no text; the list below has two
    // entries for three double-clicks.
    QVERIFY(doubleClickCell(grid("dbgItens"), 0, fields::STATUS));
    // An item's text speaks of its own line. The invoice's puts its lines in one text, in item
    // order, each led by its sequence and parted by semicolons.
    QCOMPARE(
        m_world->presenter().texts(),
        (QStringList{QStringLiteral("Recebido com divergência: 1,500 com avaria (Avaria), valor R$ 3,75, registro %1")
                         .arg(registered("6001", "A")),
                     QStringLiteral("Recebido com divergência: item 0001: 3,000 a menos (Falta), valor R$ 30,00, "
                                    "registro %1; item 0002: 1,500 com avaria (Avaria), valor R$ 3,75, registro %2")
                         .arg(registered("6001", "F"))
                         .arg(registered("6001", "A"))}));
    for (const auto &message : m_world->presenter().messages)
        QCOMPARE(message.kind, Kind::Information);
    // Enter on the status cell says the same.
    m_world->presenter().clear();
    QVERIFY(clickCell(grid("dbgNotas"), rowOf(QStringLiteral("6002")), fields::NRNOTAFISC));
    QVERIFY(clickCell(grid("dbgItens"), 0, fields::STATUS));
    pressKey(grid("dbgItens"), Qt::Key_Return);
    QCOMPARE(m_world->presenter().texts(),
             QStringList{QStringLiteral("Recebido com divergência: 2,000 a mais (Sobra), valor R$ 20,00, registro %1")
                             .arg(registered("6002", "S"))});

    // Its own picture: amber on the counted invoice's items, green on the other's.
    host::DataGrid *items = grid("dbgItens");
    const QColor amber(255, 255, 0);
    const QColor green(0, 255, 0);
    const int status = host::ColumnIndexOf(items, fields::STATUS);
    // Taken once and used for both invoices: the first row's status cell stays in the same place
    // whichever items the grid shows.
    const QRect firstStatus = items->visualRect(items->model()->index(0, status));
    QVERIFY(clickCell(grid("dbgNotas"), rowOf(QStringLiteral("6003")), fields::NRNOTAFISC));
    // Looks for one pixel of the colour, since the picture does not fill the cell, and checks that
    // the other colour is absent, so that the two states cannot be confused.
    QVERIFY(hasColour(pictureOf(items), firstStatus, green));
    QVERIFY(!hasColour(pictureOf(items), firstStatus, amber));
    QVERIFY(clickCell(grid("dbgNotas"), rowOf(QStringLiteral("6001")), fields::NRNOTAFISC));
    QVERIFY(hasColour(pictureOf(items), firstStatus, amber));
    QVERIFY(!hasColour(pictureOf(items), firstStatus, green));

    // Closed: nothing left to change.
    selectItem(QStringLiteral("6001"), 0);
    // The invoice has been received, so F8 opens nothing and the reason appears in the outcome
    // text.
    QVERIFY(!countWith([](QDialog *dialog) { dialog->reject(); }));
    QVERIFY(window()->outcomeText().contains(QStringLiteral("já foi recebida")));
}

void CountingTest::withoutLinesTheReceiptIsPlain()
{
    // A line on an invoice that is not marked does not make the receipt counted.
    toggle(QStringLiteral("6001"));
    selectItem(QStringLiteral("6001"), 0);
    QCOMPARE(count(Qt::Key_F, QStringLiteral("1")), QString());
    toggle(QStringLiteral("6001"));
    // 6001 now has a line but no mark and 6003 a mark but no line, so what is confirmed carries no
    // discrepancy.
    toggle(QStringLiteral("6003"));
    pressKey(grid("dbgNotas"), Qt::Key_F10);
    QCOMPARE(calls(QStringLiteral("GeraEntradaConferida")).size(), 0);
    const QList<e2e::Call> plain = calls(QStringLiteral("GeraEntrada"));
    QCOMPARE(plain.size(), 1);
    // The plain call goes with its four arguments; a packet of lines is not among them.
    QCOMPARE(plain.first().arguments.size(), 4);
    QCOMPARE(m_world->presenter().texts(), QStringList{success});
    QCOMPARE(window()->outcomeText(), QStringLiteral("1 recebida, 0 recusadas"));
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM DIVERGENCIA")), 0);
    // 6001 did not take part in this receipt, so its line is still pending on the screen.
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0001")), QStringLiteral("F"));
}

void CountingTest::olderServerKeepsTheLines()
{
    m_world->setMethodUnknown(QStringLiteral("GeraEntradaConferida"), true);
    toggle(QStringLiteral("6002"));
    selectItem(QStringLiteral("6002"), 0);
    // All 5 sent are missing: a shortage equal to the quantity sent is at the limit and still
    // accepted.
    QCOMPARE(count(Qt::Key_F, QStringLiteral("5")), QString());
    pressKey(grid("dbgNotas"), Qt::Key_F10);
    QCOMPARE(calls(QStringLiteral("GeraEntradaConferida")).size(), 1);
    // The client must not fall back on the plain method: that would receive the invoice in full
    // and lose what the clerk counted.
    QCOMPARE(calls(QStringLiteral("GeraEntrada")).size(), 0);
    const auto &messages = m_world->presenter().messages;
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().kind, Kind::Error);
    QCOMPARE(messages.first().text, olderServer);
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM ENTRADA")), 0);
    QCOMPARE(mark(QStringLiteral("6002"), QStringLiteral("0001")), QStringLiteral("F"));
    // The mark survives along with the line, so the second F10 below needs nothing marked or typed
    // again.
    QCOMPARE(set("cdsNotas")->value(rowOf(QStringLiteral("6002")), set("cdsNotas")->fieldIndex(fields::IDMARCADO)),
             QVariant(QStringLiteral("S")));

    // Once the server knows the method, the same lines go.
    m_world->setMethodUnknown(QStringLiteral("GeraEntradaConferida"), false);
    m_world->presenter().clear();
    pressKey(grid("dbgNotas"), Qt::Key_F10);
    QCOMPARE(m_world->presenter().texts(), QStringList{success});
    // 5000 thousandths, the 5 typed before the refusal.
    QCOMPARE(m_world->count(QStringLiteral("SELECT QTDIVERG FROM DIVERGENCIA WHERE NRLANCTONF = '6002'")), 5000);
}

void CountingTest::aNewFetchForgetsTheLines()
{
    toggle(QStringLiteral("6001"));
    selectItem(QStringLiteral("6001"), 0);
    QCOMPARE(count(Qt::Key_A, QStringLiteral("2")), QString());
    // The same period again, so 6001 is loaded as before; its code is gone because the lines were
    // dropped, not because the invoice is missing.
    QVERIFY(fetch());
    QCOMPARE(mark(QStringLiteral("6001"), QStringLiteral("0001")), QString());
    QVERIFY(!window()->statusText().contains(QStringLiteral("divergência")));
}

void CountingTest::helpNamesTheKeyAndTheMarks()
{
    pressKey(grid("dbgItens"), Qt::Key_F1);
    const auto &helps = m_world->presenter().helps;
    QCOMPARE(helps.size(), 1);
    // The page is compared as plain text, so markup inside a phrase cannot split it and make the
    // search fail.
    QTextDocument document;
    document.setHtml(helps.first().html);
    const QString page = document.toPlainText();
    // The parts hold accented letters in narrow literals, so they are read as UTF-8; a part that
    // is missing is itself the failure message.
    for (const char *part : {"F8", "Divergência do item", "F - Falta", "A - Avaria", "S - Sobra", "Diverg.",
                             "lâmpada amarela", "Recebido com divergência", "itens com divergência (F8)", "AVARIA",
                             "SOBRA", "DIVERG", "Marque a nota (Espaço) para registrar divergências"})
        QVERIFY2(page.contains(QString::fromUtf8(part)), part);
}

QTEST_MAIN(CountingTest)
#include "tst_counting.moc"
