// The filter dialog and the fetch: the dialog as the clerk sees it, the
// date and operation-type checks, getNotas as it reaches the real
// application server, the two lists it loads, the inputs that carry over to
// the next use, server failures, and the item list following the invoice
// list.

#include "world.h"

#include "host/commandbutton.h"
#include "host/colors.h"
#include "host/datagrid.h"
#include "host/dateeditor.h"
#include "host/edit.h"
#include "host/groupbox.h"
#include "host/hostcontext.h"
#include "host/hostquery.h"
#include "host/hoststringfield.h"
#include "host/keyedtextlist.h"
#include "host/label.h"
#include "host/lookupbutton.h"
#include "host/maskedit.h"
#include "host/radiobutton.h"
#include "host/serverlink.h"
#include "host/testing/layoutchecks.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "protocol/server.h"
#include "protocol/value.h"

#include "records/recordset.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QtTest>

using namespace host::testing;
using e2e::child;
using e2e::oleOf;
using e2e::shown;
using e2e::World;
using e2e::checkNoModalLeft;
using e2e::startWorld;
using Kind = host::Presenter::Kind;
namespace data = e2e::data;

namespace {

// The text of the busy indicator, expected both during a successful fetch and behind the messages
// of the dialog's own checks.
const QString fetching = QStringLiteral("Buscando dados do Servidor...");

// The clerk's inputs in the dialog. Dates as typed ("" leaves the editor
// blank); `list` picks those rows of the operation-type list (empty: all
// types).
struct Inputs
{
    // The tests fill this struct by position, so the order of the fields matters: {"", "",
    // "01/01/2025", "31/01/2025", {}} means a blank issue range, January as the entry range and no
    // picked types.
    QString emisIni;
    QString emisFin;
    QString entrIni;
    QString entrFin;
    QList<int> list;
};

host::DateEditor *editor(QWidget *dialog, const char *name)
{
    return child<host::DateEditor>(dialog, name);
}

// Types the digits alone, "01/01/2025" as "01012025"; the separators are back when the date is
// read from the editor. An empty text clears the editor.
void typeDate(host::DateEditor *date, const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('/'));
    World::retype(date, digits);
}

// What the dialog shows, read inside its run.
struct Seen
{
    // Plain copies of the dialog's state, so the checks can run after the dialog has gone.
    QStringList dates; // the four editors, issue then entry
    bool lista = false;
    bool lookupEnabled = false;
    QString focus;
};

Seen look(QWidget *dialog)
{
    Seen seen;
    // The order here fixes the order of the list that the tests compare: issue start, issue end,
    // entry start, entry end.
    for (const char *name : {"depDtEmisIni", "depDtEmisFin", "depDtEntrIni", "depDtEntrFin"})
        seen.dates << editor(dialog, name)->Text();
    seen.lista = child<host::RadioButton>(dialog, "rdbLista")->Checked();
    seen.lookupEnabled = child<host::LookupButton>(dialog, "btpPesqTipOp")->Enabled();
    // With no widget in focus the name stays empty, so a comparison fails on it instead of
    // dereferencing null.
    seen.focus = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    return seen;
}

// The text of each row of a grid, column by column, as the clerk sees it.
QStringList rowsOf(host::DataGrid *grid, const QString &field)
{
    QStringList rows;
    // The column is found by its field name, so the result does not hang on the layout of the
    // grid. The rows come in the order the model holds them, which the comparisons in the tests
    // take as significant.
    const int column = host::ColumnIndexOf(grid, field);
    QAbstractItemModel *model = grid->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, column).data().toString();
    return rows;
}

} // namespace

// Lets QTest carry Inputs in a data column and QFETCH read it back. The macro specialises a Qt
// template and has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Inputs)

class FilterFetchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void firstUseLeftWithoutAFetch();
    void dialogAsBuilt_data();
    void dialogAsBuilt();
    void dialogComponentsLieInsideTheirParentsApart();
    void dialogSettings();
    void typicalUse();
    void getNotasArguments_data();
    void getNotasArguments();
    void dateAndTypeFailures_data();
    void dateAndTypeFailures();
    void leavingAnEditorWithNoDateIsRefused();
    void secondUseRestoresTheDatesAndTheList();
    void todosAfterListaChoosesAllTypesAgain();
    void fetchWithNoInvoices();
    void byReferenceArgumentsComeBack();
    void serverFailureKeepsThePreviousFetch_data();
    void serverFailureKeepsThePreviousFetch();
    void itemsFollowTheInvoiceList();
    void fetchAfterTheModuleWasReloaded();

private:
    // Fills the dialog and confirms; returns true when the dialog closed.
    bool fillAndConfirm(host::FilterDialogBase *dialog, const Inputs &inputs);
    // Types the four dates; the entry start last, so that a bad one is met
    // by the confirmation rather than by leaving its editor.
    static void typeDates(QWidget *dialog, const Inputs &inputs);
    // One successful fetch from `origin` to 0002 with these inputs. Its
    // checks only return from it: callers stop on QTest::currentTestFailed().
    void fetch(const QString &origin, const Inputs &inputs);
    QString var(const char *name) const { return m_world->variable<QString>(name); }
    records::RecordSet *set(const char *name) const { return m_world->find<records::RecordSet>(name); }

    std::unique_ptr<World> m_world;
};

void FilterFetchTest::initTestCase()
{
    startWorld(m_world);
}

void FilterFetchTest::cleanupTestCase()
{
    m_world.reset();
}

// Runs before each test and each data row, so counts of calls and messages start from zero while
// the world and the module's variables carry over.
void FilterFetchTest::init()
{
    m_world->presenter().clear();
    m_world->clearCalls();
}

void FilterFetchTest::cleanup()
{
    checkNoModalLeft();
    // However a test leaves the dialog, the busy indicator must be down again and the module's
    // pointer to its dialog back at null; a stale pointer would refer to a dialog that no longer
    // exists.
    QVERIFY(!m_world->presenter().busyShown);
    QCOMPARE(m_world->variable<void *>("frmFiltroRecebRemes"), nullptr);
}

