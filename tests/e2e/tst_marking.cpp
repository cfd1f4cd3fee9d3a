// Marking the fetched invoices as the clerk does, by click, title click and
// space bar, and the keyboard commands of both grids (Ctrl+Delete swallowed,
// Ctrl+L and Ctrl+Alt opening the filter dialog), on the real receipt window
// with lists fetched from the real application server. The markers the
// server sends are rewritten in its answer so that every starting code can
// be tried.

#include "world.h"

#include "host/datagrid.h"
#include "host/errors.h"
#include "host/filterdialogbase.h"
#include "host/screen.h"
#include "host/testing/gridactions.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "protocol/server.h"

#include "records/datasource.h"
#include "records/fieldnames.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QtTest>

using namespace host::testing;
using e2e::World;
using e2e::checkNoModalLeft;
using e2e::startWorld;
using Kind = host::Presenter::Kind;
namespace fields = records::fields;

namespace {

// The four invoices from 0001 to 0002 entered in January and February 2025,
// in the order the list shows them, and the products of each.
const QStringList entries = {"1001", "1002", "10'3", "1004"};
// Runs parallel to entries: products.at(2) holds the items of invoice 10'3. The tests check the
// item grid against the element at the current invoice's row, so a change to one list needs the
// same change in the other.
const QList<QStringList> products = {
    {"Parafuso", "Porca"}, {"Arruela"}, {"Parafuso", "Porca", "Arruela"}, {"Parafuso"}};

// This range brings all four invoices; fetchNothing() asks for 2024 instead and expects none.
const QDate januaryFirst(2025, 1, 1);
const QDate februaryLast(2025, 2, 28);

// Every value the screen cursor took while it lives.
class CursorRecord
{
public:
    CursorRecord()
    {
        // The observer holds this object's address and only appends to the list; it does not pass
        // the value on to the observer it replaced, which gets nothing until the destructor puts
        // it back.
        m_previous = host::setScreenCursorObserver([this](int cursor) { values << cursor; });
    }
    ~CursorRecord() { host::setScreenCursorObserver(std::move(m_previous)); }
    // A copy would restore the previous observer a second time, while the installed one would
    // still write to the original object.
    CursorRecord(const CursorRecord &) = delete;
    CursorRecord &operator=(const CursorRecord &) = delete;

    QList<int> values;

private:
    std::function<void(int)> m_previous;
};

// The whole cursor history expected of a command on the entire list. It is compared for equality,
// so a further change, even a repeated default, fails the test.
const QList<int> hourglassThenDefault = {host::crHourGlass, host::crDefault};

// Reads the texts through the grid's model, so it tells what the clerk is shown;
// MarkingTest::markers() reads the record set itself.
QStringList column(host::DataGrid *grid, const QString &field)
{
    QStringList rows;
    const int index = host::ColumnIndexOf(grid, field);
    QAbstractItemModel *model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, index).data().toString();
    return rows;
}

} // namespace

// All tests share one World and its window, so each test fetches its own list before acting, and
// cleanup() checks that cursor, views and dialogs are back at rest for the next one.
class MarkingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void singleToggle_data();
    void singleToggle();
    void markOrUnmarkAll_data();
    void markOrUnmarkAll();
    void everyInvoiceGenerated();
    void emptyList_data();
    void emptyList();
    void otherColumnsAndTheItemGridChangeNothing_data();
    void otherColumnsAndTheItemGridChangeNothing();
    void ctrlDeleteDeletesNothing_data();
    void ctrlDeleteDeletesNothing();
    void filterDialogFromEitherGrid_data();
    void filterDialogFromEitherGrid();
    void failureDuringTheWalk_data();
    void failureDuringTheWalk();

