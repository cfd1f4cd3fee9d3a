// The receiving note and the entries window against the real application
// server, driven as a clerk: a confirmation, its note saved as a PDF from
// the receipt window (read back with pdftotext and pdfinfo), the entries
// window listing and filtering what the database holds, a note printed
// again from it, and the reversal command there only for an operator with
// the right.

#include "world.h"

#include "host/commandbutton.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "records/codes.h"
#include "records/fieldnames.h"
#include "records/recordset.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QtTest>

using e2e::checkNoModalLeft;
using e2e::child;
using e2e::startWorld;
using e2e::World;
using host::testing::onNextModal;
using host::testing::settle;

namespace {

namespace fields = records::fields;

// Runs a program to its end and returns its standard output as UTF-8 text. A program that cannot
// start, runs past 60 seconds or exits with a non-zero code yields the text "<name failed>"
// instead, so the failure surfaces in the caller's own check: the search for a page count or an
// expected phrase finds nothing.
QString run(const char *program, const QStringList &arguments)
{
    QProcess process;
    process.start(QString::fromUtf8(program), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(QString::fromUtf8(program));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Takes the page count from what pdfinfo prints. Without a "Pages:" line, as when run() hands back
// its failure text, the result is -1, which no expected count equals, so a missing file cannot
// pass for a note.
int pagesOf(const QString &pdf)
{
    // Multiline mode lets ^ match at the start of a line inside the output, since the count need
    // not stand on the first one. A line such as "Pages:          2" captures "2".
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pages.match(run(QTR_PDFINFO, {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString textOf(const QString &pdf)
{
    // "-layout" keeps a label and its value side by side as printed, which the checks for phrases
    // such as "Nota fiscal: NF1001" rely on. The closing "-" sends the text to standard output,
    // where run() collects it, instead of into a file.
    return run(QTR_PDFTOTEXT, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
}

// What the clerk does in the note's preview: "Salvar PDF...", the file
// named in the file dialog, then "Fechar".
void saveNoteAs(const QString &path)
{
    // Both handlers are registered before the note is asked for, because a modal dialog holds its
    // caller until it closes. The first takes the preview, the second the file dialog that the
    // save button brings up. A failed check inside a handler returns from that handler alone, so
    // callers test the resulting PDF themselves.
    onNextModal([](QDialog *preview) {
        QCOMPARE(preview->objectName(), QStringLiteral("dlgNotaRecebimento"));
        auto *save = preview->findChild<QPushButton *>(QStringLiteral("btnSalvarPdf"));
        QVERIFY(save);
        save->click();
        // click() is synchronous, so the save has run its course before the preview is closed
        // here.
        preview->findChild<QPushButton *>(QStringLiteral("btnFechar"))->click();
    });
    // The path is captured by value: saveNoteAs() has returned by the time the dialog appears, and
    // a reference to its argument could dangle.
    onNextModal([path](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(files);
        // Typed into the name field, as a clerk does.
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // "fileNameEdit" is the name field of Qt's own file dialog. A native platform dialog has
        // no such child and would stop the handler here.
        QVERIFY(name);
        name->setText(path);
        // accept() is protected in QFileDialog, but it is a slot, so it can be invoked by name
        // through the meta-object.
        QMetaObject::invokeMethod(files, "accept");
    });
}

} // namespace

// The slots run in the order declared and share one world with its database.
// confirmsAndSavesTheNote creates the entries for invoices 1001 and 1002 that the tests after it
// list, print and reverse, so a test moved ahead of it, or run by itself, finds no entries to work
// on.
class EntriesWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    // Must stay ahead of the confirmation: it expects the answer given while no entry has been
    // made.
    void refusesANoteBeforeAConfirmation();
    void confirmsAndSavesTheNote();
    void listsAndFiltersTheEntries();
    void listsTheClerksLocalDays();
    void printsANoteAgain();
    void offersTheReversalOnlyWithTheRight();
    // Stays last, because it leaves invoice 1002 reversed and branch 0002 without stock of P1 and
    // P2.
    void reversesAnEntry();
    // Takes the world down before the members are destroyed. Left to the destructors, which run in
    // reverse order of declaration, m_dir would be removed while the world still stood.
    void cleanupTestCase() { m_world.reset(); }

private:
    records::RecordSet *set(const char *name) const { return m_world->find<records::RecordSet>(name); }
    QWidget *openEntries();
    void list(QWidget *window, const QString &invoice = QString());
    qint64 entryOf(const QString &invoiceEntry);
    std::unique_ptr<World> m_world;
    QTemporaryDir m_dir;
};

void EntriesWindowTest::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(QTR_PDFTOTEXT)));
    startWorld(m_world);
    // A failed start leaves m_world empty, and the inserts below would dereference it.
    if (!m_world)
        return;
    // The receiving branch takes series 1; the sender's transit holds what
    // the invoices send.
    QVERIFY(m_world->exec(QStringLiteral("INSERT INTO SERIEENTRADA (CDFILIAL, CDSERIE) VALUES ('0002', '1')")));
    // One transit row per product at the sending branch, with a quantity that leaves room for what
    // the confirmed invoices take out of it.
    for (const char *product : {"P1", "P2", "P3"}) {
        QVERIFY(m_world->exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO,"
                                             " NRLOTEESTQ, NRSUBLOTE, QTESTOQUE)"
                                             " VALUES ('0001', 'TRANSF', '0002', ?, 'LT1', '0001', 100000)"),
                              {QString::fromLatin1(product)}));
    }
}

void EntriesWindowTest::cleanup()
{
    checkNoModalLeft();
    // Several tests expect exactly one message, so what one test was told must not be counted in
    // the next.
    m_world->presenter().clear();
}

qint64 EntriesWindowTest::entryOf(const QString &invoiceEntry)
{
    // Reads the stored number of the entry made for an invoice of branch 0001. count() serves here
    // to return a single numeric column, not a number of rows. Expected texts are built from this
    // value because the entry numbers are not fixed in the tests.
    return m_world->count(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE CDFILIAL = '0001' AND NRLANCTONF = ?"),
                          {invoiceEntry});
}

// Returns the window as a child of the module's area, so the caller does not own it, or nullptr
// when the action or the window is not found. Callers check the result before they use it.
QWidget *EntriesWindowTest::openEntries()
{
    // What the frame's "Entradas recebidas" (Ctrl+E) runs.
    auto *command = m_world->find<QAction>("actEntradas");
    if (!command)
        return nullptr;
    command->trigger();
    settle();
    return m_world->module().area.findChild<QWidget *>(QStringLiteral("frmEntradas"));
}

// Sets the filter and refreshes as the clerk would. Omitting the invoice empties the number field,
// so a filter typed by an earlier call does not linger and both entries are listed again.
void EntriesWindowTest::list(QWidget *window, const QString &invoice)
{
    auto *from = child<QDateEdit>(window, "dtInicial");
    auto *to = child<QDateEdit>(window, "dtFinal");
    // A day of slack on both sides keeps an entry made today inside the period even when midnight
    // passes between the confirmation and the listing.
    from->setDate(QDate::currentDate().addDays(-1));
    to->setDate(QDate::currentDate().addDays(1));
    World::retype(child<QLineEdit>(window, "edtNota"), invoice);
    host::testing::click(child<QPushButton>(window, "btnAtualizar"));
    settle();
}

void EntriesWindowTest::refusesANoteBeforeAConfirmation()
{
    m_world->find<QAction>("actNotaConfirmacao")->trigger();
    settle();
    QCOMPARE(m_world->presenter().texts().size(), 1);
    QVERIFY2(m_world->presenter().texts().first().contains(QStringLiteral("Nenhuma entrada")),
             qPrintable(m_world->presenter().texts().first()));
}

void EntriesWindowTest::confirmsAndSavesTheNote()
{
    QString error;
    QVERIFY2(
        m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 1, 1), QDate(2025, 2, 28), &error),
        qPrintable(error));
    records::RecordSet *notas = set("cdsNotas");
    const int entryColumn = notas->fieldIndex(fields::NRLANCTONF);
    for (int row = 0; row < notas->recordCount(); ++row) {
        const QString entry = notas->value(row, entryColumn).toString();
        // Whatever else the period brings stays unmarked, so the confirmation makes two entries
        // and the page count below can be exact.
        if (entry == QLatin1String("1001") || entry == QLatin1String("1002")) {
            // edit() works on the current row, so the move comes first, and the field is written
            // between edit() and post(). The value() call above takes a row number and does not
            // depend on the current position.
            notas->moveTo(row);
            notas->edit();
            notas->fieldByName(fields::IDMARCADO).setAsString(records::marker::Marked);
            notas->post();
        }
    }
    host::testing::click(m_world->find<host::CommandButton>("sbtConfirma"));
    settle();
    QVERIFY(entryOf(QStringLiteral("1001")) > 0);
    QVERIFY(entryOf(QStringLiteral("1002")) > 0);
    // Drops what the confirmation itself said and called. The checks below expect one information
    // message and look at the calls made for the note.
    m_world->presenter().clear();
    m_world->clearCalls();

    // The whole confirmation: both entries, one page each, from the database.
    const QString pdf = m_dir.filePath(QStringLiteral("confirmacao.pdf"));
    saveNoteAs(pdf);
    m_world->find<QAction>("actNotaConfirmacao")->trigger();
    settle();
    QStringList methods;
    for (const e2e::Call &call : m_world->calls())
        methods << call.method;
    QVERIFY2(methods.contains(QStringLiteral("NotaRecebimento")), qPrintable(methods.join(u' ')));
    // If the file is missing, the presenter's texts are printed, since they are where a failed
    // save would have been explained to the clerk.
    QVERIFY2(QFile::exists(pdf), qPrintable(m_world->presenter().texts().join(u'|')));
    QCOMPARE(pagesOf(pdf), 2);
    const QString text = textOf(pdf);
    // The entry numbers come from the database, so the PDF is held against what was stored. The
    // products show that both invoices are in it: Parafuso and Porca belong to 1001, Arruela to
    // 1002.
    for (const QString &expected :
         {QStringLiteral("Entrada %1").arg(entryOf(QStringLiteral("1001"))),
          QStringLiteral("Entrada %1").arg(entryOf(QStringLiteral("1002"))), QStringLiteral("Nota fiscal: NF1001"),
          QStringLiteral("Nota fiscal: NF1002"), QStringLiteral("Filial de origem: 0001 - Matriz"),
          QStringLiteral("Filial de destino: 0002 - Filial Centro"), QStringLiteral("Parafuso"),
          QStringLiteral("Porca"), QStringLiteral("Arruela"), QStringLiteral("Transportador"),
          QStringLiteral("Recebedor"), QStringLiteral("Página 2 de 2")})
        QVERIFY2(text.contains(expected), qPrintable(expected));
    const QStringList said = m_world->presenter().textsOf(host::Presenter::Kind::Information);
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QStringLiteral("(2 página(s))")), qPrintable(said.first()));

    // The current invoice alone, when it was received here.
    for (int row = 0; row < notas->recordCount(); ++row) {
        // Making 1002 current lets the checks at the end tell a correct note from one made for
        // invoice 1001 or for the whole confirmation.
        if (notas->value(row, entryColumn).toString() == QLatin1String("1002"))
            notas->moveTo(row);
    }
    const QString one = m_dir.filePath(QStringLiteral("atual.pdf"));
    saveNoteAs(one);
    m_world->find<QAction>("actNotaAtual")->trigger();
    settle();
    QCOMPARE(pagesOf(one), 1);
    QVERIFY(textOf(one).contains(QStringLiteral("Nota fiscal: NF1002")));
    QVERIFY(!textOf(one).contains(QStringLiteral("NF1001")));
}