void FilterFetchTest::typeDates(QWidget *dialog, const Inputs &inputs)
{
    typeDate(editor(dialog, "depDtEmisIni"), inputs.emisIni);
    typeDate(editor(dialog, "depDtEmisFin"), inputs.emisFin);
    typeDate(editor(dialog, "depDtEntrFin"), inputs.entrFin);
    typeDate(editor(dialog, "depDtEntrIni"), inputs.entrIni);
}

// Types the dates, settles the choice of types and confirms. The result is false when the dialog
// is still visible, which is how a refused input or a failed call shows itself.
bool FilterFetchTest::fillAndConfirm(host::FilterDialogBase *dialog, const Inputs &inputs)
{
    typeDates(dialog, inputs);
    if (!inputs.list.isEmpty()) {
        click(child<host::RadioButton>(dialog, "rdbLista"));
        m_world->presenter().rowsAnswers = {inputs.list};
        click(child<host::LookupButton>(dialog, "btpPesqTipOp"));
    } else {
        // Clicked even though it may be chosen already: the dialog takes its choice of types from
        // a module variable, which may still hold a list picked in an earlier test.
        click(child<host::RadioButton>(dialog, "rdbTodos"));
    }
    click(dialog->sbtConfirma);
    return !dialog->isVisible();
}

void FilterFetchTest::fetch(const QString &origin, const Inputs &inputs)
{
    // The outcome leaves the lambda through this flag, because a failed QVERIFY inside it would
    // end the lambda and not the fetch. It starts false, so a dialog that did not run counts as a
    // failure too.
    bool closed = false;
    QVERIFY(m_world->openFilter(origin, QStringLiteral("2"), [&](host::FilterDialogBase *dialog) {
        closed = fillAndConfirm(dialog, inputs);
    }));
    QVERIFY2(closed, qPrintable(m_world->presenter().texts().join(" | ")));
}

// The host may unload the module and load it again (its menu does); what
// the module left behind in the host's libraries must not outlive it.
void FilterFetchTest::fetchAfterTheModuleWasReloaded()
{
    QString error;
    // The fetch before the reload makes the module use the host's libraries, so there is something
    // it could leave behind. The same fetch afterwards must succeed and bring invoices.
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                            QDate(2025, 1, 31), &error),
             qPrintable(error));
    QVERIFY2(m_world->reloadModule(&error), qPrintable(error));
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                            QDate(2025, 1, 31), &error),
             qPrintable(error));
    QVERIFY(!set("cdsNotas")->isEmpty());
}

void FilterFetchTest::firstUseLeftWithoutAFetch()
{
    QString error;
    // A reloaded module starts with its variables at their initial values, so the first use can be
    // tested whatever ran earlier in the process.
    QVERIFY2(m_world->reloadModule(&error), qPrintable(error));
    QCOMPARE(m_world->variable<bool>("boPrimVez"), true);

    // First use: the clerk types dates, picks a list and leaves with Esc.
    Seen first;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"), [&](host::FilterDialogBase *dialog) {
        first = look(dialog);
        typeDate(editor(dialog, "depDtEmisIni"), QStringLiteral("01/01/2025"));
        typeDate(editor(dialog, "depDtEntrIni"), QStringLiteral("01/01/2025"));
        click(child<host::RadioButton>(dialog, "rdbLista"));
        // Row 1 is the second row of the picker and stands for type 52, as the check of the
        // variable below shows.
        m_world->presenter().rowsAnswers = {QList<int>{1}};
        click(child<host::LookupButton>(dialog, "btpPesqTipOp"));
        pressKey(editor(dialog, "depDtEntrIni"), Qt::Key_Escape);
    }));
    // A list of four empty strings, one per editor: on first use no date is proposed.
    QCOMPARE(first.dates, QStringList(4));
    QVERIFY(!first.lista);
    QVERIFY(!first.lookupEnabled);
    // Opening the dialog is enough to end the first use, even when the clerk leaves without a
    // fetch.
    QCOMPARE(m_world->variable<bool>("boPrimVez"), false);
    // The picked types go into the module variable at once, whereas the dates are stored after a
    // successful fetch. That is why the one survives Esc and the other stays empty.
    QCOMPARE(var("stListaTpOp"), QStringLiteral("52"));
    QCOMPARE(var("dtEntrIni"), QString());
    QVERIFY(m_world->calls().isEmpty());

    // Next use: no fetch has succeeded, so nothing is restored; the choice
    // of types still comes from the module variable.
    Seen second;
    // The branches are still typed from the first opening, so leaving the panel is enough to open
    // the dialog again.
    QVERIFY(m_world->leavePanelInto([&](host::FilterDialogBase *dialog) {
        second = look(dialog);
        dialog->Close();
    }));
    QCOMPARE(second.dates, QStringList(4));
    QVERIFY(second.lista);
    QVERIFY(second.lookupEnabled);
    QVERIFY(!set("cdsNotas")->isOpen());
    QVERIFY(!m_world->find<host::CommandButton>("sbtConfirma")->Enabled());
}