private:
    // Fetches the four invoices with these markers in place of the server's
    // (fewer: the rest keep theirs). The list then stands on its first
    // invoice with the marker column selected.
    void fetchWithMarkers(const QStringList &markers);
    void fetchNothing();
    QStringList markers() const;
    records::RecordSet *set(const char *name) const { return m_world->find<records::RecordSet>(name); }
    host::DataGrid *grid(const char *name) const { return m_world->find<host::DataGrid>(name); }
    host::DataGrid *invoiceGrid() const { return grid("dbgNotas"); }
    host::DataGrid *itemGrid() const { return grid("dbgItens"); }

    // Made once in initTestCase() and kept for the whole run. What a test leaves in the window,
    // such as the selected grid column, is still there for the next.
    std::unique_ptr<World> m_world;
};

void MarkingTest::initTestCase()
{
    startWorld(m_world);
}

void MarkingTest::cleanupTestCase()
{
    m_world.reset();
}

void MarkingTest::init()
{
    // Many tests compare the recorded texts with an empty list, so nothing told earlier may
    // remain.
    m_world->presenter().clear();
    m_world->clearCalls();
}

// Runs after a failed test too. A failed check leaves the test function at once, so a scroll hook
// that refers to its local variables can still be installed; it is removed first, before the
// checks below.
void MarkingTest::cleanup()
{
    set("cdsItemProduto")->afterScroll = nullptr;
    // Normally fetchWithMarkers() has already removed its edit; this covers a fetch that failed
    // and returned before doing so.
    m_world->setReplyEdit(QStringLiteral("getNotas"), {});
    checkNoModalLeft();
    QCOMPARE(host::ScreenCursor(), host::crDefault);
    QVERIFY(!QGuiApplication::overrideCursor());
    // A walk over the invoices suspends the views; one that ended without resuming them would
    // leave the grids frozen for the following tests.
    QVERIFY(!set("cdsNotas")->controlsDisabled());
    QVERIFY(!set("cdsItemProduto")->controlsDisabled());
    QVERIFY(!m_world->presenter().busyShown);
}

// Installs a one-fetch edit of the server's answer, fetches, removes the edit and then checks the
// starting position the tests build on: entry order, markers, first row, marker column.
void MarkingTest::fetchWithMarkers(const QStringList &wanted)
{
    // The markers are captured by value, so the edit does not depend on the caller's list. It
    // decodes the invoice packet, the first element of the answer, overwrites one column and
    // encodes it again.
    m_world->setReplyEdit(QStringLiteral("getNotas"), [wanted](protocol::Reply &reply, QVariantList &) {
        QVariantList answer = reply.answer.toList();
        records::Packet invoices;
        QString error;
        // An answer that cannot be decoded goes on unchanged, with a warning in the test log.
        if (!records::decodePacket(answer.value(0).toByteArray(), &invoices, &error)) {
            qWarning("getNotas answer: %s", qPrintable(error));
            return;
        }
        int marker = -1;
        // The column is found by name, so the edit does not depend on the order of the fields in
        // the packet.
        for (int i = 0; i < invoices.fields.size(); ++i) {
            if (invoices.fields.at(i).name == fields::IDMARCADO)
                marker = i;
        }
        // Stops at the shorter of the two lists, so surplus markers are ignored and surplus
        // invoices keep the server's value.
        for (int r = 0; r < invoices.rows.size() && r < wanted.size(); ++r)
            invoices.rows[r][marker] = wanted.at(r);
        // The list and the packet are both copies, so the packet has to go back into the list and
        // the list back into the reply for the edit to take effect.
        answer[0] = records::encodePacket(invoices);
        reply.answer = answer;
    });
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), januaryFirst, februaryLast,
                            &error),
             qPrintable(error));
    // Removed right after the fetch, so that a later getNotas in the same test brings the server's
    // own markers.
    m_world->setReplyEdit(QStringLiteral("getNotas"), {});
    // The tests address invoices by row number, so the order is checked before anything else: row
    // 1 must be 1002.
    QCOMPARE(column(invoiceGrid(), fields::NRLANCTONF), entries);
    QCOMPARE(markers().mid(0, wanted.size()), wanted);
    QCOMPARE(set("cdsNotas")->currentRow(), 0);
    // The grid keeps the column the last test left it in.
    pressGridKey(invoiceGrid(), Qt::Key_Home);
    // Home may move the column but not the row.
    QCOMPARE(set("cdsNotas")->currentRow(), 0);
    QCOMPARE(invoiceGrid()->SelectedColumn()->FieldName(), fields::IDMARCADO);
    m_world->presenter().clear();
}

