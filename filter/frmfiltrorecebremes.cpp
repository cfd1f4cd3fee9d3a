// The filter dialog's components: positions, fonts, colours, texts, the
// operation-type query and the event bindings.

#include "filter/frmfiltrorecebremes.h"

#include "module/modulestate.h"

#include "host/colors.h"
#include "host/fonts.h"

namespace {

const QString fontFace = QStringLiteral("MS Sans Serif");

// Returns the pointer it was given, with its own type, so a component can be created, named and
// stored in one expression. Names are read as Latin-1, so keep them plain ASCII.
template<typename Component>
Component *named(Component *component, const char *name)
{
    component->setObjectName(QString::fromLatin1(name));
    return component;
}

// Group boxes, their labels and radio buttons are bold; the editors are not.
QFont boldFont()
{
    return host::makeFont(fontFace, -11, true);
}

// The geometry is relative to the parent, here and in the other helpers: moving a group box moves
// what is inside it, and the rectangles of its children stay as they are.
host::GroupBox *makeGroup(const char *name, const QString &caption, QWidget *parent,
                          const QRect &geometry)
{
    auto *group = named(new host::GroupBox(caption, parent), name);
    group->setFont(boldFont());
    group->setGeometry(geometry);
    return group;
}

host::Label *makeLabel(const char *name, const QString &caption, QWidget *parent,
                       const QRect &geometry)
{
    auto *label = named(new host::Label(caption, parent), name);
    label->setFont(boldFont());
    label->setTextColor(host::clWindowText);
    label->setGeometry(geometry);
    return label;
}

// The font is set explicitly because a Qt child without its own font takes its parent's, and the
// editors sit in bold group boxes.
host::DateEditor *makeDateEditor(const char *name, QWidget *parent, const QRect &geometry)
{
    auto *editor = named(new host::DateEditor(parent), name);
    editor->setFont(host::makeFont(fontFace, -11));
    editor->setGeometry(geometry);
    editor->setValidDateColor(host::clBlue);
    editor->setWeekDayNames({
        QStringLiteral("Domingo"),
        QStringLiteral("Segunda"),
        QStringLiteral("Terça"),
        QStringLiteral("Quarta"),
        QStringLiteral("Quinta"),
        QStringLiteral("Sexta"),
        QStringLiteral("Sábado"),
    });
    return editor;
}

host::RadioButton *makeRadio(const char *name, const QString &caption, QWidget *parent,
                             const QRect &geometry)
{
    auto *radio = named(new host::RadioButton(caption, parent), name);
    radio->setFont(boldFont());
    radio->setGeometry(geometry);
    return radio;
}

} // namespace

// The order matters. The layout hands the data source made by buildQuery to the lookup button, and
// bindEvents dereferences components that buildLayout creates. The member pointers have no initial
// value, so using one before its step would be undefined.
TfrmFiltroRecebRemes::TfrmFiltroRecebRemes(QWidget *parent)
    : host::FilterDialogBase(parent)
{
    buildQuery();
    buildLayout();
    bindEvents();
}

// The comparison protects a newer dialog: if the variable already holds dialog B when dialog A is
// destroyed, it keeps B. The components made here need no delete, as their Qt parents destroy
// them.
TfrmFiltroRecebRemes::~TfrmFiltroRecebRemes()
{
    // Nothing reads a finished dialog; the variable must not point at a
    // destroyed one.
    if (frmFiltroRecebRemes == this)
        frmFiltroRecebRemes = nullptr;
}