// The row's tag is the object name of the component under test. Positions are relative to the
// parent named in the first column, and controls that have no caption expect an empty one.
void FilterFetchTest::dialogAsBuilt_data()
{
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    QTest::newRow("grbDtEmissao") << "grbFiltroPadrao" << QRect(8, 8, 185, 70) << "Data de Emissão";
    QTest::newRow("lblDtEmisIni") << "grbDtEmissao" << QRect(8, 23, 35, 13) << "Inicial";
    QTest::newRow("depDtEmisIni") << "grbDtEmissao" << QRect(56, 18, 121, 21) << "";
    QTest::newRow("lblDtEmisFin") << "grbDtEmissao" << QRect(8, 45, 28, 13) << "Final";
    QTest::newRow("depDtEmisFin") << "grbDtEmissao" << QRect(56, 42, 121, 21) << "";
    QTest::newRow("grbDtEntrada") << "grbFiltroPadrao" << QRect(196, 8, 185, 70) << "Data de Entrada";
    QTest::newRow("lblDtEntrIni") << "grbDtEntrada" << QRect(8, 23, 35, 13) << "Inicial";
    QTest::newRow("depDtEntrIni") << "grbDtEntrada" << QRect(56, 18, 121, 21) << "";
    QTest::newRow("lblDtEntrFin") << "grbDtEntrada" << QRect(8, 45, 28, 13) << "Final";
    QTest::newRow("depDtEntrFin") << "grbDtEntrada" << QRect(56, 42, 121, 21) << "";
    QTest::newRow("grbTipoOpera") << "grbFiltroPadrao" << QRect(383, 8, 130, 70) << "Tipo de Operação";
    QTest::newRow("rdbTodos") << "grbTipoOpera" << QRect(8, 19, 59, 17) << "Todos";
    QTest::newRow("rdbLista") << "grbTipoOpera" << QRect(8, 43, 57, 17) << "Lista";
    QTest::newRow("btpPesqTipOp") << "grbTipoOpera" << QRect(66, 40, 21, 21) << "";
}

void FilterFetchTest::dialogAsBuilt()
{
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    QWidget *widget = nullptr;
    QString parentName;
    QRect actual;
    QString actualCaption;
    bool bold = false;
    // The dialog is open just while the lambda runs, so the properties are copied out here and
    // compared later. After the run the widget pointer is tested for null and no longer
    // dereferenced.
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"), [&](host::FilterDialogBase *dialog) {
        widget = dialog->findChild<QWidget *>(name);
        if (widget) {
            parentName = widget->parentWidget()->objectName();
            actual = widget->geometry();
            bold = widget->font().bold();
            // The caption is read through the concrete type, so a component that is none of these
            // three, such as an editor, leaves it empty, as the table expects.
            if (auto *group = qobject_cast<host::GroupBox *>(widget))
                actualCaption = group->Caption();
            else if (auto *label = qobject_cast<host::Label *>(widget))
                actualCaption = label->Caption();
            else if (auto *radio = qobject_cast<host::RadioButton *>(widget))
                actualCaption = radio->Caption();
        }
        dialog->Close();
    }));
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(parentName, parent);
    QCOMPARE(actualCaption, caption);
    // Group boxes and what they label are bold; the editors are not.
    if (!name.startsWith(QLatin1String("btp")))
        QCOMPARE(bold, !name.startsWith(QLatin1String("dep")));
    // A label's width is left out of the comparison, since it depends on the text and the font.
    // The overlap test covers the case of a label that grows too far.
    if (name.startsWith(QLatin1String("lbl"))) {
        QCOMPARE(actual.topLeft(), geometry.topLeft()); // labels may grow to their text
        QCOMPARE(actual.height(), geometry.height());
    } else {
        QCOMPARE(actual, geometry);
    }
}

// What the clerk would see at once: an editor cut off by its group box, or a
// label grown to its text under the editor beside it.
void FilterFetchTest::dialogComponentsLieInsideTheirParentsApart()
{
    QStringList outside;
    QStringList overlapping;
    // Both lists are gathered while the dialog is open, because the positions of its components
    // exist only then. On failure the offending components are named in the message.
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"), [&](host::FilterDialogBase *dialog) {
        outside = host::testing::componentsOutsideTheirParent(dialog);
        overlapping = host::testing::overlappingComponents(dialog);
        dialog->Close();
    }));
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    QVERIFY2(overlapping.isEmpty(), qPrintable(overlapping.join(QStringLiteral("; "))));
}

