// The receipt window's components: positions, settings and event bindings.

#include "receipt/frmrecebremes.h"

#include "host/colors.h"
#include "host/fonts.h"

#include "records/fieldnames.h"
#include "records/layouts.h"

namespace {

// Builds the receipt window in code: the constructor runs a fixed series of steps that make the
// panels, the server link and record sets, the branch fields and the grids, and then attach the
// event handlers. Small local helpers make the repeated kinds of control, so that colours, fonts
// and object names are set in one place. Rows reach each grid from its record set through a data
// source, while both branch lookups share one query. Later steps use pointers that earlier ones
// assign, so the order of the steps matters.
const QString fontFace = QStringLiteral("MS Sans Serif");

// Hands the object back as its own type, so creation, naming and assignment fit in one expression.
// It needs nothing but setObjectName(), which is why data sources, fields and record sets go
// through it too.
template<typename Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

host::Label *makeBoldLabel(const char *name, const QString &caption, QWidget *parent,
                           const QRect &geometry)
{
    auto *label = named(new host::Label(caption, parent), name);
    // Set before sizeHint() is read below: measured in another font, the bold caption could come
    // out too narrow.
    label->setFont(host::makeFont(fontFace, -11, true));
    label->setTextColor(host::clWindowText);
    // The labels size themselves to their text, as the platform's do: the
    // width given is what the text takes in the original face, and the
    // face substituted for it may be wider.
    label->setGeometry(geometry.x(), geometry.y(),
                       qMax(geometry.width(), label->sizeHint().width()), geometry.height());
    return label;
}

host::MaskEdit *makeCodeField(const char *name, QWidget *parent, const QRect &geometry)
{
    auto *field = named(new host::MaskEdit(parent), name);
    field->setGeometry(geometry);
    field->setColor(host::clInfoBk);
    // The limit comes from the same function as the size of qryFilialCDFILIAL, so the box and the
    // query's field change together.
    field->SetMaxLength(records::layouts::branchCodeSize());
    return field;
}

// The code field and the data source must exist already, so the fields are made before their
// buttons and buildData() runs before buildBranchPanel().
host::LookupButton *makeLookup(const char *name, QWidget *parent, const QRect &geometry,
                               QWidget *control, records::DataSource *source)
{
    auto *button = named(new host::LookupButton(parent), name);
    button->setGeometry(geometry);
    button->SetHint(QStringLiteral("Pesquisar"));
    button->setAssociatedControl(control);
    button->setDataSource(source);
    return button;
}

host::Edit *makeNameBox(const char *name, QWidget *parent, const QRect &geometry)
{
    auto *box = named(new host::Edit(parent), name);
    box->setGeometry(geometry);
    box->setColor(host::clBtnFace);
    // Disabled because the name is shown, not typed; Tab passes over the box as long as it stays
    // so.
    box->setEnabled(false);
    return box;
}

records::RecordSet *makeSet(const char *name, const records::Layout &layout, QObject *owner)
{
    return named(new records::RecordSet(layout, owner), name);
}

// Both grids: titles, resizable columns, lines, Tab between columns,
// confirmation before deleting, cancel on exit; no indicator, no row
// selection, no editing in place (the grid never edits).
constexpr host::GridOptions gridOptions =
    host::GridOption::Titles | host::GridOption::ColumnResize | host::GridOption::ColLines
    | host::GridOption::RowLines | host::GridOption::Tabs | host::GridOption::ConfirmDelete
    | host::GridOption::CancelOnExit;

host::DataGrid *makeGrid(const char *name, QWidget *panel, records::DataSource *source)
{
    auto *grid = named(new host::DataGrid(panel), name);
    // addColumns() copies the grid's font into the column titles, so the font has to be set before
    // any column is added.
    grid->setFont(host::makeFont(fontFace, -11));
    grid->setColor(host::clInfoBk);
    grid->setOptions(gridOptions);
    grid->setDataSource(source);
    return grid;
}

// One line of a grid's column table. The values are given by position, so reaching a later member
// means writing out those before it: STATUS spells out visible and the alignment just to set
// readOnly to false. Changing the order of the members changes what the tables mean.
struct ColumnDef
{
    const char *field;
    const char *title;          // nullptr: no title of its own (hidden columns)
    bool visible = true;
    Qt::Alignment titleAlignment = Qt::AlignLeft;
    bool readOnly = true;
};

// Columns are added in the order of the list. Field names are read as Latin-1 and titles as UTF-8,
// since the titles carry accents.
void addColumns(host::DataGrid *grid, std::initializer_list<ColumnDef> defs)
{
    for (const ColumnDef &def : defs) {
        host::GridColumn *column = grid->addColumn(QString::fromLatin1(def.field));
        // Without a title the caption is left as the new column has it, rather than overwritten
        // with an empty one.
        if (def.title)
            column->setTitleCaption(QString::fromUtf8(def.title));
        column->setTitleFont(grid->font());
        column->setTitleColor(host::clWindowText);
        column->setTitleAlignment(def.titleAlignment);
        column->setVisible(def.visible);
        // The marker column is read-only too: its value changes through edit() and post() on
        // cdsNotas in the click handlers, not through the grid.
        column->setReadOnly(def.readOnly);
    }
}

// The grid's tip, on its cells too (the view shows its viewport's tip
// where a cell has none of its own).
void setGridTip(host::DataGrid *grid, const QString &tip)
{
    grid->setToolTip(tip);
    grid->viewport()->setToolTip(tip);
}

} // namespace