// Leaves the list open but empty, which is not the same as a list never fetched: the commands then
// run on an existing set without a row.
void MarkingTest::fetchNothing()
{
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2024, 1, 1),
                            QDate(2024, 12, 31), &error),
             qPrintable(error));
    QVERIFY(set("cdsNotas")->isOpen());
    QVERIFY(set("cdsNotas")->isEmpty());
    m_world->presenter().clear();
}

// Reads each row by its number instead of moving the current invoice, so a test can still check
// afterwards where its gesture left the current row.
QStringList MarkingTest::markers() const
{
    records::RecordSet *invoices = set("cdsNotas");
    const int marker = invoices->fieldIndex(fields::IDMARCADO);
    QStringList values;
    for (int r = 0; r < invoices->recordCount(); ++r)
        values << invoices->value(r, marker).toString();
    return values;
}

// The rule behind the rows: G stays, exactly N becomes S, and whatever else is there becomes N.
// Blank, X and lower-case s therefore all end as N, not as S.
void MarkingTest::singleToggle_data()
{
    QTest::addColumn<QString>("gesture"); // on the second invoice
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    for (const char *gesture : {"click", "space"}) {
        // Starts a row with its gesture column filled; the caller streams the remaining columns in
        // the order they were added above.
        const auto row = [gesture](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(gesture, name)))
                   << QString::fromLatin1(gesture);
        };
        row("N") << "N" << "S";
        row("S") << "S" << "N";
        row("blank") << "" << "N";
        row("unexpected letter") << "X" << "N";
        row("lower-case s is no mark") << "s" << "N";
        row("G is locked") << "G" << "G";
    }
}

void MarkingTest::singleToggle()
{
    QFETCH(QString, gesture);
    QFETCH(QString, before);
    QFETCH(QString, after);

    // The three neighbours carry different codes, so a toggle that reached another row would show
    // in the comparison below.
    fetchWithMarkers({"N", before, "S", "G"});
    records::RecordSet *invoices = set("cdsNotas");
    int stateChanges = 0;
    // The lambda refers to a local counter while the connection's context is the test object,
    // which outlives this function. It is therefore disconnected right after the gesture, which
    // also limits the count to the gesture.
    QMetaObject::Connection counting =
        connect(m_world->find<records::DataSource>("dtsNotas"), &records::DataSource::stateChanged,
                this, [&] { ++stateChanges; });
    // Created after the fetch, so cursor changes made while fetching are not in the record.
    CursorRecord cursor;
    if (gesture == QLatin1String("click")) {
        QVERIFY(clickCell(invoiceGrid(), 1, fields::IDMARCADO));
    } else {
        // A click selects the invoice and toggles it in one go; the keyboard has to move down
        // first. The marker column is already selected by fetchWithMarkers(), so the space lands
        // on it.
        pressGridKey(invoiceGrid(), Qt::Key_Down);
        pressGridKey(invoiceGrid(), Qt::Key_Space);
    }
    disconnect(counting);

    QCOMPARE(markers(), (QStringList{"N", after, "S", "G"}));
    QCOMPARE(invoices->currentRow(), 1);
    QCOMPARE(invoices->state(), records::RecordSet::State::Browse);
    // The item grid must have followed to the second invoice, whose one product is Arruela.
    QCOMPARE(column(itemGrid(), fields::NMPRODUTO), products.at(1));
    QCOMPARE(cursor.values, QList<int>());
    QCOMPARE(m_world->presenter().texts(), QStringList());
    if (before == QLatin1String("G"))
        QCOMPARE(stateChanges, 0); // not even put into edit state
    // A second toggle goes back, but never from a code other than N or S.
    if (before == QLatin1String("N") || before == QLatin1String("S")) {
        // For example N became S above, and this click must bring N back. A blank or X became N,
        // so a second toggle would give S and not the starting value.
        QVERIFY(clickCell(invoiceGrid(), 1, fields::IDMARCADO));
        QCOMPARE(markers().at(1), before);
    }
}