// Only describes the query, its data source and its two fields; nothing is opened here, so
// building the dialog reads no rows.
void TfrmFiltroRecebRemes::buildQuery()
{
    qryTipoOperac = named(new host::HostQuery(this), "qryTipoOperac");
    // Both conditions limit which operation types the clerk can pick, and the order makes the list
    // run by code. A column added here for display also needs a field object below.
    qryTipoOperac->SQL() = {
        QStringLiteral("SELECT CDTIPOOPER, NMTIPOOPER"),
        QStringLiteral("  FROM TIPOOPERAC"),
        QStringLiteral(" WHERE IDENTRSAIDOP = 'S'"),
        QStringLiteral("   AND IDORIGDESTOP = 'L'"),
        QStringLiteral(" ORDER BY CDTIPOOPER"),
    };
    dtsTipoOperac = named(new records::DataSource(this), "dtsTipoOperac");
    dtsTipoOperac->setDataSet(qryTipoOperac);
    // The field name must match a column of the SELECT above; the text after it is the caption.
    // The query is the parent, so the field lives as long as the query.
    qryTipoOperacCDTIPOOPER = named(new host::HostStringField(qryTipoOperac,
                                                              QStringLiteral("CDTIPOOPER"),
                                                              QStringLiteral("Código"), 2),
                                    "qryTipoOperacCDTIPOOPER");
    qryTipoOperacNMTIPOOPER = named(new host::HostStringField(qryTipoOperac,
                                                              QStringLiteral("NMTIPOOPER"),
                                                              QStringLiteral("Nome"), 30),
                                    "qryTipoOperacNMTIPOOPER");
}