void EntriesWindowTest::listsAndFiltersTheEntries()
{
    QWidget *window = openEntries();
    QVERIFY(window);
    QCOMPARE(child<QLineEdit>(window, "edtFilial")->text(), QStringLiteral("0002"));
    list(window);
    // The model pointer is kept across the refreshes below, so the window must refill this model
    // rather than replace it.
    const QAbstractItemModel *rows = child<QTableView>(window, "grdEntradas")->model();
    QCOMPARE(rows->rowCount(), 2);
    QStringList invoices;
    for (int row = 0; row < rows->rowCount(); ++row)
        invoices << rows->index(row, 3).data().toString();
    // Sorted first, so the listing order does not matter. The check of row 0 that follows holds
    // for either entry, as both come from branch 0001.
    invoices.sort();
    QCOMPARE(invoices, (QStringList{QStringLiteral("NF1001"), QStringLiteral("NF1002")}));
    QCOMPARE(rows->index(0, 1).data().toString(), QStringLiteral("0001 - Matriz"));
    QCOMPARE(child<QLabel>(window, "lblTotal")->text(), QStringLiteral("2 entradas"));

    list(window, QStringLiteral("NF1002"));
    QCOMPARE(rows->rowCount(), 1);
    // Column 0 holds the entry number and column 10 whether the entry was reversed;
    // reversesAnEntry sees the latter turn to "Sim".
    QCOMPARE(rows->index(0, 0).data().toLongLong(), entryOf(QStringLiteral("1002")));
    QCOMPARE(rows->index(0, 10).data().toString(), QStringLiteral("Não"));

    // A period that ends before it begins is refused, the list kept.
    child<QDateEdit>(window, "dtInicial")->setDate(QDate::currentDate().addDays(2));
    // The end still stands at tomorrow from list(), so a start on the day after tomorrow reverses
    // the period by one day.
    host::testing::click(child<QPushButton>(window, "btnAtualizar"));
    settle();
    QCOMPARE(m_world->presenter().texts().size(), 1);
    QVERIFY(m_world->presenter().texts().first().startsWith(QStringLiteral("O primeiro dia")));
    QCOMPARE(rows->rowCount(), 1);
    child<QDateEdit>(window, "dtInicial")->setDate(QDate::currentDate().addDays(-1));
}