// The marker of the current invoice, here the second, decides for the whole list: exactly S writes
// N everywhere, and any other code, G included, writes S everywhere. Invoices marked G are
// skipped. So S, S, G, X becomes N, N, G, N, while N, G, S, X becomes S, G, S, S.
void MarkingTest::markOrUnmarkAll_data()
{
    QTest::addColumn<QString>("gesture");      // with the second invoice current
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");

    for (const char *gesture : {"title click", "ctrl+space"}) {
        const auto row = [gesture](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1, current %2").arg(gesture, name)))
                   << QString::fromLatin1(gesture);
        };
        row("S unmarks") << QStringList{"S", "S", "G", "X"} << QStringList{"N", "N", "G", "N"};
        row("N marks") << QStringList{"S", "N", "G", ""} << QStringList{"S", "S", "G", "S"};
        row("G marks") << QStringList{"N", "G", "S", "X"} << QStringList{"S", "G", "S", "S"};
        row("blank marks") << QStringList{"S", "", "G", "N"} << QStringList{"S", "S", "G", "S"};
        row("lower-case s marks") << QStringList{"N", "s", "N", "G"} << QStringList{"S", "S", "S", "G"};
    }
}

void MarkingTest::markOrUnmarkAll()
{
    QFETCH(QString, gesture);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    fetchWithMarkers(before);
    records::RecordSet *invoices = set("cdsNotas");
    // Moved off the first row on purpose of the data: the current marker is before.at(1), and a
    // command that looked at the first invoice instead would fail the rows where the two differ.
    pressGridKey(invoiceGrid(), Qt::Key_Down);
    QCOMPARE(invoices->currentRow(), 1);

    // Every move of the walk, as the item filter sees it.
    struct Move
    {
        QString entry;
        int cursor;
        bool invoiceViewsSuspended;
    };
    // Filled by the hook below, which runs inside the walk. Checks there would only leave the
    // hook, so it just records and the comparisons follow once the gesture is over.
    QList<Move> moves;
    set("cdsItemProduto")->afterScroll = [&](records::RecordSet &items) {
        // Scrolls of the unfiltered item list are left out; they do not belong to one invoice.
        if (items.filtered())
            moves.append({invoices->fieldByName(fields::NRLANCTONF).asString(), host::ScreenCursor(),
                          invoices->controlsDisabled()});
    };
    CursorRecord cursor;
    if (gesture == QLatin1String("title click"))
        QVERIFY(clickTitle(invoiceGrid(), fields::IDMARCADO));
    else
        pressGridKey(invoiceGrid(), Qt::Key_Space, Qt::ControlModifier);

    QCOMPARE(markers(), after);
    QCOMPARE(cursor.values, hourglassThenDefault);
    QStringList visited;
    for (const Move &move : std::as_const(moves)) {
        // Several scrolls in a row for the same invoice count as one visit: 1001, 1001, 1002 gives
        // 1001, 1002. A return to an earlier invoice would still add an entry and fail the
        // comparison with the full list.
        if (visited.isEmpty() || visited.last() != move.entry)
            visited << move.entry;
        QCOMPARE(move.cursor, host::crHourGlass);
        QVERIFY(move.invoiceViewsSuspended);
    }
    QCOMPARE(visited, entries);
    // The walk ends on the last invoice, and so does what the clerk sees.
    QCOMPARE(invoices->currentRow(), 3);
    // The record set and the grid are checked separately, since the grid's views were suspended
    // during the walk and have to catch up when it ends.
    QCOMPARE(invoiceGrid()->currentIndex().row(), 3);
    QCOMPARE(column(itemGrid(), fields::NMPRODUTO), products.at(3));
    QCOMPARE(column(itemGrid(), fields::NRLANCTONF), QStringList{"1004"});
    QCOMPARE(invoices->state(), records::RecordSet::State::Browse);
    QCOMPARE(m_world->presenter().texts(), QStringList());
}

