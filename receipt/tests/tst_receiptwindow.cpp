// The receipt window as built by the module's first entry: its layout,
// texts, grids, non-visual components and pictures, found by name, and the
// confirm command's enablement. The module is loaded and entered as the
// host client does.

#include "moduletesting.h"

#include "host/colors.h"
#include "host/commandbutton.h"
#include "host/datagrid.h"
#include "host/edit.h"
#include "host/gridcolumn.h"
#include "host/hostquery.h"
#include "host/hoststringfield.h"
#include "host/image.h"
#include "host/keyedtextlist.h"
#include "host/label.h"
#include "host/lookupbutton.h"
#include "host/maskedit.h"
#include "host/panel.h"
#include "host/serverlink.h"
#include "host/testing/layoutchecks.h"
#include "host/testing/useractions.h"

#include "records/datasource.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QMdiSubWindow>
#include <QtTest>

#include <memory>

using moduletest::LoginCountingServer;
using moduletest::ModuleHost;
using Bevel = host::Panel::Bevel;

// Both enums travel as QVariant columns in panels_data, so they need metatype declarations, and
// those must stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Bevel)
Q_DECLARE_METATYPE(host::Align)

namespace {

using Cells = QVariantList;

// A packet of `layout` with the given rows (cells in field order).
QByteArray packetOf(const records::Layout &layout, const QList<Cells> &rows)
{
    // Cells are matched to fields by position alone and nothing is checked here, so a row literal
    // must be updated whenever its layout gains, loses or moves a field.
    records::Packet packet;
    packet.fields = layout.fields;
    packet.rows = rows;
    return records::encodePacket(packet);
}

Cells invoice(const QString &entry, const QString &marker = QStringLiteral("N"))
{
    // Only the third and fifth cells vary with `entry`: entry "2" gives "2" and "NF2". The other
    // cells are constant apart from the marker, so rows differ just by those two.
    return {marker, QStringLiteral("0001"), entry, 45292.0, QStringLiteral("NF") + entry,
            QStringLiteral("1"), 150.25, QStringLiteral("0002"), QStringLiteral("0001"),
            45290.0, QStringLiteral("51"), QStringLiteral("01"), QString()};
}

QByteArray invoices(int count)
{
    // Entries are numbered from 1, so a count of 3 gives "1", "2" and "3". A count of 0 skips the
    // loop and yields a packet that has its fields but no rows, which is how a test gets a set
    // that is open and empty.
    QList<Cells> rows;
    for (int i = 1; i <= count; ++i)
        rows << invoice(QString::number(i));
    return packetOf(records::layouts::cdsNotas(), rows);
}

} // namespace

// All tests share one loaded module and one window, built once in initTestCase. Qt Test runs the
// slots in the order they are declared, so a test that changes the window must leave it as it
// found it or rely on cleanup() to restore it; several tests check the untouched starting state.
class ReceiptWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this after each test function, and after each data row of the table-driven
    // ones, even when a check failed halfway through.
    void cleanup();

    void frame();
    void placement_data();
    void placement();
    void componentsLieInsideTheirParentsApart();
    void panels_data();
    void panels();
    void branchPanelControls();
    void focusOrder();
    void keyedTexts();
    void grids();
    void gridColumns_data();
    void gridColumns();
    void serverLink();
    void branchQuery();
    void recordSets();
    void productCodeMaskFromTheHost();
    void pictures_data();
    void pictures();
    void confirmFollowsTheInvoiceList();
    void confirmClickWhileDisabledDoesNothing();

private:
    // Looks a component up by its object name. QVERIFY cannot be used here because it returns
    // without a value, so a missing component is logged by name and null is returned. Callers
    // check the pointer before using it.
    template<typename T>
    T *find(const char *name)
    {
        T *component = m_module->component<T>(name);
        if (!component)
            qWarning("no component %s", name);
        return component;
    }

    // Declared before the module so that default destruction, which runs in reverse order, also
    // takes the module down while the server still exists.
    std::unique_ptr<LoginCountingServer> m_server;
    std::unique_ptr<ModuleHost> m_module;
    // Obtained from m_module in initTestCase and not deleted by this class.
    host::ChildWindowBase *m_window = nullptr;
};