void FilterFetchTest::dialogSettings()
{
    // Collected in one go while the dialog is open, then compared after it has closed, so a failed
    // comparison cannot leave the dialog standing.
    struct
    {
        QString caption;
        QSize size;
        QString code;
        QList<bool> commandsShown; // help, save, load, confirm
        QStringList texts;
        QStringList sql;
        QStringList fields;
        bool sourceIsQuery = false;
        QList<QColor> validColours;
        QList<QStringList> weekDays;
        QList<QColor> colours;     // issue start, issue end, entry start, entry end
        bool todos = false;
        bool lookupEnabled = true;
        QString lookup;            // hint, associated control, empty-list text
    } got;
    // The index in this list is the index into the colours below: 0 and 1 are the issue range, 2
    // and 3 the entry range.
    const char *editors[] = {"depDtEmisIni", "depDtEmisFin", "depDtEntrIni", "depDtEntrFin"};
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"), [&](host::FilterDialogBase *d) {
        got.caption = d->windowTitle();
        got.size = d->size();
        got.code = d->lblCodTela->Caption();
        // The commands have different classes, and the braces need one common element type, hence
        // the casts to QWidget.
        for (QWidget *command : {static_cast<QWidget *>(d->sbtHelp), static_cast<QWidget *>(d->btfSaveOpc),
                                 static_cast<QWidget *>(d->btfLoadOpc), static_cast<QWidget *>(d->sbtConfirma)})
            got.commandsShown << command->isVisible();
        got.texts = d->msgPadrao->items();
        auto *query = child<host::HostQuery>(d, "qryTipoOperac");
        got.sql = query->SQL();
        // One string per field holds its name, label and size, so "CDTIPOOPER Código 2" checks
        // three properties at once.
        for (host::HostStringField *f : query->declaredFields())
            got.fields << QStringLiteral("%1 %2 %3").arg(f->FieldName(), f->DisplayLabel()).arg(f->Size());
        // The data source must point at this very query and not just at one with the same
        // contents, so the pointers are compared.
        got.sourceIsQuery = d->findChild<records::DataSource *>(QStringLiteral("dtsTipoOperac"))->dataSet() == query;
        for (const char *name : editors) {
            got.validColours << editor(d, name)->validDateColor();
            got.weekDays << editor(d, name)->weekDayNames();
            got.colours << editor(d, name)->color();
        }
        got.todos = child<host::RadioButton>(d, "rdbTodos")->Checked();
        auto *lookup = child<host::LookupButton>(d, "btpPesqTipOp");
        got.lookupEnabled = lookup->Enabled();
        got.lookup = lookup->Hint() + " | " + lookup->associatedControl()->objectName() + " | "
                     + lookup->emptyListText();
        d->Close();
    }));

    QCOMPARE(got.caption, QStringLiteral("Filtro de Recebimento de Remessa"));
    QCOMPARE(got.size, QSize(572, 83));
    QCOMPARE(got.code, QStringLiteral("QTR41001"));
    QCOMPARE(got.commandsShown, (QList<bool>{false, false, false, true}));
    QCOMPARE(got.texts, (QStringList{
                            "DtIni_Deve|Data inicial deve ser informada",
                            "DtFin_Deve|Data final deve ser informada",
                            "DtFin_Menos|Data final deve ser maior ou igual a data inicial",
                            "TpOp_deve|Tipo de Operação deve ser informado",
                        }));
    // The lines are compared with their leading blanks, so a change of indentation in the query
    // fails the test as well. The two conditions narrow what the picker offers, which
    // secondUseRestoresTheDatesAndTheList counts as two rows.
    QCOMPARE(got.sql, (QStringList{
                          "SELECT CDTIPOOPER, NMTIPOOPER",
                          "  FROM TIPOOPERAC",
                          " WHERE IDENTRSAIDOP = 'S'",
                          "   AND IDORIGDESTOP = 'L'",
                          " ORDER BY CDTIPOOPER",
                      }));
    QCOMPARE(got.fields, (QStringList{"CDTIPOOPER Código 2", "NMTIPOOPER Nome 30"}));
    QVERIFY(got.sourceIsQuery);
    const QStringList days = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(got.validColours[i], host::clBlue);
        QCOMPARE(got.weekDays[i], days);
    }
    // The entry range must be filled; the optional issue range keeps the
    // editor's own colour.
    QCOMPARE(got.colours[2], host::clInfoBk);
    QCOMPARE(got.colours[3], host::clInfoBk);
    QVERIFY(got.colours[0] != host::clInfoBk);
    QCOMPARE(got.colours[0], got.colours[1]);
    // The choice of types is the one the module variable holds.
    QCOMPARE(got.todos, var("stListaTpOp") == QLatin1String("T"));
    // The lookup button is enabled exactly when "Lista" is chosen. The expectation is taken from
    // the current state, as the tests before this one decide which of the two it is.
    QCOMPARE(got.lookupEnabled, !got.todos);
    QCOMPARE(got.lookup, QStringLiteral("Pesquisar | rdbLista | Não há Tipo de Operação cadastrado"));
}

void FilterFetchTest::typicalUse()
{
    auto *confirm = m_world->find<host::CommandButton>("sbtConfirma");
    auto *invoices = m_world->find<host::DataGrid>("dbgNotas");
    auto *items = m_world->find<host::DataGrid>("dbgItens");
    // The confirm command stays disabled until a fetch brings invoices; it is checked again after
    // the fetch and once the lists are discarded.
    QVERIFY(!confirm->Enabled());

    // The origin is named as soon as its field is left.
    auto *origin = m_world->find<host::MaskEdit>("medFilialSaida");
    World::retype(origin, QStringLiteral("1"));
    // Leaving the field fills the code up to four digits, "1" to "0001", and looks up the name of
    // the branch.
    pressTab(origin);
    QCOMPARE(origin->Text(), QStringLiteral("0001"));
    QCOMPARE(m_world->find<host::Edit>("edtNmFilSaid")->Text(), data::Matriz);
    World::retype(m_world->find<host::MaskEdit>("medFilialDestino"), QStringLiteral("2"));

    // Leaving the panel opens the dialog; the clerk gives January's entries.
    bool ownDialog = false;
    QString caption;
    bool closed = false;
    const bool opened = m_world->leavePanelInto([&](host::FilterDialogBase *dialog) {
        // Compared during the run, because the module's variable is null again once the dialog has
        // gone.
        ownDialog = m_world->variable<void *>("frmFiltroRecebRemes") == dialog;
        caption = dialog->windowTitle();
        closed = fillAndConfirm(dialog, {QString(), QString(), "01/01/2025", "31/01/2025", {}});
    });
    QVERIFY(opened);
    QVERIFY(ownDialog);
    QCOMPARE(caption, QStringLiteral("Filtro de Recebimento de Remessa"));
    QVERIFY2(closed, qPrintable(m_world->presenter().texts().join(" | ")));
    QVERIFY(m_world->presenter().messages.isEmpty());

    // Under the busy indicator over the receipt window.
    const auto &busy = m_world->presenter().busyEvents;
    // One show and one hide: the indicator is neither left up nor raised a second time for the
    // item list.
    QCOMPARE(m_world->presenter().busyShows(), 1);
    QCOMPARE(m_world->presenter().busyHides(), 1);
    QVERIFY(busy[0].show);
    QCOMPARE(busy[0].window.data(), m_world->window());
    QCOMPARE(busy[0].kind, 6);
    QCOMPARE(busy[0].text, fetching);
    // A single call brings both the invoices and their items.
    QCOMPARE(m_world->calls().size(), 1);

    // January's three invoices, the first one's items below them.
    QCOMPARE(rowsOf(invoices, "NRLANCTONF"), (QStringList{"1001", "1002", "10'3"}));
    QCOMPARE(rowsOf(items, "NMPRODUTO"), (QStringList{"Parafuso", "Porca"}));
    QVERIFY(confirm->Enabled());
    QCOMPARE(var("dtEntrIni"), QStringLiteral("01/01/2025"));
    QCOMPARE(var("dtEntrFin"), QStringLiteral("31/01/2025"));
    QCOMPARE(var("dtEmisIni"), QString());
    QCOMPARE(var("dtEmisFin"), QString());
    QCOMPARE(var("stTipOper"), QStringLiteral("T"));

    // Each move in the invoice grid shows that invoice's items.
    pressKey(invoices, Qt::Key_Down);
    // Three moves, down to the second and third invoice and back up, show that the items are
    // filtered anew for the current row and do not pile up.
    QCOMPARE(rowsOf(items, "NMPRODUTO"), QStringList{"Arruela"});
    pressKey(invoices, Qt::Key_Down);
    QCOMPARE(rowsOf(items, "NMPRODUTO"), (QStringList{"Parafuso", "Porca", "Arruela"}));
    pressKey(invoices, Qt::Key_Up);
    QCOMPARE(rowsOf(items, "NMPRODUTO"), QStringList{"Arruela"});

    // Coming back to the branches discards the lists.
    focusByUser(origin);
    QVERIFY(!set("cdsNotas")->isOpen());
    QVERIFY(!set("cdsItemProduto")->isOpen());
    QCOMPARE(invoices->model()->rowCount(), 0);
    QVERIFY(!confirm->Enabled());
}