// The test runs at UTC-3 (TZ, set by its CMake file): an entry at 23:30 of
// a local day is 02:30 UTC of the next, and must be listed on the day the
// clerk lived it.
void EntriesWindowTest::listsTheClerksLocalDays()
{
    // Three days back keeps this entry apart from that of invoice 1002, which was dated at the
    // confirmation. Neither this day nor the next can contain the other entry, so the counts of 1
    // and 0 below are exact.
    const QDate day = QDate::currentDate().addDays(-3);
    const QDateTime lateLocal(day, QTime(23, 30));
    QVERIFY2(lateLocal.offsetFromUtc() < 0, "the test needs a zone west of UTC (TZ)");
    // Confirms that the local and the UTC date really differ; if they were the same, the listings
    // below would prove nothing.
    QCOMPARE(lateLocal.toUTC().date(), day.addDays(1));
    const qint64 entry = entryOf(QStringLiteral("1001"));
    QVERIFY(m_world->exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"),
                          {lateLocal.toUTC(), entry}));
    QWidget *window = openEntries();
    QVERIFY(window);
    const QAbstractItemModel *rows = child<QTableView>(window, "grdEntradas")->model();
    // A period of a single day, without the slack that list() adds, so an entry shifted by the
    // time zone falls out of it.
    const auto listDay = [&](QDate d) {
        World::retype(child<QLineEdit>(window, "edtNota"), QString());
        child<QDateEdit>(window, "dtInicial")->setDate(d);
        child<QDateEdit>(window, "dtFinal")->setDate(d);
        host::testing::click(child<QPushButton>(window, "btnAtualizar"));
        settle();
    };
    listDay(day);
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(rows->index(0, 0).data().toLongLong(), entry);
    // The stored UTC time has to come back as local time: 02:30 UTC reads 23:30 on the day before.
    QCOMPARE(rows->index(0, 5).data().toString(),
             day.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" 23:30:00"));
    // This is the entry's date in UTC. A filter that compared UTC days would list it here instead
    // of under its local day.
    listDay(day.addDays(1));
    QCOMPARE(rows->rowCount(), 0);
    // Back to the present, because the tests that follow use list(), whose period starts
    // yesterday, and expect to find this entry in it.
    QVERIFY(m_world->exec(QStringLiteral("UPDATE ENTRADA SET DTHRENTRADA = ? WHERE NRENTRADA = ?"),
                          {QDateTime::currentDateTimeUtc(), entry}));
}