void ReceiptWindowTest::initTestCase()
{
    // The order matters: the server has to be running before its port can be handed to the module
    // host, and the window is asked for only after the entry has run. If a check fails here, Qt
    // Test skips the test functions but still calls cleanupTestCase, where resetting an empty
    // pointer does no harm.
    m_server = std::make_unique<LoginCountingServer>();
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    m_module = std::make_unique<ModuleHost>(m_server->port());
    QVERIFY2(m_module->load(&error), qPrintable(error));
    m_module->iniProc();
    m_window = m_module->window();
    QVERIFY(m_window);
}

void ReceiptWindowTest::cleanupTestCase()
{
    // The module goes first because its server link is connected to this server, as serverLink()
    // checks.
    m_module.reset();
    m_server.reset();
}

void ReceiptWindowTest::cleanup()
{
    // These are the two sets that tests here fill with setData(). Closing them also switches the
    // confirm command off again, which the confirm tests take as their starting point. The null
    // check lets the cleanup finish even when a component is missing.
    for (const char *name : {"cdsNotas", "cdsItemProduto"}) {
        if (auto *set = find<records::RecordSet>(name))
            set->close();
    }
    // Empties what the presenter has recorded, so that a later check for no messages covers only
    // its own test.
    m_module->presenter->clear();
}

void ReceiptWindowTest::frame()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("frmRecebRemes"));
    QCOMPARE(m_window->Caption(), QStringLiteral("Recebimento Remessa"));
    // The class name read from the meta-object includes any namespace, so this also fails if the
    // window class is moved into one or loses its Q_OBJECT macro.
    QCOMPARE(m_window->metaObject()->className(), "TfrmRecebRemes");
    QCOMPARE(m_window->mdiSubWindow()->pos(), QPoint(293, 171));
    // 764 x 486 outside: an 8-pixel frame and a 31-pixel caption around it.
    QCOMPARE(m_window->clientSize(), QSize(748, 447));
    // The width is 764 - 2 * 8 = 748 and the height 486 - 31 - 8 = 447. The widget's own size
    // equals its client size, so the frame and caption belong to the MDI subwindow around it.
    QCOMPARE(m_window->size(), QSize(748, 447));

    auto *code = find<host::Label>("lblCodTela");
    QVERIFY(code);
    QCOMPARE(code->Caption(), QStringLiteral("QTR41000"));
    QCOMPARE(code->width(), 51);

    auto *menu = find<host::Panel>("panMenu");
    QVERIFY(menu);
    QCOMPARE(menu->bevelInner(), Bevel::Raised);
    QCOMPARE(menu->bevelOuter(), Bevel::Lowered);

    auto *confirm = find<host::CommandButton>("sbtConfirma");
    QVERIFY(confirm);
    // No invoice list has been loaded yet, and the command is enabled only by a list with rows;
    // see confirmFollowsTheInvoiceList().
    QVERIFY(!confirm->Enabled());
    for (const char *name : {"sbtHelp", "sbtCancel", "sbtConfirma"}) {
        auto *button = find<host::CommandButton>(name);
        QVERIFY(button);
        QCOMPARE(button->x(), 3);
    }
}

void ReceiptWindowTest::placement_data()
{
    // Each row's tag is the object name of the component under test, which placement() reads back,
    // so a tag must match the name exactly. Rectangles are relative to the parent named in the
    // first column.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");

    // The numbers depend on each other. Across, 693 + 55 fills the client width of 748. Down the
    // group box, the panels start at 15 and follow without gaps: 15 + 58 = 73, 73 + 199 = 272, 272
    // + 173 = 445, leaving 2 pixels below within 447. Changing one height moves the panels after
    // it.
    QTest::newRow("grbDadosRel") << "frmRecebRemes" << QRect(0, 0, 693, 447);
    QTest::newRow("panMenu") << "frmRecebRemes" << QRect(693, 0, 55, 447);
    QTest::newRow("panFiltro") << "grbDadosRel" << QRect(2, 15, 689, 58);
    QTest::newRow("panNotaFiscal") << "grbDadosRel" << QRect(2, 73, 689, 199);
    QTest::newRow("panItemProduto") << "grbDadosRel" << QRect(2, 272, 689, 173);
    QTest::newRow("lblFilialSaida") << "panFiltro" << QRect(8, 11, 83, 13);
    QTest::newRow("lblFilialDestino") << "panFiltro" << QRect(7, 33, 74, 13);
    QTest::newRow("medFilialSaida") << "panFiltro" << QRect(110, 5, 50, 21);
    QTest::newRow("medFilialDestino") << "panFiltro" << QRect(110, 29, 50, 21);
    QTest::newRow("btpPesqFilSaid") << "panFiltro" << QRect(163, 5, 21, 21);
    QTest::newRow("btpPesqFilDest") << "panFiltro" << QRect(163, 29, 21, 21);
    QTest::newRow("edtNmFilSaid") << "panFiltro" << QRect(188, 5, 361, 21);
    QTest::newRow("edtNmFilDestino") << "panFiltro" << QRect(188, 29, 361, 21);
    // This grid is inset by 2 pixels on each side, 689 - 4 = 685 by 199 - 4 = 195, because its
    // panel draws two bevels. The item grid's panel has none, so that grid fills it completely.
    QTest::newRow("dbgNotas") << "panNotaFiscal" << QRect(2, 2, 685, 195);
    QTest::newRow("dbgItens") << "panItemProduto" << QRect(0, 0, 689, 173);
}