// With every invoice locked no marker changes, yet the walk still takes place: the hourglass comes
// and goes and the last invoice ends up current.
void MarkingTest::everyInvoiceGenerated()
{
    const QStringList generated = {"G", "G", "G", "G"};
    fetchWithMarkers(generated);
    CursorRecord cursor;
    QVERIFY(clickTitle(invoiceGrid(), fields::IDMARCADO));
    QCOMPARE(markers(), generated);
    QCOMPARE(cursor.values, hourglassThenDefault);
    QCOMPARE(set("cdsNotas")->currentRow(), 3);
    QCOMPARE(column(itemGrid(), fields::NMPRODUTO), products.at(3));
}

// The two commands on the whole list show the hourglass even when there is no invoice to walk
// over; the single toggle does not touch the cursor.
void MarkingTest::emptyList_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QList<int>>("cursor");

    QTest::newRow("title click") << "title click" << hourglassThenDefault;
    QTest::newRow("ctrl+space") << "ctrl+space" << hourglassThenDefault;
    QTest::newRow("space") << "space" << QList<int>();
}

void MarkingTest::emptyList()
{
    QFETCH(QString, gesture);
    QFETCH(QList<int>, cursor);

    fetchNothing();
    CursorRecord record;
    if (gesture == QLatin1String("title click"))
        QVERIFY(clickTitle(invoiceGrid(), fields::IDMARCADO));
    else if (gesture == QLatin1String("ctrl+space"))
        pressGridKey(invoiceGrid(), Qt::Key_Space, Qt::ControlModifier);
    else
        pressGridKey(invoiceGrid(), Qt::Key_Space);
    QCOMPARE(record.values, cursor);
    QVERIFY(set("cdsNotas")->isEmpty());
    QCOMPARE(set("cdsNotas")->state(), records::RecordSet::State::Browse);
    QCOMPARE(m_world->presenter().texts(), QStringList());
}

// Each gesture is two words, the action and its target: a field for the invoice grid, or the
// action itself after "items". A title click in the invoice grid runs through the hourglass on
// other columns too, though it changes no marker; Ctrl+Space there does not.
void MarkingTest::otherColumnsAndTheItemGridChangeNothing_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QList<int>>("cursor");

    const QList<int> none;
    QTest::newRow("click on the entry number") << "click NRLANCTONF" << none;
    QTest::newRow("click on the status") << "click STATUS" << none;
    QTest::newRow("title of the entry number") << "title NRLANCTONF" << hourglassThenDefault;
    QTest::newRow("title of the status") << "title STATUS" << hourglassThenDefault;
    QTest::newRow("space on the entry number") << "space NRLANCTONF" << none;
    QTest::newRow("ctrl+space on the status") << "ctrl+space STATUS" << none;
    QTest::newRow("item grid, click") << "items click" << none;
    QTest::newRow("item grid, title") << "items title" << none;
    QTest::newRow("item grid, space") << "items space" << none;
    QTest::newRow("item grid, ctrl+space") << "items ctrl+space" << none;
}