void FilterFetchTest::getNotasArguments_data()
{
    QTest::addColumn<Inputs>("inputs");
    QTest::addColumn<QString>("types");     // stListaTpOp sent
    QTest::addColumn<double>("emisIni");    // OLE dates sent
    QTest::addColumn<double>("emisFin");
    QTest::addColumn<QString>("issueSwitch");
    QTest::addColumn<QStringList>("entries"); // invoices listed

    // Dates travel to the server as OLE day numbers. A blank issue date is sent as 0.0, and the
    // switch, "T" for a blank range and empty for a given one, tells the server whether the issue
    // dates count.
    const double jan1 = oleOf({2025, 1, 1});
    const double jan7 = oleOf({2025, 1, 7});
    QTest::newRow("issue dates blank") << Inputs{"", "", "01/01/2025", "31/01/2025", {}} << "T" << 0.0 << 0.0
                                       << "T" << QStringList{"1001", "1002", "10'3"};
    // The entry range is still the whole of January, but an issue range of 1 to 7 January leaves
    // out invoice 10'3.
    QTest::newRow("issue dates given") << Inputs{"01/01/2025", "07/01/2025", "01/01/2025", "31/01/2025", {}}
                                       << "T" << jan1 << jan7 << "" << QStringList{"1001", "1002"};
    // The same day as start and end is a valid range that includes that day: issued on 7 January
    // and entered on the 8th gives invoice 1002.
    QTest::newRow("equal dates") << Inputs{"07/01/2025", "07/01/2025", "08/01/2025", "08/01/2025", {}} << "T"
                                 << jan7 << jan7 << "" << QStringList{"1002"};
    // Row 0 of the picker is type 51. The period now runs through February, which adds invoice
    // 1004, while 1002 drops out because it is of type 52.
    QTest::newRow("picked types") << Inputs{"", "", "01/01/2025", "28/02/2025", {0}} << "51" << 0.0 << 0.0
                                  << "T" << QStringList{"1001", "10'3", "1004"};
}

void FilterFetchTest::getNotasArguments()
{
    QFETCH(Inputs, inputs);
    QFETCH(QString, types);
    QFETCH(double, emisIni);
    QFETCH(double, emisFin);
    QFETCH(QString, issueSwitch);
    QFETCH(QStringList, entries);

    fetch(QStringLiteral("1"), inputs);
    if (QTest::currentTestFailed())
        return;
    const QList<e2e::Call> calls = m_world->calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0].method, QStringLiteral("getNotas"));
    // The positions are origin, destination, types, entry start, entry end, issue start, issue end
    // and issue switch. The entry range comes before the issue range here, the reverse of the
    // order in the dialog and in Inputs.
    const QVariantList &a = calls[0].arguments;
    QCOMPARE(a.size(), 8);
    QCOMPARE(a[0], QVariant(QStringLiteral("0001")));
    QCOMPARE(a[1], QVariant(QStringLiteral("0002")));
    QCOMPARE(a[2], QVariant(types));
    const QDate entryFrom = QDate::fromString(inputs.entrIni, QStringLiteral("dd/MM/yyyy"));
    const QDate entryTo = QDate::fromString(inputs.entrFin, QStringLiteral("dd/MM/yyyy"));
    QCOMPARE(a[3].value<protocol::OleDate>().days, oleOf(entryFrom));
    QCOMPARE(a[4].value<protocol::OleDate>().days, oleOf(entryTo));
    QCOMPARE(a[5].value<protocol::OleDate>().days, emisIni);
    QCOMPARE(a[6].value<protocol::OleDate>().days, emisFin);
    QCOMPARE(a[7], QVariant(issueSwitch));

    // After the call the module variables must agree with what was sent: they are what the next
    // use of the dialog is filled from.
    QCOMPARE(var("stDataEmis"), issueSwitch);
    QCOMPARE(var("stListaTpOp"), types);
    QCOMPARE(var("stTipOper"), types);
    QCOMPARE(var("dtEmisIni"), inputs.emisIni);
    QCOMPARE(var("dtEmisFin"), inputs.emisFin);
    QCOMPARE(rowsOf(m_world->find<host::DataGrid>("dbgNotas"), "NRLANCTONF"), entries);
}