void ReceiptWindowTest::placement()
{
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    // The rows mix labels, edits, buttons, panels and grids, so the lookup goes through their
    // common base class.
    auto *widget = find<QWidget>(QTest::currentDataTag());
    QVERIFY(widget);
    QVERIFY(widget->parentWidget());
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (qobject_cast<host::Label *>(widget)) {
        // Labels grow to their text when the font is wider than the original.
        QCOMPARE(widget->pos(), geometry.topLeft());
        // Only the width may differ from the table. The first label, for example, starts at 8 and
        // must be at least 83 wide; it could grow to 102 before it reached the edit at 110, a
        // limit that componentsLieInsideTheirParentsApart() guards.
        QCOMPARE(widget->height(), geometry.height());
        QVERIFY(widget->width() >= geometry.width());
        QVERIFY(widget->width() >= widget->sizeHint().width());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
}

// What the clerk would see at once: a control cut off by its panel or drawn
// over another one (a label grown to its text under the edit beside it).
void ReceiptWindowTest::componentsLieInsideTheirParentsApart()
{
    // Both helpers return descriptions of what they found, so an empty list is a pass, and the
    // joined list becomes the failure message.
    const QStringList outside = host::testing::componentsOutsideTheirParent(m_window);
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    const QStringList overlapping = host::testing::overlappingComponents(m_window);
    QVERIFY2(overlapping.isEmpty(), qPrintable(overlapping.join(QStringLiteral("; "))));
}

void ReceiptWindowTest::panels_data()
{
    QTest::addColumn<Bevel>("outer");
    QTest::addColumn<Bevel>("inner");
    QTest::addColumn<host::Align>("align");

    // These alignments explain the heights in placement_data(): of the 430 pixels inside the group
    // box, the top panel takes 58 and the bottom one 173, which leaves 199 for the client panel.
    QTest::newRow("panFiltro") << Bevel::None << Bevel::None << host::Align::Top;
    QTest::newRow("panNotaFiscal") << Bevel::Raised << Bevel::Lowered << host::Align::Client;
    QTest::newRow("panItemProduto") << Bevel::None << Bevel::None << host::Align::Bottom;
}

void ReceiptWindowTest::panels()
{
    QFETCH(Bevel, outer);
    QFETCH(Bevel, inner);
    QFETCH(host::Align, align);
    auto *panel = find<host::Panel>(QTest::currentDataTag());
    QVERIFY(panel);
    QCOMPARE(panel->bevelOuter(), outer);
    QCOMPARE(panel->bevelInner(), inner);
    QCOMPARE(panel->align(), align);
}

void ReceiptWindowTest::branchPanelControls()
{
    // Captions are compared with their accents, so this source has to stay UTF-8.
    const QList<std::pair<const char *, QString>> labels = {
        {"lblFilialSaida", QStringLiteral("Filial de Saída")},
        {"lblFilialDestino", QStringLiteral("Filial Destino")},
    };
    for (const auto &[name, caption] : labels) {
        auto *label = find<host::Label>(name);
        QVERIFY(label);
        QCOMPARE(label->Caption(), caption);
        QVERIFY(label->font().bold());
        // A font set in points would report -1 here, so this also makes sure that the size is
        // given in pixels and does not vary with the screen's resolution.
        QCOMPARE(label->font().pixelSize(), 11);
    }
    for (const char *name : {"medFilialSaida", "medFilialDestino"}) {
        auto *field = find<host::MaskEdit>(name);
        QVERIFY(field);
        QCOMPARE(field->MaxLength(), 4);
        // An empty and a null QString compare equal, so either form of "no mask" passes.
        QCOMPARE(field->EditMask(), QString());
        QCOMPARE(field->color(), host::clInfoBk);
        QVERIFY(field->isEnabled());
        QVERIFY(field->Text().isEmpty());
    }
    for (const char *name : {"edtNmFilSaid", "edtNmFilDestino"}) {
        auto *box = find<host::Edit>(name);
        QVERIFY(box);
        // Unlike the code fields above, the name boxes take no input, and their face colour shows
        // it.
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->color(), host::clBtnFace);
    }
    auto *source = find<records::DataSource>("dtsFilial");
    QVERIFY(source);
    // Both buttons search through the same data source but fill different fields. The first keeps
    // the class's default text for an empty list, while the second has a text of its own.
    const QList<std::tuple<const char *, const char *, QString>> lookups = {
        {"btpPesqFilSaid", "medFilialSaida", host::LookupButton::defaultEmptyListText()},
        {"btpPesqFilDest", "medFilialDestino", QStringLiteral("Não há filial cadastrada")},
    };
    for (const auto &[name, control, emptyText] : lookups) {
        auto *button = find<host::LookupButton>(name);
        QVERIFY(button);
        QCOMPARE(button->Hint(), QStringLiteral("Pesquisar"));
        QCOMPARE(button->associatedControl(), find<QWidget>(control));
        QCOMPARE(button->dataSource(), source);
        QCOMPARE(button->emptyListText(), emptyText);
        QVERIFY(button->Enabled());
    }
}