void MarkingTest::otherColumnsAndTheItemGridChangeNothing()
{
    QFETCH(QString, gesture);
    QFETCH(QList<int>, cursor);

    const QStringList before = {"N", "S", "", "G"};
    fetchWithMarkers(before);
    // Those that act on the second invoice move there first; the marker
    // column is then left behind.
    CursorRecord record;
    // "ctrl+space STATUS" splits into ctrl+space and STATUS, and "items ctrl+space" into items and
    // ctrl+space, so in the last branch below the second word is the action, not a field.
    const QString what = gesture.section(QLatin1Char(' '), 0, 0);
    const QString field = gesture.section(QLatin1Char(' '), 1, 1);
    if (what == QLatin1String("click")) {
        QVERIFY(clickCell(invoiceGrid(), 1, field));
    } else if (what == QLatin1String("title")) {
        QVERIFY(clickTitle(invoiceGrid(), field));
    } else if (what == QLatin1String("space") || what == QLatin1String("ctrl+space")) {
        // The click selects both the second invoice and the column, so the key that follows acts
        // away from the marker column.
        QVERIFY(clickCell(invoiceGrid(), 1, field));
        pressGridKey(invoiceGrid(), Qt::Key_Space,
                     what == QLatin1String("space") ? Qt::NoModifier : Qt::ControlModifier);
    } else {
        // Row 1 exists because the first invoice, still current, has two products. For "items
        // click" this click is the whole gesture.
        QVERIFY(clickCell(itemGrid(), 1, fields::NMPRODUTO));
        if (field == QLatin1String("title"))
            QVERIFY(clickTitle(itemGrid(), fields::NMPRODUTO));
        else if (field == QLatin1String("space"))
            pressGridKey(itemGrid(), Qt::Key_Space);
        else if (field == QLatin1String("ctrl+space"))
            pressGridKey(itemGrid(), Qt::Key_Space, Qt::ControlModifier);
    }
    QCOMPARE(markers(), before);
    QCOMPARE(record.values, cursor);
    QCOMPARE(set("cdsNotas")->state(), records::RecordSet::State::Browse);
    QCOMPARE(m_world->presenter().texts(), QStringList());
    // A title click elsewhere leaves the current invoice where it was.
    const int expectedRow = what == QLatin1String("title") || what == QLatin1String("items") ? 0 : 1;
    // The click and space gestures went through a cell of row 1; the title and item grid gestures
    // did not touch an invoice row, so the list still stands on row 0.
    QCOMPARE(set("cdsNotas")->currentRow(), expectedRow);
}

void MarkingTest::ctrlDeleteDeletesNothing_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("modifiers");

    for (const char *grid : {"dbgNotas", "dbgItens"}) {
        const QString name = QString::fromLatin1(grid);
        QTest::newRow(qPrintable(name + QStringLiteral(", Ctrl+Delete")))
                << name << int(Qt::ControlModifier);
        QTest::newRow(qPrintable(name + QStringLiteral(", Ctrl+Shift+Delete")))
                << name << int(Qt::ControlModifier | Qt::ShiftModifier);
        // Keypad keys arrive with an extra modifier, so a test for Ctrl alone by equality would
        // miss this combination.
        QTest::newRow(qPrintable(name + QStringLiteral(", Ctrl+Delete on the keypad")))
                << name << int(Qt::ControlModifier | Qt::KeypadModifier);
    }
}

void MarkingTest::ctrlDeleteDeletesNothing()
{
    QFETCH(QString, grid);
    QFETCH(int, modifiers);

    fetchWithMarkers({"N", "S", "N", "N"});
    // The fetched column named grid hides the member function of that name, hence the explicit
    // this.
    host::DataGrid *target = this->grid(qPrintable(grid));
    // Both grids are set to ask before deleting, and the recording presenter
    // would answer yes: a delete that got through would show here.
    QVERIFY(target->options().testFlag(host::GridOption::ConfirmDelete));
    // Selects a cell outside the marker column, because a click on a marker would already change
    // the list.
    QVERIFY(clickCell(target, 0, grid == QLatin1String("dbgNotas") ? fields::NRLANCTONF
                                                                     : fields::NMPRODUTO));
    // Taken after the click and just before the key, so the comparison at the end covers the key
    // press alone. It also catches a changed value, which the record count would not.
    const QByteArray invoicesBefore = set("cdsNotas")->data();
    const QByteArray itemsBefore = set("cdsItemProduto")->data();

    pressGridKey(target, Qt::Key_Delete, Qt::KeyboardModifiers(modifiers));

    QCOMPARE(m_world->presenter().questions, QStringList());
    QCOMPARE(m_world->presenter().texts(), QStringList());
    QCOMPARE(set("cdsNotas")->recordCount(), entries.size());
    QCOMPARE(column(itemGrid(), fields::NMPRODUTO), products.at(0));
    QCOMPARE(set("cdsNotas")->data(), invoicesBefore);
    QCOMPARE(set("cdsItemProduto")->data(), itemsBefore);
}