// buildBranchPanel() needs panFiltro and dtsFilial, and buildLists() needs the two lower panels
// and their data sources, so the window and data steps come first.
TfrmRecebRemes::TfrmRecebRemes(QWidget *parent)
    : host::ChildWindowBase(parent)
{
    buildWindow();
    buildData();
    buildBranchPanel();
    buildImages();
    buildLists();
    // Attached only now, so nothing the steps above do to the controls and data sources reaches
    // these handlers.
    bindEvents();
    buildSearchCommand();
    buildTransitCommand();
    buildNoteCommands();
    watchEntryNumbers();
    buildCounting();
    buildScanning();
}

// grbDadosRel, lblCodTela, sbtConfirma and msgPadrao are used here without being created, so the
// base class must have made them before this first step.
void TfrmRecebRemes::buildWindow()
{
    setObjectName(QStringLiteral("frmRecebRemes"));
    SetCaption(QStringLiteral("Recebimento Remessa"));
    // Outer bounds as the platform gives them; the client area is 748 x 447.
    setBounds(293, 171, 764, 486);
    lblCodTela->SetCaption(QStringLiteral("QTR41000"));
    setHelpPage(QStringLiteral(":/qtr41000/help/qtr41000.html"));

    // The base fills the client area with grbDadosRel (693 x 447) left of
    // the 55-pixel side panel panMenu at x 693.
    sbtConfirma->SetEnabled(false);
    // Each entry is a key, a bar and the text. Commas alone separate entries: neighbouring
    // literals without one join into a single message, as under Sem_Vige. The %s under Serie is a
    // place for the code.
    msgPadrao->setItems({
        QStringLiteral("Filial_n_cad|Filial não cadastrada"),
        QStringLiteral("get|Buscando dados do Servidor..."),
        QStringLiteral("Filial_Deve|Filial deve ser informada"),
        QStringLiteral("Gera_Nota|Gerando notas fiscais..."),
        QStringLiteral("Lan_Sucesso|Notas geradas com sucesso!"),
        QStringLiteral("N_Marcado|Nenhuma nota foi marcada pra geração"),
        QStringLiteral("Sem_Vige|Produto possui controle de versão no perfil de Produto x "
                       "Análise mas a data atual está fora de vigência, desta forma não é "
                       "permitido lançamento de análise."),
        QStringLiteral("IrreEsto|A atualização de estoque de alguns produtos faria com que a "
                       "posição de estoque se tornasse irregular."),
        QStringLiteral("Erro_Rece|Alguns erros foram encontrados durante o recebimento da "
                       "remessa."),
        QStringLiteral("Serie|O código %s deve ser cadastrado como uma Série de Documento de "
                       "Entrada."),
    });

    // Three panels stacked in the group box (its inside starts 2 in and 15
    // down): the branch panel on top, the item panel at the bottom, the
    // invoice panel taking what is left. Created in tab order (0, 1, 2):
    // the focus chain follows creation, so their controls, made afterwards
    // in the same order, follow one another in it.
    panFiltro = named(new host::Panel(grbDadosRel), "panFiltro");
    panFiltro->setBevelOuter(host::Panel::Bevel::None);
    panFiltro->setBevelInner(host::Panel::Bevel::None);
    // The width is the group box's 693 less 2 on each side. The heights stack without gaps: 15 +
    // 58 = 73, 73 + 199 = 272 and 272 + 173 = 445, which leaves 2 of the 447 at the bottom.
    panFiltro->setGeometry(2, 15, 689, 58);
    panFiltro->setAlign(host::Align::Top);

    panNotaFiscal = named(new host::Panel(grbDadosRel), "panNotaFiscal");
    panNotaFiscal->setBevelOuter(host::Panel::Bevel::Raised);
    panNotaFiscal->setBevelInner(host::Panel::Bevel::Lowered);
    panNotaFiscal->setGeometry(2, 73, 689, 199);
    panNotaFiscal->setAlign(host::Align::Client);

    panItemProduto = named(new host::Panel(grbDadosRel), "panItemProduto");
    panItemProduto->setBevelOuter(host::Panel::Bevel::None);
    panItemProduto->setBevelInner(host::Panel::Bevel::None);
    panItemProduto->setGeometry(2, 272, 689, 173);
    panItemProduto->setAlign(host::Align::Bottom);
}