void ReceiptWindowTest::focusOrder()
{
    // The order in which Tab visits the window's own inputs.
    const QStringList expected = {
        QStringLiteral("medFilialSaida"), QStringLiteral("medFilialDestino"),
        QStringLiteral("edtNmFilSaid"),   QStringLiteral("edtNmFilDestino"),
        QStringLiteral("dbgNotas"),       QStringLiteral("dbgItens"),
    };
    // Qt's focus chain is a ring, so the walk ends when it comes back to the window. Widgets with
    // other names are skipped and a repeated name counts once. The disabled name boxes are still
    // part of the chain, although Tab passes over them while they are disabled.
    QStringList chain;
    for (QWidget *w = m_window->nextInFocusChain(); w && w != m_window; w = w->nextInFocusChain()) {
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
    }
    QCOMPARE(chain, expected);
    // Without a focus policy these buttons are left out of the Tab order, and clicking one does
    // not take the focus from the field being edited.
    for (const char *name : {"btpPesqFilSaid", "btpPesqFilDest", "sbtConfirma"})
        QCOMPARE(find<QWidget>(name)->focusPolicy(), Qt::NoFocus);
}

void ReceiptWindowTest::keyedTexts()
{
    auto *texts = find<host::KeyedTextList>("msgPadrao");
    QVERIFY(texts);
    // Each item is a key, a bar and the text. The whole list is compared, so order counts as well,
    // and the last text must keep its %s placeholder unexpanded.
    const QStringList expected = {
        QStringLiteral("Filial_n_cad|Filial não cadastrada"),
        QStringLiteral("get|Buscando dados do Servidor..."),
        QStringLiteral("Filial_Deve|Filial deve ser informada"),
        QStringLiteral("Gera_Nota|Gerando notas fiscais..."),
        QStringLiteral("Lan_Sucesso|Notas geradas com sucesso!"),
        QStringLiteral("N_Marcado|Nenhuma nota foi marcada pra geração"),
        QStringLiteral("Sem_Vige|Produto possui controle de versão no perfil de Produto x Análise "
                       "mas a data atual está fora de vigência, desta forma não é permitido "
                       "lançamento de análise."),
        QStringLiteral("IrreEsto|A atualização de estoque de alguns produtos faria com que a "
                       "posição de estoque se tornasse irregular."),
        QStringLiteral("Erro_Rece|Alguns erros foram encontrados durante o recebimento da remessa."),
        QStringLiteral("Serie|O código %s deve ser cadastrado como uma Série de Documento de Entrada."),
    };
    QCOMPARE(texts->items(), expected);
}