// Places everything at fixed pixel positions, with no layout manager to adjust them. The groups
// stand side by side in grbFiltroPadrao: the first spans 8 to 193 (8 + 185), the second 196 to
// 381, the third 383 to 513. Widening one means moving those to its right, and perhaps enlarging
// the client size.
void TfrmFiltroRecebRemes::buildLayout()
{
    setObjectName(QStringLiteral("frmFiltroRecebRemes"));
    SetCaption(QStringLiteral("Filtro de Recebimento de Remessa"));
    setClientSize(572, 83);
    lblCodTela->SetCaption(QStringLiteral("QTR41001"));
    setHelpPage(QStringLiteral(":/qtr41000/help/qtr41001.html"));
    // These three buttons come from the base class, so they are hidden rather than left uncreated.
    sbtHelp->hide();
    btfSaveOpc->hide();
    btfLoadOpc->hide();
    // Each item is a key, a bar and the text shown. The checks name a message by its key, so a key
    // changed here must change there too, while the text can be reworded freely.
    msgPadrao->setItems({
        QStringLiteral("DtIni_Deve|Data inicial deve ser informada"),
        QStringLiteral("DtFin_Deve|Data final deve ser informada"),
        QStringLiteral("DtFin_Menos|Data final deve ser maior ou igual a data inicial"),
        QStringLiteral("TpOp_deve|Tipo de Operação deve ser informado"),
    });

    // Made in tab order: the focus chain follows creation.
    grbDtEmissao = makeGroup("grbDtEmissao", QStringLiteral("Data de Emissão"), grbFiltroPadrao,
                             QRect(8, 8, 185, 70));
    // The start editor is created before the end editor so that Tab goes from one to the other.
    // Position on screen plays no part in this, so a new control must be created at its place in
    // the tab sequence, not just drawn there.
    depDtEmisIni = makeDateEditor("depDtEmisIni", grbDtEmissao, QRect(56, 18, 121, 21));
    lblDtEmisIni = makeLabel("lblDtEmisIni", QStringLiteral("Inicial"), grbDtEmissao,
                             QRect(8, 23, 35, 13));
    depDtEmisFin = makeDateEditor("depDtEmisFin", grbDtEmissao, QRect(56, 42, 121, 21));
    lblDtEmisFin = makeLabel("lblDtEmisFin", QStringLiteral("Final"), grbDtEmissao,
                             QRect(8, 45, 28, 13));

    grbDtEntrada = makeGroup("grbDtEntrada", QStringLiteral("Data de Entrada"), grbFiltroPadrao,
                             QRect(196, 8, 185, 70));
    depDtEntrIni = makeDateEditor("depDtEntrIni", grbDtEntrada, QRect(56, 18, 121, 21));
    lblDtEntrIni = makeLabel("lblDtEntrIni", QStringLiteral("Inicial"), grbDtEntrada,
                             QRect(8, 23, 35, 13));
    depDtEntrFin = makeDateEditor("depDtEntrFin", grbDtEntrada, QRect(56, 42, 121, 21));
    lblDtEntrFin = makeLabel("lblDtEntrFin", QStringLiteral("Final"), grbDtEntrada,
                             QRect(8, 45, 28, 13));
    // The entry range must be filled.
    depDtEntrIni->setColor(host::clInfoBk);
    // The colour is only a cue; the range itself is checked by Vd_Datas.
    depDtEntrFin->setColor(host::clInfoBk);

    grbTipoOpera = makeGroup("grbTipoOpera", QStringLiteral("Tipo de Operação"), grbFiltroPadrao,
                             QRect(383, 8, 130, 70));
    rdbTodos = makeRadio("rdbTodos", QStringLiteral("Todos"), grbTipoOpera, QRect(8, 19, 59, 17));
    rdbLista = makeRadio("rdbLista", QStringLiteral("Lista"), grbTipoOpera, QRect(8, 43, 57, 17));
    // Sits right beside "Lista", which ends at x = 65 (8 + 57), while the button starts at 66. A
    // longer caption there needs both rectangles changed.
    btpPesqTipOp = named(new host::LookupButton(grbTipoOpera), "btpPesqTipOp");
    btpPesqTipOp->setGeometry(66, 40, 21, 21);
    btpPesqTipOp->SetHint(QStringLiteral("Pesquisar"));
    btpPesqTipOp->setAssociatedControl(rdbLista);
    // The button reaches the operation types through this source, which buildQuery has already
    // tied to qryTipoOperac.
    btpPesqTipOp->setDataSource(dtsTipoOperac);
    btpPesqTipOp->setEmptyListText(QStringLiteral("Não há Tipo de Operação cadastrado"));

    // What assistive tools read: the field as the clerk knows it.
    depDtEmisIni->setAccessibleName(QStringLiteral("Data de Emissão inicial"));
    // Both date groups label their editors just "Inicial" and "Final"; the group's name is added
    // here so that the four can be told apart when read aloud.
    depDtEmisFin->setAccessibleName(QStringLiteral("Data de Emissão final"));
    depDtEntrIni->setAccessibleName(QStringLiteral("Data de Entrada inicial"));
    depDtEntrFin->setAccessibleName(QStringLiteral("Data de Entrada final"));
    rdbTodos->setAccessibleName(QStringLiteral("Todos os tipos de operação"));
    rdbLista->setAccessibleName(QStringLiteral("Lista de tipos de operação"));
    btpPesqTipOp->setAccessibleName(QStringLiteral("Pesquisar Tipo de Operação"));

    // As built, before any handler is bound: all types, no list to pick.
    rdbTodos->SetChecked(true);
    btpPesqTipOp->SetEnabled(false);
}

// Each event holds one handler, so assigning again replaces the earlier one. The lambdas capture
// this dialog and call its public methods, passing on the component that raised the event.
void TfrmFiltroRecebRemes::bindEvents()
{
    onShow = [this](QObject *sender) { FormShow(sender); };
    // Activation can recur while the dialog stays open, so FormActivate must bear being run
    // several times for one FormShow.
    onActivate = [this](QObject *sender) { FormActivate(sender); };
    sbtConfirma->onClick = [this](QObject *sender) { sbtConfirmaClick(sender); };
    // All four editors share one handler in spite of its name, which mentions only the first. It
    // learns from the sender which editor was left, so it must not assume depDtEmisIni.
    for (host::DateEditor *editor : {depDtEmisIni, depDtEmisFin, depDtEntrIni, depDtEntrFin})
        editor->onExit = [this](QObject *sender) { depDtEmisIniExit(sender); };
    rdbTodos->onClick = [this](QObject *sender) { rdbTodosClick(sender); };
    rdbLista->onClick = [this](QObject *sender) { rdbListaClick(sender); };
    // The button's click is the pick, not the host's single-row search.
    btpPesqTipOp->onClick = [this](QObject *sender) { btpPesqTipOpClick(sender); };
}