void TfrmRecebRemes::buildData()
{
    netRecebRemes = named(new host::ServerLink(this), "netRecebRemes");
    netRecebRemes->setServerName(QStringLiteral("qtr41000.rdmRecebRemes"));
    // The invoice list only reads: asked again of another server when its own went away.
    netRecebRemes->setRepeatableMethods({QStringLiteral("getNotas")});

    qryFilial = named(new host::HostQuery(this), "qryFilial");
    // P_TCDFILIAL set to 'T' makes the condition true for every row, so all branches are listed
    // whatever P_CDFILIAL holds, null included. With another value only the branch equal to
    // P_CDFILIAL is found. Both parameters need a value before the query is opened.
    qryFilial->SQL() = {
        QStringLiteral("SELECT CDFILIAL, NMFILIAL"),
        QStringLiteral("  FROM FILIAL"),
        QStringLiteral(" WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
        QStringLiteral(" ORDER BY CDFILIAL "),
    };
    qryFilialCDFILIAL = named(
        new host::HostStringField(qryFilial, records::fields::CDFILIAL, QStringLiteral("Código"),
                                  records::layouts::branchCodeSize()),
        "qryFilialCDFILIAL");
    qryFilialNMFILIAL = named(
        new host::HostStringField(qryFilial, QStringLiteral("NMFILIAL"), QStringLiteral("Nome"), 30),
        "qryFilialNMFILIAL");
    // Both lookup buttons are given this one source, so they share the query's parameters and its
    // current row.
    dtsFilial = named(new records::DataSource(this), "dtsFilial");
    dtsFilial->setDataSet(qryFilial);

    namespace layouts = records::layouts;
    // Only cdsNotas and cdsItemProduto get a data source below and show in the grids.
    // noteEntries() reads the entries of the last confirmation from cdsNotasOk.
    cdsNotas = makeSet("cdsNotas", layouts::cdsNotas(), this);
    cdsItemProduto = makeSet("cdsItemProduto", layouts::cdsItemProduto(), this);
    cdsNotasAux = makeSet("cdsNotasAux", layouts::cdsNotasAux(), this);
    cdsItensAux = makeSet("cdsItensAux", layouts::cdsItensAux(), this);
    cdsNotasOk = makeSet("cdsNotasOk", layouts::cdsNotasOk(), this);
    cdsSemVige = makeSet("cdsSemVige", layouts::cdsSemVige(), this);
    cdsIrrEsto = makeSet("cdsIrrEsto", layouts::cdsIrrEsto(), this);

    dtsNotas = named(new records::DataSource(this), "dtsNotas");
    dtsNotas->setDataSet(cdsNotas);
    dtsItemProduto = named(new records::DataSource(this), "dtsItemProduto");
    dtsItemProduto->setDataSet(cdsItemProduto);
}

void TfrmRecebRemes::buildBranchPanel()
{
    lblFilialSaida = makeBoldLabel("lblFilialSaida", QStringLiteral("Filial de Saída"), panFiltro,
                                   QRect(8, 11, 83, 13));
    lblFilialDestino = makeBoldLabel("lblFilialDestino", QStringLiteral("Filial Destino"),
                                     panFiltro, QRect(7, 33, 74, 13));

    // Each row runs left to right without overlap: the field ends at 110 + 50 = 160, the button
    // takes 163 to 184 and the name box starts at 188. The second row lies 24 lower, the height of
    // 21 and a gap of 3.
    medFilialSaida = makeCodeField("medFilialSaida", panFiltro, QRect(110, 5, 50, 21));
    medFilialDestino = makeCodeField("medFilialDestino", panFiltro, QRect(110, 29, 50, 21));

    btpPesqFilSaid = makeLookup("btpPesqFilSaid", panFiltro, QRect(163, 5, 21, 21),
                                medFilialSaida, dtsFilial);
    btpPesqFilDest = makeLookup("btpPesqFilDest", panFiltro, QRect(163, 29, 21, 21),
                                medFilialDestino, dtsFilial);
    // Only the destination lookup is given its own text for an empty list.
    btpPesqFilDest->setEmptyListText(QStringLiteral("Não há filial cadastrada"));

    edtNmFilSaid = makeNameBox("edtNmFilSaid", panFiltro, QRect(188, 5, 361, 21));
    edtNmFilDestino = makeNameBox("edtNmFilDestino", panFiltro, QRect(188, 29, 361, 21));

    // What assistive tools read: the field as the clerk knows it.
    medFilialSaida->setAccessibleName(QStringLiteral("Código da Filial de Saída"));
    medFilialDestino->setAccessibleName(QStringLiteral("Código da Filial Destino"));
    btpPesqFilSaid->setAccessibleName(QStringLiteral("Pesquisar Filial de Saída"));
    btpPesqFilDest->setAccessibleName(QStringLiteral("Pesquisar Filial Destino"));
    edtNmFilSaid->setAccessibleName(QStringLiteral("Nome da Filial de Saída"));
    edtNmFilDestino->setAccessibleName(QStringLiteral("Nome da Filial Destino"));

    // Tab orders 0, 1, 4, 5; the lookup buttons never take the focus.
    setTabOrder(medFilialSaida, medFilialDestino);
    // Each call places its second widget after its first, so the calls form a chain: every one
    // starts from the widget the call before it placed.
    setTabOrder(medFilialDestino, edtNmFilSaid);
    setTabOrder(edtNmFilSaid, edtNmFilDestino);
}

void TfrmRecebRemes::buildLists()
{
    dbgNotas = makeGrid("dbgNotas", panNotaFiscal, dtsNotas);
    // Inset by 2 on each side of the bevelled panel: 689 - 4 = 685 and 199 - 4 = 195. The item
    // grid's panel has no bevels, so that grid starts at 0, 0 and takes the full size.
    dbgNotas->setGeometry(2, 2, 685, 195);
    host::setAlign(dbgNotas, host::Align::Client);
    // Hidden columns are written with nullptr and false. IDMARCADO and STATUS are recognised by
    // field name when the cells are drawn and clicked, so these names must match those constants.
    addColumns(dbgNotas, {
        {"IDMARCADO", "4"},
        {"CDFILIAL", nullptr, false},
        {"NRLANCTONF", "Número do Lançamento"},
        {"DTENTRSAID", "Data Saída"},
        {"NRNOTAFISC", "Número NF"},
        {"CDSERIE", "Série"},
        {"VRNOTAFISC", "Total NF", true, Qt::AlignRight},
        {"CDFILIRECE", nullptr, false},
        {"CDFILIEMIT", nullptr, false},
        {"DTEMISSAO", nullptr, false},
        {"CDTIPOOPER", nullptr, false},
        {"STATUS", "Status", true, Qt::AlignHCenter, false},
    });
    // The marker's title is a symbol-font glyph in a narrow column that just
    // holds the 16-pixel check box drawn at offset 1.
    host::GridColumn *marker = dbgNotas->columnByField(records::fields::IDMARCADO);
    // Replaces the title font addColumns() has just given this column, so it has to come after
    // that call.
    marker->setTitleFont(host::makeFont(fontFace, -11, false, true));
    marker->setTitleColor(host::clWindowText);
    // 1 + 16 = 17: a change to markerOffset in the drawing code, or to the picture's width, needs
    // a change here.
    marker->setWidth(17);

    dbgNotas->setAccessibleName(QStringLiteral("Notas fiscais"));
    // The Space and Ctrl+Space in this text are handled in dbgNotasKeyDown(); change them
    // together.
    setGridTip(dbgNotas, QStringLiteral("Espaço na marca: marca ou desmarca a nota; Ctrl+Espaço: todas. "
                                        "Enter (ou clique duplo) no Status: o motivo da recusa."));

    dbgItens = makeGrid("dbgItens", panItemProduto, dtsItemProduto);
    dbgItens->setAccessibleName(QStringLiteral("Itens da nota"));
    setGridTip(dbgItens, QStringLiteral("Enter (ou clique duplo) no Status: o motivo da recusa do item."));
    dbgItens->setGeometry(0, 0, 689, 173);
    host::setAlign(dbgItens, host::Align::Client);
    // The hidden pair, branch and entry number, ties an item to its invoice. The drawing code
    // reads both from cdsItemProduto, along with NRSEQITPROD, which has no column here.
    addColumns(dbgItens, {
        {"CDFILIAL", nullptr, false},
        {"NRLANCTONF", nullptr, false},
        {"CDARVPROD", "Produto"},
        {"NMPRODUTO", "Nome"},
        {"QTITEMPROD", "Quantidade", true, Qt::AlignRight},
        {"VRUNITITEM", "Preço Unit.", true, Qt::AlignRight},
        {"VRTOTAITEM", "Total", true, Qt::AlignRight},
        {"STATUS", "Status", true, Qt::AlignHCenter, false},
    });
}

void TfrmRecebRemes::bindEvents()
{
    onCreate = [this](QObject *sender) { FormCreate(sender); };
    onClose = [this](QObject *sender, host::CloseAction &action) { FormClose(sender, action); };
    netRecebRemes->onBeforeConnect = [this](QObject *sender) { netRecebRemesBeforeConnect(sender); };
    dtsNotas->onStateChange = [this](records::DataSource &sender) { dtsNotasStateChange(sender); };

    panFiltro->onEnter = [this](QObject *sender) { panFiltroEnter(sender); };
    panFiltro->onExit = [this](QObject *sender) { panFiltroExit(sender); };
    medFilialSaida->onChange = [this](QObject *sender) { medFilialSaidaChange(sender); };
    medFilialSaida->onExit = [this](QObject *sender) { medFilialSaidaExit(sender); };
    medFilialDestino->onChange = [this](QObject *sender) { medFilialDestinoChange(sender); };
    medFilialDestino->onExit = [this](QObject *sender) { medFilialDestinoExit(sender); };
    // The flag is passed by reference, so what the handler writes to it gets back to the button.
    btpPesqFilSaid->onBeforeSearch = [this](QObject *sender, bool &flag) {
        btpPesqFilSaidBeforePesq(sender, flag);
    };
    btpPesqFilSaid->onAfterSearch = [this](QObject *sender) { btpPesqFilSaidAfterPesq(sender); };
    btpPesqFilDest->onBeforeSearch = [this](QObject *sender, bool &flag) {
        btpPesqFilDestBeforePesq(sender, flag);
    };
    btpPesqFilDest->onAfterSearch = [this](QObject *sender) { btpPesqFilDestAfterPesq(sender); };

    dbgNotas->onCellClick = [this](host::GridColumn *column) { dbgNotasCellClick(column); };
    dbgNotas->onTitleClick = [this](host::GridColumn *column) { dbgNotasTitleClick(column); };
    // Shared by both grids, with the key passed by reference. On Ctrl+Delete dbgNotasKeyDown()
    // sets it to 0, so the grid deletes no row and statusKeyDown() is not called. Ctrl+L runs the
    // filter but leaves the key, so statusKeyDown() still sees it. Marking with Space is limited
    // to dbgNotas by a check of the sender.
    const auto keyDown = [this](QObject *sender, quint16 &key, host::ShiftState shift) {
        dbgNotasKeyDown(sender, key, shift);
        if (key != 0)
            statusKeyDown(sender, key, shift);
    };
    dbgNotas->onKeyDown = keyDown;
    dbgItens->onKeyDown = keyDown;
    // Runs on moves made by code as well, such as the walk through all invoices in
    // dbgNotasTitleClick(), so slow work in the handler is repeated for each invoice.
    cdsNotas->afterScroll = [this](records::RecordSet &set) { cdsNotasAfterScroll(set); };
    dbgNotas->onDblClick = [this](QObject *sender) { dbgNotasDblClick(sender); };
    dbgItens->onDblClick = [this](QObject *sender) { dbgItensDblClick(sender); };
    // The handler paints over the letter the grid has written in the cell, so marker and status
    // codes appear as pictures.
    dbgNotas->onDrawColumnCell = [this](QObject *sender, const QRect &rect, int dataCol,
                                        host::GridColumn *column, host::GridDrawState state) {
        dbgNotasDrawColumnCell(sender, rect, dataCol, column, state);
    };
    // Unlike the invoice grid's handler, this one also acts on the columns other than STATUS,
    // passing them to drawCountingMark().
    dbgItens->onDrawColumnCell = [this](QObject *sender, const QRect &rect, int dataCol,
                                        host::GridColumn *column, host::GridDrawState state) {
        dbgItensDrawColumnCell(sender, rect, dataCol, column, state);
    };

    // buildWindow() left the button disabled, so a click gets here only after other code has
    // enabled it.
    sbtConfirma->onClick = [this](QObject *sender) { sbtConfirmaClick(sender); };

    watchRefusedSeries();
    watchCounts();
}