void ReceiptWindowTest::grids()
{
    // The options are compared as a whole set, so an extra option fails the test just as a missing
    // one does.
    const host::GridOptions options = host::GridOption::Titles | host::GridOption::ColumnResize
                                      | host::GridOption::ColLines | host::GridOption::RowLines
                                      | host::GridOption::Tabs | host::GridOption::ConfirmDelete
                                      | host::GridOption::CancelOnExit;
    const QList<std::pair<const char *, const char *>> grids = {
        {"dbgNotas", "dtsNotas"}, {"dbgItens", "dtsItemProduto"}};
    for (const auto &[name, source] : grids) {
        auto *grid = find<host::DataGrid>(name);
        QVERIFY(grid);
        QCOMPARE(grid->dataSource(), find<records::DataSource>(source));
        QCOMPARE(grid->color(), host::clInfoBk);
        QCOMPARE(grid->options(), options);
        QVERIFY(grid->defaultDrawing());
        QCOMPARE(host::alignOf(grid), host::Align::Client);
    }
    // Hidden columns count too: 7 visible and 5 hidden here, and 7 visible and 2 hidden in the
    // item grid. The totals match the rows of gridColumns_data(), so a new column has to be
    // entered in both places.
    QCOMPARE(find<host::DataGrid>("dbgNotas")->columnCount(), 12);
    // The mark column of the counting lines after the item grid's own.
    QCOMPARE(find<host::DataGrid>("dbgItens")->columnCount(), 9);
}

void ReceiptWindowTest::gridColumns_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("title"); // empty: hidden, no title of its own
    QTest::addColumn<int>("titleAlignment");
    QTest::addColumn<bool>("readOnly");

    const int left = Qt::AlignLeft;
    const int right = Qt::AlignRight;
    const int centre = Qt::AlignHCenter;
    const auto row = [](const char *grid, int index, const char *field, const char *title,
                        int alignment, bool readOnly) {
        // The grid's name is part of the tag because fields such as STATUS and CDFILIAL appear in
        // both grids. Only the title can hold accented letters, which is why it alone is decoded
        // as UTF-8.
        QTest::addRow("%s.%s", grid, field) << QString::fromLatin1(grid) << index
                                            << QString::fromLatin1(field) << QString::fromUtf8(title)
                                            << alignment << readOnly;
    };
    row("dbgNotas", 0, "IDMARCADO", "4", left, true);
    row("dbgNotas", 1, "CDFILIAL", "", left, true);
    row("dbgNotas", 2, "NRLANCTONF", "Número do Lançamento", left, true);
    row("dbgNotas", 3, "DTENTRSAID", "Data Saída", left, true);
    row("dbgNotas", 4, "NRNOTAFISC", "Número NF", left, true);
    row("dbgNotas", 5, "CDSERIE", "Série", left, true);
    row("dbgNotas", 6, "VRNOTAFISC", "Total NF", right, true);
    row("dbgNotas", 7, "CDFILIRECE", "", left, true);
    row("dbgNotas", 8, "CDFILIEMIT", "", left, true);
    row("dbgNotas", 9, "DTEMISSAO", "", left, true);
    row("dbgNotas", 10, "CDTIPOOPER", "", left, true);
    row("dbgNotas", 11, "STATUS", "Status", centre, false);
    row("dbgItens", 0, "CDFILIAL", "", left, true);
    row("dbgItens", 1, "NRLANCTONF", "", left, true);
    row("dbgItens", 2, "CDARVPROD", "Produto", left, true);
    row("dbgItens", 3, "NMPRODUTO", "Nome", left, true);
    row("dbgItens", 4, "QTITEMPROD", "Quantidade", right, true);
    row("dbgItens", 5, "VRUNITITEM", "Preço Unit.", right, true);
    row("dbgItens", 6, "VRTOTAITEM", "Total", right, true);
    row("dbgItens", 7, "STATUS", "Status", centre, false);
    row("dbgItens", 8, "IDDIVERG", "Diverg.", centre, true);
}