// Shift added to Ctrl+L makes no difference, but Ctrl itself is required. Ctrl+Alt is the Alt key
// pressed while Ctrl is held, so Alt is the key and Ctrl the modifier.
void MarkingTest::filterDialogFromEitherGrid_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<bool>("empty"); // the fetched list
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");

    const int ctrl = int(Qt::ControlModifier);
    for (const char *grid : {"dbgNotas", "dbgItens"}) {
        const QString name = QString::fromLatin1(grid);
        const auto row = [&name](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(name + QStringLiteral(", ") + QLatin1String(what)))
                   << name;
        };
        row("Ctrl+L") << false << int(Qt::Key_L) << ctrl << true;
        row("Ctrl+Alt") << false << int(Qt::Key_Alt) << ctrl << true;
        row("Ctrl+Shift+L") << false << int(Qt::Key_L) << int(Qt::ControlModifier | Qt::ShiftModifier)
                             << true;
        row("Ctrl+L, no invoices") << true << int(Qt::Key_L) << ctrl << true;
        row("L alone") << false << int(Qt::Key_L) << 0 << false;
        row("Alt alone") << false << int(Qt::Key_Alt) << 0 << false;
        row("Ctrl+K") << false << int(Qt::Key_K) << ctrl << false;
    }
}

void MarkingTest::filterDialogFromEitherGrid()
{
    QFETCH(QString, grid);
    QFETCH(bool, empty);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);

    if (empty)
        fetchNothing();
    else
        fetchWithMarkers({"N", "S", "N", "N"});
    host::DataGrid *target = this->grid(qPrintable(grid));
    // Gives the focus without needing a cell, so it works for the empty list as well.
    focusByUser(target);
    const QStringList before = markers();

    QString opened;
    bool modalWhenOpen = false;
    // Must be queued before the key press: a modal dialog holds the press until it is closed, and
    // this action is what closes it.
    onNextModal([&](QDialog *dialog) {
        opened = dialog->objectName();
        modalWhenOpen = dialog->isModal();
        // A dialog of another kind is rejected, so it cannot block the run; its recorded name then
        // fails the comparison below.
        if (auto *filter = qobject_cast<host::FilterDialogBase *>(dialog))
            filter->Close();
        else
            dialog->reject();
    });
    pressGridKey(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The queued action is used up when a dialog opens, so none pending means one came. This has
    // to be read before the queue is cleared.
    const bool came = pendingModalActions() == 0;
    // When no dialog came the action is still waiting, with references to this function's
    // variables; it must not fire in a later test.
    clearModalActions();

    QCOMPARE(came, opens);
    if (opens) {
        QCOMPARE(opened, QStringLiteral("frmFiltroRecebRemes"));
        QVERIFY(modalWhenOpen);
        // Closing the dialog must also reset the module's variable of that name to null.
        QCOMPARE(m_world->variable<void *>("frmFiltroRecebRemes"), nullptr);
    }
    QCOMPARE(markers(), before);
    QCOMPARE(m_world->presenter().texts(), QStringList());
}

void MarkingTest::failureDuringTheWalk_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("firstFailsToo"); // when the rule goes back to it

    QTest::newRow("title click") << "title click" << false;
    QTest::newRow("ctrl+space") << "ctrl+space" << false;
    QTest::newRow("title click, the way back fails too") << "title click" << true;
}