void EntriesWindowTest::printsANoteAgain()
{
    QWidget *window = openEntries();
    QVERIFY(window);
    list(window);
    auto *grid = child<QTableView>(window, "grdEntradas");
    // The note covers the selected rows: two entries selected give the two pages checked below.
    grid->selectAll();
    const QString pdf = m_dir.filePath(QStringLiteral("de-novo.pdf"));
    saveNoteAs(pdf);
    host::testing::click(child<QPushButton>(window, "btnNota"));
    settle();
    QCOMPARE(pagesOf(pdf), 2);
    const QString text = textOf(pdf);
    QVERIFY(text.contains(QStringLiteral("NF1001")));
    QVERIFY(text.contains(QStringLiteral("NF1002")));
}

void EntriesWindowTest::offersTheReversalOnlyWithTheRight()
{
    QWidget *window = openEntries();
    QVERIFY(window);
    // Without a WHERE clause the change reaches the whole operator table, the logged-in clerk
    // included. The window is already open, so the lost right has to take effect on the next
    // refresh and not just on opening.
    QVERIFY(m_world->exec(QStringLiteral("UPDATE OPERADOR SET IDESTORNA = 'N'")));
    list(window);
    auto *reverse = child<QPushButton>(window, "btnEstornar");
    auto *command = child<QAction>(window, "actEstornar");
    QVERIFY(reverse && command);
    QVERIFY(!reverse->isVisible());
    // Hiding the button is not enough: an action still attached to the window could be reached by
    // a shortcut.
    QVERIFY(!window->actions().contains(command));
    // Even triggered, it asks nothing and calls nothing.
    m_world->clearCalls();
    command->trigger();
    settle();
    QVERIFY(m_world->calls().isEmpty());

    QVERIFY(m_world->exec(QStringLiteral("UPDATE OPERADOR SET IDESTORNA = 'S'")));
    list(window);
    QVERIFY(reverse->isVisible());
    QVERIFY(window->actions().contains(command));

    // The reason is required: "Estornar" stays disabled on blanks;
    // cancelling sends nothing.
    onNextModal([](QDialog *dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("dlgMotivoEstorno"));
        auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("btnConfirmarEstorno"));
        auto *reason = dialog->findChild<QPlainTextEdit *>(QStringLiteral("memMotivo"));
        QVERIFY(!confirm->isEnabled());
        reason->setPlainText(QStringLiteral("   "));
        QVERIFY(!confirm->isEnabled());
        // The field cuts the text at 200 characters, so 250 typed leave 200, and the shortened
        // reason is still accepted.
        reason->setPlainText(QStringLiteral("x").repeated(250));
        QCOMPARE(reason->toPlainText().size(), 200);
        QVERIFY(confirm->isEnabled());
        dialog->reject();
    });
    m_world->clearCalls();
    host::testing::click(reverse);
    settle();
    QVERIFY(m_world->calls().isEmpty());
}