void FilterFetchTest::dateAndTypeFailures_data()
{
    QTest::addColumn<Inputs>("inputs");
    QTest::addColumn<bool>("lista");        // "Lista" chosen without a pick
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    // The issue and the entry range share the three texts, so the message alone does not say which
    // range is wrong. The focus does, and it is checked with the message.
    const QString start = QStringLiteral("Data inicial deve ser informada");
    const QString end = QStringLiteral("Data final deve ser informada");
    const QString order = QStringLiteral("Data final deve ser maior ou igual a data inicial");
    const QString ok1 = QStringLiteral("01/01/2025");
    const QString ok2 = QStringLiteral("31/01/2025");
    // The issue range is optional as a whole but not by halves: one date given demands the other.
    // The entry range has to be filled.
    QTest::newRow("issue end only") << Inputs{"", ok2, ok1, ok2, {}} << false << start << "depDtEmisIni";
    QTest::newRow("issue start only") << Inputs{ok1, "", ok1, ok2, {}} << false << end << "depDtEmisFin";
    QTest::newRow("issue start after end") << Inputs{ok2, ok1, ok1, ok2, {}} << false << order << "depDtEmisFin";
    QTest::newRow("entry start blank") << Inputs{ok1, ok2, "", ok2, {}} << false << start << "depDtEntrIni";
    QTest::newRow("entry end blank") << Inputs{"", "", ok1, "", {}} << false << end << "depDtEntrFin";
    QTest::newRow("entry start after end") << Inputs{"", "", ok2, ok1, {}} << false << order << "depDtEntrFin";
    QTest::newRow("Lista without a pick") << Inputs{"", "", ok1, ok2, {}} << true
                                          << "Tipo de Operação deve ser informado" << "rdbLista";
    // 31 February has the right form but is no date. typeDates() enters it last, so it is still in
    // the focused editor when the clerk confirms.
    QTest::newRow("entry start no date") << Inputs{"", "", "31/02/2025", ok2, {}} << false
                                         << "\"31/02/2025\" não é uma data válida." << "depDtEntrIni";
}

void FilterFetchTest::dateAndTypeFailures()
{
    QFETCH(Inputs, inputs);
    QFETCH(bool, lista);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    // A previous fetch whose inputs must survive.
    fetch(QStringLiteral("1"), {"", "", "06/01/2025", "06/01/2025", {}});
    if (QTest::currentTestFailed())
        return;
    m_world->presenter().clear();
    m_world->clearCalls();

    QList<host::testing::RecordingPresenter::Message> messages;
    Seen seen;
    bool stillOpen = false;
    // Opened by leaving the panel, with the branches of the earlier fetch still in place.
    QVERIFY(m_world->leavePanelInto([&](host::FilterDialogBase *dialog) {
        typeDates(dialog, inputs);
        if (lista)
            click(child<host::RadioButton>(dialog, "rdbLista"));
        // Cleared after the typing, so the messages counted are those of the confirmation.
        m_world->presenter().clear();
        click(dialog->sbtConfirma);
        // Messages and state are taken before Esc, which closes the dialog and would change both
        // the focus and the visibility.
        messages = m_world->presenter().messages;
        seen = look(dialog);
        stillOpen = dialog->isVisible();
        pressKey(dialog->sbtConfirma, Qt::Key_Escape);
    }));

    QVERIFY(stillOpen);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].kind, Kind::Error);
    QCOMPARE(messages[0].text, message);
    // The busy indicator came first and is still up while the message shows.
    QVERIFY(messages[0].busyShown);
    QCOMPARE(messages[0].busyText, fetching);
    QCOMPARE(seen.focus, focus);
    // The inputs are checked in the dialog, so a refused one does not reach the server.
    QVERIFY(m_world->calls().isEmpty());
    // A refused confirmation must leave the inputs of the last successful fetch, 6 January on both
    // ends, in the module variables.
    QCOMPARE(var("dtEntrIni"), QStringLiteral("06/01/2025"));
    QCOMPARE(var("dtEntrFin"), QStringLiteral("06/01/2025"));
}

void FilterFetchTest::leavingAnEditorWithNoDateIsRefused()
{
    QStringList messages;
    QString focus;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"), [&](host::FilterDialogBase *dialog) {
        // The date is refused when the editor is left, before there is any confirmation, and the
        // focus has to stay in that editor so the clerk can correct it.
        typeDate(editor(dialog, "depDtEmisFin"), QStringLiteral("30/02/2025"));
        m_world->presenter().clear();
        pressTab(dialog);
        messages = m_world->presenter().texts();
        focus = QApplication::focusWidget()->objectName();
        dialog->Close();
    }));
    QCOMPARE(messages, QStringList{"\"30/02/2025\" não é uma data válida."});
    QCOMPARE(focus, QStringLiteral("depDtEmisFin"));
    QVERIFY(m_world->calls().isEmpty());
}

void FilterFetchTest::secondUseRestoresTheDatesAndTheList()
{
    // Row 1 picks type 52, which leaves invoice 1002 as the sole result for January.
    fetch(QStringLiteral("1"), {"02/01/2025", "31/01/2025", "01/01/2025", "31/01/2025", {1}});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rowsOf(m_world->find<host::DataGrid>("dbgNotas"), "NRLANCTONF"), QStringList{"1002"});
    // The picker offered the transfers between own branches only.
    const auto &choice = m_world->presenter().choices.last();
    QCOMPARE(choice.title, QStringLiteral("Tipo de Operação"));
    // Two rows, since the query behind the picker restricts the types it offers; both may be
    // picked together.
    QCOMPARE(choice.rows, 2);
    QVERIFY(choice.multiple);

    Seen seen;
    QVERIFY(m_world->leavePanelInto([&](host::FilterDialogBase *dialog) {
        seen = look(dialog);
        dialog->Close();
    }));
    // The dates come back as they were typed, and "Lista" is chosen because the variable holds
    // codes and not "T".
    QCOMPARE(seen.dates, (QStringList{"02/01/2025", "31/01/2025", "01/01/2025", "31/01/2025"}));
    QVERIFY(seen.lista);
    QVERIFY(seen.lookupEnabled);
    QCOMPARE(var("stListaTpOp"), QStringLiteral("52"));
}