// Makes the item list throw in the middle of the walk, then checks the order of the recovery, what
// the clerk is told, which markers stay changed and that the next command works as usual.
void MarkingTest::failureDuringTheWalk()
{
    QFETCH(QString, gesture);
    QFETCH(bool, firstFailsToo);

    fetchWithMarkers({"N", "N", "N", "N"});
    records::RecordSet *invoices = set("cdsNotas");
    const QString failure = QStringLiteral("Os itens da nota 10'3 não puderam ser mostrados.");
    const QString second = QStringLiteral("Os itens da nota 1001 não puderam ser mostrados.");

    // The item list fails when the walk reaches the third invoice, after the
    // first two were marked.
    struct Move
    {
        QString entry;
        int cursor;
        bool invoiceViewsSuspended;
    };
    QList<Move> afterFailure;
    bool failed = false;
    set("cdsItemProduto")->afterScroll = [&](records::RecordSet &items) {
        if (!items.filtered())
            return;
        const QString entry = invoices->fieldByName(fields::NRLANCTONF).asString();
        // Tested first, so a scroll after the failure is recorded as part of the way back and not
        // taken for the walk. With firstFailsToo it throws as well, and that second message must
        // not reach the clerk.
        if (failed) {
            afterFailure.append({entry, host::ScreenCursor(), invoices->controlsDisabled()});
            if (firstFailsToo)
                throw host::Failure(second);
        } else if (entry == entries.at(2)) {
            // Set before the throw, since nothing after it runs.
            failed = true;
            throw host::Failure(failure);
        }
    };
    CursorRecord cursor;
    if (gesture == QLatin1String("title click"))
        QVERIFY(clickTitle(invoiceGrid(), fields::IDMARCADO));
    else
        pressGridKey(invoiceGrid(), Qt::Key_Space, Qt::ControlModifier);
    set("cdsItemProduto")->afterScroll = nullptr;

    QVERIFY(failed);
    // The failure reaches the clerk once, as it came.
    QCOMPARE(m_world->presenter().texts(), QStringList{failure});
    QCOMPARE(m_world->presenter().messages.first().kind, Kind::Error);
    // Those already changed keep their marker.
    QCOMPARE(markers(), (QStringList{"S", "S", "N", "N"}));
    // Cursor back to the default, then back to the first invoice with the
    // views still suspended, then the views resumed.
    QCOMPARE(afterFailure.size(), 1);
    QCOMPARE(afterFailure.first().entry, entries.at(0));
    QCOMPARE(afterFailure.first().cursor, host::crDefault);
    QVERIFY(afterFailure.first().invoiceViewsSuspended);
    QCOMPARE(cursor.values.first(), host::crHourGlass);
    // The values after the first are not compared exactly: the default may be set more than once,
    // but the hourglass must not return.
    QVERIFY(!cursor.values.mid(1).contains(host::crHourGlass));
    QCOMPARE(invoices->currentRow(), 0);
    QCOMPARE(invoiceGrid()->currentIndex().row(), 0);
    QVERIFY(!invoices->controlsDisabled());
    QCOMPARE(invoices->state(), records::RecordSet::State::Browse);
    // When the way back fails too, the item list was interrupted again, so its content is not
    // checked for that row.
    if (!firstFailsToo)
        QCOMPARE(column(itemGrid(), fields::NMPRODUTO), products.at(0));

    // The window goes on working: on the first invoice, now marked, the
    // next title click unmarks them all.
    m_world->presenter().clear();
    // The markers stand at S, S, N, N with the first invoice current, so its S turns the command
    // into unmarking and all four end as N.
    QVERIFY(clickTitle(invoiceGrid(), fields::IDMARCADO));
    QCOMPARE(markers(), (QStringList{"N", "N", "N", "N"}));
}

QTEST_MAIN(MarkingTest)
#include "tst_marking.moc"