void ReceiptWindowTest::gridColumns()
{
    QFETCH(QString, grid);
    QFETCH(int, index);
    QFETCH(QString, field);
    QFETCH(QString, title);
    QFETCH(int, titleAlignment);
    QFETCH(bool, readOnly);

    // The temporary byte array lives until the end of this statement, long enough for the lookup;
    // the pointer must not be kept beyond it.
    auto *view = find<host::DataGrid>(grid.toLatin1().constData());
    QVERIFY(view);
    // The column is found by field and its index compared afterwards, so a column that has moved
    // is reported as a wrong position and not as a mismatch of all its properties.
    host::GridColumn *column = view->columnByField(field);
    QVERIFY(column);
    QCOMPARE(column->Index(), index);
    // An empty title in the table stands for a hidden column. The remaining checks, such as title
    // font and colour, apply to hidden columns as well.
    QCOMPARE(column->isVisible(), !title.isEmpty());
    if (!title.isEmpty())
        QCOMPARE(column->titleCaption(), title);
    QCOMPARE(int(column->titleAlignment()), titleAlignment);
    QCOMPARE(column->isReadOnly(), readOnly);
    QCOMPARE(column->titleColor(), host::clWindowText);
    QCOMPARE(column->titleFont().pixelSize(), 11);
    QVERIFY(!column->titleFont().bold());
    if (field == QLatin1String("IDMARCADO"))
        QCOMPARE(column->width(), 17);
    if (field == QLatin1String("STATUS"))
        QCOMPARE(column->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

void ReceiptWindowTest::serverLink()
{
    auto *link = find<host::ServerLink>("netRecebRemes");
    QVERIFY(link);
    QCOMPARE(link->ServerName(), QStringLiteral("qtr41000.rdmRecebRemes"));
    QVERIFY(link->Connected()); // by FormCreate
    QCOMPARE(link->Host(), QStringLiteral("127.0.0.1"));
    // This is the port the module host was constructed with, so the check shows that it got
    // through to the link.
    QCOMPARE(link->Port(), int(m_server->port()));
}

void ReceiptWindowTest::branchQuery()
{
    auto *query = find<host::HostQuery>("qryFilial");
    QVERIFY(query);
    const QStringList sql = {
        QStringLiteral("SELECT CDFILIAL, NMFILIAL"),
        QStringLiteral("  FROM FILIAL"),
        QStringLiteral(" WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
        QStringLiteral(" ORDER BY CDFILIAL "),
    };
    // The lines are compared character for character, including the indentation and the trailing
    // blank. When P_TCDFILIAL is 'T' the condition holds for all rows and the whole branch list
    // comes back; otherwise only the branch in P_CDFILIAL does.
    QCOMPARE(query->SQL(), sql);
    QCOMPARE(query->paramNames(), QStringList({QStringLiteral("P_CDFILIAL"), QStringLiteral("P_TCDFILIAL")}));
    QVERIFY(!query->Active());

    const QList<std::tuple<const char *, QString, QString, int>> fields = {
        {"qryFilialCDFILIAL", QStringLiteral("CDFILIAL"), QStringLiteral("Código"), 4},
        {"qryFilialNMFILIAL", QStringLiteral("NMFILIAL"), QStringLiteral("Nome"), 30},
    };
    // Checked before the loop, because at(i) must not be called beyond the end of the list.
    QCOMPARE(query->declaredFields().size(), 2);
    for (int i = 0; i < fields.size(); ++i) {
        const auto &[name, fieldName, label, size] = fields.at(i);
        auto *field = find<host::HostStringField>(name);
        QVERIFY(field);
        QCOMPARE(query->declaredFields().at(i), field);
        QCOMPARE(field->FieldName(), fieldName);
        QCOMPARE(field->DisplayLabel(), label);
        QCOMPARE(field->Size(), size);
    }
    QCOMPARE(find<records::DataSource>("dtsFilial")->dataSet(), query);
}

void ReceiptWindowTest::recordSets()
{
    namespace layouts = records::layouts;
    // Pointers to the shared layouts avoid copying them into the table.
    const QList<std::pair<const char *, const records::Layout *>> sets = {
        {"cdsNotas", &layouts::cdsNotas()},       {"cdsItemProduto", &layouts::cdsItemProduto()},
        {"cdsNotasAux", &layouts::cdsNotasAux()}, {"cdsItensAux", &layouts::cdsItensAux()},
        {"cdsNotasOk", &layouts::cdsNotasOk()},   {"cdsSemVige", &layouts::cdsSemVige()},
        {"cdsIrrEsto", &layouts::cdsIrrEsto()},
    };
    for (const auto &[name, layout] : sets) {
        auto *set = find<records::RecordSet>(name);
        QVERIFY(set);
        QVERIFY2(!set->isOpen(), name);
        // The counts have to agree before the loop indexes both lists with the same i.
        QCOMPARE(set->fieldCount(), int(layout->fields.size()));
        for (int i = 0; i < set->fieldCount(); ++i) {
            // Order matters as much as name and kind, since packet rows carry their cells by
            // position.
            QCOMPARE(set->layout().fields.at(i).name, layout->fields.at(i).name);
            QCOMPARE(set->layout().fields.at(i).kind, layout->fields.at(i).kind);
        }
        QCOMPARE(set->layout().indexFieldNames, layout->indexFieldNames);
    }
    // Together with grids() this closes the chain from grid to data source to record set.
    QCOMPARE(find<records::DataSource>("dtsNotas")->dataSet(), find<records::RecordSet>("cdsNotas"));
    QCOMPARE(find<records::DataSource>("dtsItemProduto")->dataSet(),
             find<records::RecordSet>("cdsItemProduto"));
}

void ReceiptWindowTest::productCodeMaskFromTheHost()
{
    auto *items = find<records::RecordSet>("cdsItemProduto");
    QVERIFY(items);
    // The mask is already in place while the set is closed, before any row has been loaded.
    QCOMPARE(items->fieldByName(QStringLiteral("CDARVPROD")).editMask(), QStringLiteral("99.99.999.9999"));
    const Cells item = {QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("1"),
                        QStringLiteral("P1"), QStringLiteral("01020030004"), QStringLiteral("Parafuso"),
                        2.0, 1.5, 3.0, 0.0, QStringLiteral("A1"), QStringLiteral("L1"),
                        QString(), QString(), QString()};
    // The fifth cell is the product code. Its 11 digits fill the mask's groups of 2, 2, 3 and 4,
    // so "01020030004" is shown as "01.02.003.0004"; the stored value has no dots.
    items->setData(packetOf(records::layouts::cdsItemProduto(), {item}));
    QCOMPARE(items->fieldByName(QStringLiteral("CDARVPROD")).displayText(), QStringLiteral("01.02.003.0004"));
}

void ReceiptWindowTest::pictures_data()
{
    // Points and colours are paired by index, so both lists in a row need the same length. Where
    // it matters, points are taken on both sides of an edge: in the tick, (4, 5) and (4, 9) are
    // white around the black run from (4, 6) to (4, 8), which fixes its length.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QList<QColor>>("colours");

    const QColor olive = host::clOlive, black = host::clBlack, white = host::clWhite,
                 grey = host::clSilver, dark = host::clGray, red = host::clRed;
    using P = QList<QPoint>;
    using C = QList<QColor>;
    // Corners and background, box edges, inside, the gap and the shadow.
    QTest::newRow("imgUncheck")
        << QSize(16, 16)
        << P{{0, 0}, {15, 15}, {2, 2}, {11, 2}, {2, 11}, {6, 6}, {11, 11}, {12, 6}, {13, 1}, {13, 13}, {1, 13}, {14, 14}}
        << C{olive, olive, black, black, black, white, white, olive, grey, grey, grey, olive};
    // The tick's runs: column 4 from y 6, column 6 from 8, column 10 from 4.
    QTest::newRow("imgCheck")
        << QSize(16, 16)
        << P{{4, 5}, {4, 6}, {4, 8}, {4, 9}, {6, 8}, {6, 10}, {7, 7}, {10, 4}, {10, 6}, {10, 7}, {2, 2}, {13, 13}}
        << C{white, black, black, white, black, black, black, black, black, white, black, grey};
    // It has the same box as the unticked picture, but the inside at (6, 6) and (11, 11) is grey
    // where the other is white.
    QTest::newRow("imgDescheck")
        << QSize(16, 16)
        << P{{0, 0}, {2, 2}, {6, 6}, {11, 11}, {13, 5}, {12, 12}}
        << C{olive, black, grey, grey, grey, olive};
    // Outside the disc, the rim's light and dark sides, the three rings,
    // the centre, its shade and its glint.
    QTest::newRow("imgVermelho")
        << QSize(17, 17)
        << P{{0, 0}, {2, 2}, {16, 16}, {8, 2}, {14, 8}, {8, 3}, {8, 4}, {8, 5}, {8, 8}, {10, 9}, {7, 7}}
        << C{olive, olive, olive, white, dark, black, white, black, red, host::clMaroon, white};
    // The disc is built like the red one, with lime at the centre and green for its shade; rings
    // and glint are probed at the same points.
    QTest::newRow("imgVerde")
        << QSize(17, 17)
        << P{{0, 0}, {2, 8}, {8, 14}, {8, 3}, {8, 4}, {8, 8}, {9, 9}, {7, 7}}
        << C{olive, white, dark, black, white, host::clLime, host::clGreen, white};
    // This picture is 15 pixels wide, not 16. Neighbouring points again mark the edges of the
    // shape: (4, 3) is red and (5, 3) olive, (8, 8) is red and (9, 8) olive.
    QTest::newRow("imgModelo")
        << QSize(15, 16)
        << P{{0, 0}, {3, 3}, {4, 3}, {5, 3}, {10, 3}, {7, 6}, {5, 6}, {4, 6}, {7, 7}, {8, 8}, {9, 8}, {3, 12}, {11, 12}, {12, 12}, {7, 12}}
        << C{olive, red, red, olive, red, red, red, olive, red, red, olive, red, red, olive, olive};
}

void ReceiptWindowTest::pictures()
{
    QFETCH(QSize, size);
    QFETCH(QList<QPoint>, points);
    QFETCH(QList<QColor>, colours);

    auto *image = find<host::Image>(QTest::currentDataTag());
    QVERIFY(image);
    QVERIFY(!image->isVisible());
    QCOMPARE(image->parentWidget()->objectName(), QStringLiteral("panFiltro"));
    // The table holds no positions, so only the range shared by all the pictures is checked.
    QVERIFY(image->x() >= 563 && image->x() <= 645);
    QVERIFY(image->y() == 42 || image->y() == 43);
    QCOMPARE(image->picture().size(), size);
    // 16 colours at most, as a 4-bit bitmap has.
    QVERIFY(image->picture().colorCount() <= 16);
    for (int i = 0; i < points.size(); ++i) {
        const QPoint p = points.at(i);
        // pixel() returns the colour itself even for a palette image, so the order of the palette
        // does not matter.
        QCOMPARE(QColor(image->picture().pixel(p)), colours.at(i));
    }
}

void ReceiptWindowTest::confirmFollowsTheInvoiceList()
{
    auto *confirm = find<host::CommandButton>("sbtConfirma");
    auto *list = find<records::RecordSet>("cdsNotas");
    QVERIFY(confirm && list);
    QVERIFY(!confirm->Enabled());

    // Loading the packet opens the set, and the command must follow at once, without any further
    // call.
    list->setData(invoices(3));
    QVERIFY(confirm->Enabled());
    // Marking an invoice edits its row: the command stays on.
    list->edit();
    // The field can be set only while the row is being edited. The command is checked both before
    // and after the post, so neither change of state may switch it off.
    list->fieldByName(QStringLiteral("IDMARCADO")).setAsString(QStringLiteral("S"));
    QVERIFY(confirm->Enabled());
    list->post();
    QVERIFY(confirm->Enabled());

    list->close();
    QVERIFY(!confirm->Enabled());

    // An open set without rows must count the same as a closed one. Checking isOpen() first makes
    // sure that the empty case is really the one being tested.
    list->setData(invoices(0));
    QVERIFY(list->isOpen());
    QVERIFY(!confirm->Enabled());

    // Here the list goes from empty to one row without being closed in between, so the command has
    // to react to the new data and not only to the opening.
    list->setData(invoices(1));
    QVERIFY(confirm->Enabled());
    list->close();
    QVERIFY(!confirm->Enabled());
}

void ReceiptWindowTest::confirmClickWhileDisabledDoesNothing()
{
    auto *confirm = find<host::CommandButton>("sbtConfirma");
    QVERIFY(confirm);
    // This holds because cleanup() closed the invoice list after the previous test.
    QVERIFY(!confirm->Enabled());

    host::testing::click(confirm);
    confirm->Click(); // the handler itself, called while disabled

    // The presenter records what the module would show the user, so empty lists mean that neither
    // a message nor a busy notice was raised.
    auto &recorder = *m_module->presenter;
    QVERIFY(recorder.messages.isEmpty());
    QVERIFY(recorder.busyEvents.isEmpty());
    // cleanup() does not close these sets, so this also relies on no earlier test having opened
    // them.
    for (const char *name : {"cdsNotasAux", "cdsItensAux", "cdsNotasOk", "cdsSemVige", "cdsIrrEsto"})
        QVERIFY2(!find<records::RecordSet>(name)->isOpen(), name);
    QVERIFY(!confirm->Enabled());
}

// The macro supplies main() with an application object and runs the slots. The class is declared
// in a .cpp file, so its moc output has to be included below for Q_OBJECT to link.
QTEST_MAIN(ReceiptWindowTest)
#include "tst_receiptwindow.moc"