void FilterFetchTest::todosAfterListaChoosesAllTypesAgain()
{
    bool enabledWithLista = false;
    QString afterPick;
    Seen afterTodos;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"), [&](host::FilterDialogBase *dialog) {
        click(child<host::RadioButton>(dialog, "rdbLista"));
        enabledWithLista = child<host::LookupButton>(dialog, "btpPesqTipOp")->Enabled();
        // Both rows are picked, and their codes are joined with a comma, without a blank: "51,52".
        m_world->presenter().rowsAnswers = {QList<int>{0, 1}};
        click(child<host::LookupButton>(dialog, "btpPesqTipOp"));
        afterPick = var("stListaTpOp");
        click(child<host::RadioButton>(dialog, "rdbTodos"));
        afterTodos = look(dialog);
        dialog->Close();
    }));
    QVERIFY(enabledWithLista);
    QCOMPARE(afterPick, QStringLiteral("51,52"));
    QVERIFY(!afterTodos.lista);
    QVERIFY(!afterTodos.lookupEnabled);
    QCOMPARE(var("stListaTpOp"), QStringLiteral("T"));
}

void FilterFetchTest::fetchWithNoInvoices()
{
    // No invoice entered in 2024, so the fetch succeeds with nothing in it. The record sets are
    // open but empty, the inputs are stored as after a full fetch, and the confirm command stays
    // disabled.
    fetch(QStringLiteral("1"), {"", "", "01/01/2024", "31/12/2024", {}});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(set("cdsNotas")->isOpen());
    QVERIFY(set("cdsItemProduto")->isOpen());
    QVERIFY(set("cdsNotas")->isEmpty());
    QCOMPARE(m_world->find<host::DataGrid>("dbgItens")->model()->rowCount(), 0);
    QVERIFY(!m_world->find<host::CommandButton>("sbtConfirma")->Enabled());
    QCOMPARE(var("dtEntrIni"), QStringLiteral("01/01/2024"));
    QCOMPARE(var("dtEntrFin"), QStringLiteral("31/12/2024"));
}

void FilterFetchTest::byReferenceArgumentsComeBack()
{
    // The server may rewrite the selection it was given; the dialog keeps
    // what came back.
    m_world->setReplyEdit(QStringLiteral("getNotas"), [](protocol::Reply &, QVariantList &arguments) {
        // Position 2 is the selection of types. The edit changes the arguments sent back with the
        // reply, after the server has used the ones it was given.
        arguments[2] = QStringLiteral("51,52");
    });
    fetch(QStringLiteral("1"), {"", "", "01/01/2025", "31/01/2025", {}});
    if (QTest::currentTestFailed())
        return;
    // Removed as soon as the fetch is done, or the later tests that call getNotas would get the
    // rewritten selection too.
    m_world->setReplyEdit(QStringLiteral("getNotas"), {});
    // The recorded call shows what was sent, "T", while the variables show what came back,
    // "51,52".
    QCOMPARE(m_world->calls().last().arguments.value(2), QVariant(QStringLiteral("T")));
    QCOMPARE(var("stListaTpOp"), QStringLiteral("51,52"));
    QCOMPARE(var("stTipOper"), QStringLiteral("51,52"));
    QCOMPARE(var("stDataEmis"), QStringLiteral("T"));

    Seen next;
    QVERIFY(m_world->leavePanelInto([&](host::FilterDialogBase *dialog) {
        next = look(dialog);
        // Sets the variable back to "T", so the rewritten selection does not leak into the tests
        // that follow.
        click(child<host::RadioButton>(dialog, "rdbTodos"));
        dialog->Close();
    }));
    QVERIFY(next.lista);
    QVERIFY(next.lookupEnabled);
}

// The destination is "2" except where the server itself must refuse: the clerk has no access to
// branch 3, so an ordinary call brings the error reply.
void FilterFetchTest::serverFailureKeepsThePreviousFetch_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("reason"); // in the one message the clerk sees

    QTest::newRow("server down") << "down" << "2" << "servidor inacessível";
    QTest::newRow("login refused") << "refused" << "2" << "Operador ou senha inválidos.";
    QTest::newRow("timed out") << "timeout" << "2" << "o servidor não respondeu a tempo";
    QTest::newRow("error reply") << "reply" << "3" << "O operador clerk não tem acesso à filial 0003.";
    QTest::newRow("answer of another form") << "answer" << "2" << "resposta inválida a getNotas";
    // The invoice list is loaded by then, and stays.
    QTest::newRow("item packet corrupt") << "items" << "2" << "Os dados dos itens recebidos do servidor";
}