void EntriesWindowTest::reversesAnEntry()
{
    // Grants the right itself instead of relying on the state the preceding test left.
    QVERIFY(m_world->exec(QStringLiteral("UPDATE OPERADOR SET IDESTORNA = 'S'")));
    QWidget *window = openEntries();
    QVERIFY(window);
    auto *grid = child<QTableView>(window, "grdEntradas");
    const QAbstractItemModel *rows = grid->model();
    auto *reverse = child<QPushButton>(window, "btnEstornar");
    // Queues the answer to the reason dialog, and must be called before the click that opens it.
    // The inner lambda copies the text, as the caller's string is gone by the time the dialog
    // appears.
    const auto reasonIs = [](const QString &reason) {
        onNextModal([reason](QDialog *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("memMotivo"))->setPlainText(reason);
            dialog->findChild<QPushButton *>(QStringLiteral("btnConfirmarEstorno"))->click();
        });
    };

    // Refused by the server when the branch no longer holds what it took
    // in: its words shown, nothing changed.
    const qint64 first = entryOf(QStringLiteral("1001"));
    list(window, QStringLiteral("NF1001"));
    QCOMPARE(rows->rowCount(), 1);
    grid->setCurrentIndex(rows->index(0, 0));
    // Emptying P1 and P2 blocks the entry of invoice 1001 but not that of 1002, whose reversal
    // succeeds further down with this stock still at zero.
    QVERIFY(m_world->exec(
        QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = 0 WHERE CDFILIAL = '0002' AND CDPRODUTO IN ('P1', 'P2')")));
    reasonIs(QStringLiteral("recebida por engano"));
    // Scripts the reply to the confirmation question, true for yes. It has to be in place before
    // the click, since the question is put while the click is being handled.
    m_world->presenter().answers = {true};
    host::testing::click(reverse);
    settle();
    QCOMPARE(m_world->presenter().questions.size(), 1);
    QVERIFY(m_world->presenter().questions.first().contains(QStringLiteral("Estornar a entrada %1").arg(first)));
    const QStringList warned = m_world->presenter().textsOf(host::Presenter::Kind::Warning);
    QCOMPARE(warned.size(), 1);
    QVERIFY2(warned.first().contains(QStringLiteral("entrada %1").arg(first)), qPrintable(warned.first()));
    QCOMPARE(rows->index(0, 10).data().toString(), QStringLiteral("Não"));
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM ESTORNOENTRADA")), 0);

    // "No" to the question sends nothing.
    m_world->presenter().clear();
    m_world->clearCalls();
    const qint64 second = entryOf(QStringLiteral("1002"));
    list(window, QStringLiteral("NF1002"));
    grid->setCurrentIndex(rows->index(0, 0));
    reasonIs(QStringLiteral("recebida por engano"));
    m_world->presenter().answers = {false};
    host::testing::click(reverse);
    settle();
    // The list was refreshed after clearCalls(), so the check looks for the method by name instead
    // of demanding that nothing was called.
    for (const e2e::Call &call : m_world->calls())
        QVERIFY(call.method != QLatin1String("EstornaEntrada"));

    // Reversed: the verdict, the mark in the list, the invoice pending in
    // the receipt window's next fetch.
    m_world->presenter().clear();
    // The entry of 1002 is still the current row: the refused question changed nothing, so no new
    // listing or selection is needed.
    reasonIs(QStringLiteral("recebida por engano"));
    m_world->presenter().answers = {true};
    host::testing::click(reverse);
    settle();
    const QStringList told = m_world->presenter().textsOf(host::Presenter::Kind::Information);
    QCOMPARE(told.size(), 1);
    // The number of the reversal is not known here, so the comparison stops just before it.
    QVERIFY2(told.first().startsWith(QStringLiteral("Entrada %1 estornada (estorno nº ").arg(second)),
             qPrintable(told.first()));
    QVERIFY(told.first().contains(QStringLiteral("NF1002")));
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(rows->index(0, 10).data().toString(), QStringLiteral("Sim"));
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM ESTORNOENTRADA WHERE NRENTRADA = ?"), {second}), 1);

    // Once only: the client says so without asking the server.
    m_world->presenter().clear();
    m_world->clearCalls();
    // No reason is queued this time, because the refusal has to come before the reason dialog
    // would open.
    host::testing::click(reverse);
    settle();
    QCOMPARE(m_world->presenter().texts().size(), 1);
    QVERIFY(m_world->presenter().texts().first().contains(QStringLiteral("já foi estornada")));
    QVERIFY(m_world->calls().isEmpty());

    QString error;
    QVERIFY2(
        m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 1, 1), QDate(2025, 2, 28), &error),
        qPrintable(error));
    records::RecordSet *notas = set("cdsNotas");
    QStringList listed;
    for (int row = 0; row < notas->recordCount(); ++row)
        listed << notas->value(row, notas->fieldIndex(fields::NRLANCTONF)).toString();
    // The new fetch offers 1002 again because its entry was reversed, while 1001, whose reversal
    // was refused, still counts as received and stays out.
    QVERIFY2(listed.contains(QStringLiteral("1002")), qPrintable(listed.join(u' ')));
    QVERIFY(!listed.contains(QStringLiteral("1001")));
}

QTEST_MAIN(EntriesWindowTest)
#include "tst_entrieswindow.moc"