void FilterFetchTest::serverFailureKeepsThePreviousFetch()
{
    QFETCH(QString, failure);
    QFETCH(QString, destination);
    QFETCH(QString, reason);

    // A successful fetch comes first, so there are stored inputs that the failure could wrongly
    // overwrite. It also leaves the link connected.
    fetch(QStringLiteral("1"), {"", "", "06/01/2025", "06/01/2025", {}});
    if (QTest::currentTestFailed())
        return;
    m_world->presenter().clear();

    auto *link = m_world->find<host::ServerLink>("netRecebRemes");
    host::HostValues &values = host::hostValues();
    // The secret and the timeout belong to the whole process and are saved here, to be put back
    // after the failure.
    const QString secret = values.operatorSecret;
    const int callTimeout = values.callTimeoutMs;
    if (failure == QLatin1String("down")) {
        m_world->stopServer();
    } else if (failure == QLatin1String("refused")) {
        // The secret is used at login, so the open link has to be closed for the wrong one to be
        // tried.
        link->Close();
        values.operatorSecret = QStringLiteral("not the secret");
    } else if (failure == QLatin1String("timeout")) {
        values.callTimeoutMs = 300;
        // The server answers after 1500 ms while the client waits 300 ms, a margin wide enough
        // that a slow machine does not blur the outcome.
        m_world->setCallDelay(QStringLiteral("getNotas"), 1500);
        link->Close(); // the timeout is taken at the next connection
    } else if (failure == QLatin1String("answer")) {
        m_world->setReplyEdit(QStringLiteral("getNotas"), [](protocol::Reply &reply, QVariantList &) {
            // A successful answer is a list with two packets; a plain text in its place has the
            // wrong form altogether.
            reply.answer = QStringLiteral("OK");
        });
    } else if (failure == QLatin1String("items")) {
        m_world->setReplyEdit(QStringLiteral("getNotas"), [](protocol::Reply &reply, QVariantList &) {
            // The first packet, the invoices, is passed on as it came and the second, the items,
            // is spoiled. The failure thus strikes between the loading of the two lists.
            reply.answer = QVariantList{reply.answer.toList().value(0), QByteArray("not a packet")};
        });
    }

    QStringList messages;
    // Starts as true so that a missing message cannot pass for one shown with the indicator down.
    bool busyWhenShown = true;
    Seen seen;
    bool stillOpen = false;
    m_world->typeBranches(QStringLiteral("1"), destination);
    QVERIFY(m_world->leavePanelInto([&](host::FilterDialogBase *dialog) {
        typeDate(editor(dialog, "depDtEmisIni"), QStringLiteral("02/01/2025"));
        typeDate(editor(dialog, "depDtEmisFin"), QStringLiteral("09/01/2025"));
        typeDate(editor(dialog, "depDtEntrIni"), QStringLiteral("03/01/2025"));
        typeDate(editor(dialog, "depDtEntrFin"), QStringLiteral("10/01/2025"));
        m_world->presenter().clear();
        click(dialog->sbtConfirma);
        messages = m_world->presenter().texts();
        if (!m_world->presenter().messages.isEmpty())
            busyWhenShown = m_world->presenter().messages[0].busyShown;
        seen = look(dialog);
        stillOpen = dialog->isVisible();
        dialog->Close();
    }));

    // The secret, the timeout, the server and the reply are restored before the first check on the
    // outcome, because a failed check returns at once and the following rows use the same world.
    values.operatorSecret = secret;
    values.callTimeoutMs = callTimeout;
    m_world->setCallDelay(QStringLiteral("getNotas"), 0);
    m_world->setReplyEdit(QStringLiteral("getNotas"), {});
    if (failure == QLatin1String("down")) {
        QString error;
        QVERIFY2(m_world->startServer(&error), qPrintable(error));
    }
    // Closing the link makes the next test connect with the restored secret and timeout instead of
    // reusing this row's connection.
    link->Close();

    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(reason), qPrintable(messages[0]));
    // Unlike the messages of the dialog's own checks, a server failure is shown after the busy
    // indicator has gone.
    QVERIFY(!busyWhenShown);
    QVERIFY(stillOpen);
    // The dialog keeps the dates just typed, so the clerk can try again without entering them once
    // more.
    QCOMPARE(seen.dates, (QStringList{"02/01/2025", "09/01/2025", "03/01/2025", "10/01/2025"}));
    // Nothing stored: the previous fetch's inputs stay.
    QCOMPARE(var("dtEntrIni"), QStringLiteral("06/01/2025"));
    QCOMPARE(var("dtEntrFin"), QStringLiteral("06/01/2025"));
    QCOMPARE(var("dtEmisIni"), QString());
    QCOMPARE(var("dtEmisFin"), QString());
    QCOMPARE(var("stTipOper"), QStringLiteral("T"));
    // The one failure that leaves invoices behind is the spoiled item packet. In the other rows
    // the old lists are gone and no new one was loaded, so the confirm command is disabled.
    const bool invoicesLoaded = failure == QLatin1String("items");
    QCOMPARE(set("cdsNotas")->isOpen(), invoicesLoaded);
    QVERIFY(!set("cdsItemProduto")->isOpen());
    // The confirm command follows the invoice list.
    QCOMPARE(m_world->find<host::CommandButton>("sbtConfirma")->Enabled(), invoicesLoaded);
}

void FilterFetchTest::itemsFollowTheInvoiceList()
{
    // Quotes in the branch code and in the entry numbers.
    fetch(QStringLiteral("1'2"), {"", "", "01/03/2025", "31/03/2025", {}});
    if (QTest::currentTestFailed())
        return;
    auto *invoices = m_world->find<host::DataGrid>("dbgNotas");
    auto *items = m_world->find<host::DataGrid>("dbgItens");
    records::RecordSet *itemList = set("cdsItemProduto");
    QCOMPARE(rowsOf(invoices, "NRLANCTONF"), (QStringList{"7'7", "7'8", "7'9"}));

    QCOMPARE(rowsOf(items, "NMPRODUTO"), (QStringList{"Parafuso", "Porca"}));
    // The origin "1'2" is filled up to "01'2", and a quote inside a filter value is written twice:
    // '01''2' and '7''7'. Undoubled, it would end the value early and break the filter.
    QCOMPARE(itemList->filter(), QStringLiteral("CDFILIAL = '01''2' AND NRLANCTONF = '7''7'"));
    QVERIFY(itemList->filtered());
    // The link between grid and item list has to be back in place after the filter changed; left
    // disabled, the grid would go on showing the former invoice's items.
    QVERIFY(!itemList->controlsDisabled());

    pressKey(invoices, Qt::Key_Down);
    QCOMPARE(rowsOf(items, "NMPRODUTO"), QStringList{"Arruela"});
    QCOMPARE(rowsOf(items, "NRLANCTONF"), QStringList{"7'8"});
    // An invoice without items shows none.
    pressKey(invoices, Qt::Key_Down);
    QCOMPARE(items->model()->rowCount(), 0);
    const int entryColumn = host::ColumnIndexOf(invoices, QStringLiteral("NRLANCTONF"));
    // A click on the first row must bring back its items just as the keys do. The click goes to
    // the viewport because the cell's rectangle is given in the viewport's coordinates.
    click(invoices->viewport(), invoices->visualRect(invoices->model()->index(0, entryColumn)).center());
    QCOMPARE(rowsOf(items, "NMPRODUTO"), (QStringList{"Parafuso", "Porca"}));
    QVERIFY(!itemList->controlsDisabled());
}

QTEST_MAIN(FilterFetchTest)
#include "tst_filterfetch.moc"
