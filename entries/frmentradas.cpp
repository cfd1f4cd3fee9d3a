/*
 * Lets the clerk list the entries received by a branch over a span of days, show the receipt note
 * of the chosen ones and reverse one of them with a reason. Atualizar is the centre: it runs when
 * the window is created, on request and after a reversal, checks the server's whole answer,
 * rebuilds the grid and takes from the same answer whether reversing is allowed. Nota and Estornar
 * then work from the grid's rows, the entry number coming from data stored in the first cell. Both
 * calls made here go through one server link, and problems are thrown as host::Failure.
 */
#include "entries/frmentradas.h"

#include "entries/reversalreason.h"
#include "note/noteoutput.h"

#include "host/dispatch.h"
#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/methodanswer.h"
#include "host/presenter.h"
#include "host/remoteobject.h"
#include "host/serverlink.h"

#include "records/decimal.h"
#include "records/displayformat.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/oledate.h"
#include "records/recordset.h"

#include <QAction>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>

namespace {

// What ListaEntradas lists at most; a full list says so.
constexpr int listLimit = 5000;
// The first cell of each row carries the entry number under this role as an integer, so selecting
// does not depend on the displayed text.
constexpr int EntryRole = Qt::UserRole + 1;

// The pointer turns null by itself when the window is destroyed, which tells Abrir to create a new
// one.
QPointer<TfrmEntradas> &theWindow()
{
    static QPointer<TfrmEntradas> window;
    return window;
}

// Fixed, so that amounts read "1.234,50" whatever locale the machine has.
const QLocale &brazil()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

// The new item has no parent; the model takes ownership when the row is appended.
QStandardItem *cell(const QString &text, Qt::Alignment align = Qt::AlignLeft)
{
    auto *item = new QStandardItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

// Goes by the stored type, so text such as "12" does not pass although it would convert, and
// neither does an empty value. Infinity and NaN are refused too.
bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return std::isfinite(value.toDouble());
    default: return false;
    }
}

// Built here and thrown by the caller. The second text is the first with advice to try again or
// call support.
host::Failure oddAnswer(const QString &method, const QString &why)
{
    const QString text =
        QStringLiteral("O servidor de aplicação devolveu uma resposta inválida a %1: %2").arg(method, why);
    return host::Failure(text, text + QStringLiteral(" Tente de novo; se continuar, avise o suporte."));
}

} // namespace

// buildWindow has to come first because it creates edtFilial. The list is not fetched here but in
// FormCreate, through onCreate.
TfrmEntradas::TfrmEntradas(const QString &branch, QWidget *parent) : host::ChildWindowBase(parent)
{
    buildWindow();
    // May still end up empty when the host has no branch either; FormCreate allows for that.
    edtFilial->setText(branch.isEmpty() ? host::ProcessingBranch() : branch);
    onCreate = [this](QObject *sender) { FormCreate(sender); };
    onClose = [this](QObject *sender, host::CloseAction &action) { FormClose(sender, action); };
    theWindow() = this;
}

// Null while no window exists.
TfrmEntradas *TfrmEntradas::instance()
{
    return theWindow();
}

// Keeps to one window. A new one gets its first list from FormCreate, while an existing one is
// refreshed here; an empty branch leaves the one already in the field.
void TfrmEntradas::Abrir(const QString &branch)
{
    TfrmEntradas *window = theWindow();
    if (!window) {
        window = host::CreateForm<TfrmEntradas>(branch);
    } else {
        if (!branch.isEmpty())
            window->edtFilial->setText(branch);
        window->Atualizar();
    }
    window->Show();
    window->grdEntradas->setFocus(Qt::OtherFocusReason);
}

// Creates the widgets, the link and the handlers without calling the server. Widgets must exist
// before the lines that use them, such as setReversalRight near the end.
void TfrmEntradas::buildWindow()
{
    setObjectName(QStringLiteral("frmEntradas"));
    SetCaption(QStringLiteral("Entradas recebidas"));
    setClientSize(860, 460);
    lblCodTela->SetCaption(QStringLiteral("QTR41003"));
    sbtConfirma->setToolTip(QStringLiteral("Mostra a nota de recebimento das entradas escolhidas (F10)"));
    sbtConfirma->onClick = [this](QObject *) { Nota(); };

    netEntradas = new host::ServerLink(this);
    netEntradas->setObjectName(QStringLiteral("netEntradas"));
    netEntradas->setServerName(QStringLiteral("qtr41000.rdmRecebRemes"));
    // Just the two reading methods are named. EstornaEntrada changes stock, so it must stay out of
    // this list: a repeat after a lost answer would be a second request to reverse.
    netEntradas->setRepeatableMethods({QStringLiteral("ListaEntradas"), QStringLiteral("NotaRecebimento")});
    // Read at connection time, so a server address changed in the host is picked up by the next
    // connection.
    netEntradas->onBeforeConnect = [this](QObject *) {
        netEntradas->setHost(host::ServerHost());
        netEntradas->setPort(host::ServerPort());
    };

    auto *layout = new QVBoxLayout(grbDadosRel);
    auto *filters = new QHBoxLayout;
    auto *lblFilial = new QLabel(QStringLiteral("&Filial:"), grbDadosRel);
    edtFilial = new QLineEdit(grbDadosRel);
    edtFilial->setObjectName(QStringLiteral("edtFilial"));
    edtFilial->setAccessibleName(QStringLiteral("Filial de destino"));
    edtFilial->setMaxLength(4);
    // Room for five digits although four can be typed, plus 16 pixels for the frame and margins.
    edtFilial->setFixedWidth(edtFilial->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    lblFilial->setBuddy(edtFilial);
    auto *lblDe = new QLabel(QStringLiteral("&De:"), grbDadosRel);
    // With today as the last day this spans eight days, both ends counted: on the 15th, from the
    // 8th to the 15th.
    dtInicial = new QDateEdit(QDate::currentDate().addDays(-7), grbDadosRel);
    dtInicial->setObjectName(QStringLiteral("dtInicial"));
    dtInicial->setAccessibleName(QStringLiteral("Primeiro dia"));
    dtInicial->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dtInicial->setCalendarPopup(true);
    lblDe->setBuddy(dtInicial);
    auto *lblAte = new QLabel(QStringLiteral("&até:"), grbDadosRel);
    dtFinal = new QDateEdit(QDate::currentDate(), grbDadosRel);
    dtFinal->setObjectName(QStringLiteral("dtFinal"));
    dtFinal->setAccessibleName(QStringLiteral("Último dia"));
    dtFinal->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dtFinal->setCalendarPopup(true);
    lblAte->setBuddy(dtFinal);
    auto *lblNota = new QLabel(QStringLiteral("N&ota fiscal:"), grbDadosRel);
    edtNota = new QLineEdit(grbDadosRel);
    edtNota->setObjectName(QStringLiteral("edtNota"));
    edtNota->setAccessibleName(QStringLiteral("Número da nota fiscal (vazio: todas)"));
    edtNota->setPlaceholderText(QStringLiteral("todas"));
    edtNota->setMaxLength(20);
    lblNota->setBuddy(edtNota);
    btnAtualizar = new QPushButton(QStringLiteral("A&tualizar"), grbDadosRel);
    btnAtualizar->setObjectName(QStringLiteral("btnAtualizar"));
    filters->addWidget(lblFilial);
    filters->addWidget(edtFilial);
    filters->addWidget(lblDe);
    filters->addWidget(dtInicial);
    filters->addWidget(lblAte);
    filters->addWidget(dtFinal);
    filters->addWidget(lblNota);
    filters->addWidget(edtNota, 1);
    filters->addWidget(btnAtualizar);
    layout->addLayout(filters);

    // The labels, the cells appended in Atualizar and the column constants such as Entry, Number
    // and Reversed must keep the same order; a new column has to be added to all of them.
    mdlEntradas = new QStandardItemModel(0, ColumnCount, this);
    mdlEntradas->setObjectName(QStringLiteral("mdlEntradas"));
    mdlEntradas->setHorizontalHeaderLabels(
        {QStringLiteral("Entrada"), QStringLiteral("Origem"), QStringLiteral("Lançamento"), QStringLiteral("Nota"),
         QStringLiteral("Série"), QStringLiteral("Data e hora"), QStringLiteral("Operador"), QStringLiteral("Valor"),
         QStringLiteral("Itens"), QStringLiteral("Divergências"), QStringLiteral("Estornada")});
    grdEntradas = new QTableView(grbDadosRel);
    grdEntradas->setObjectName(QStringLiteral("grdEntradas"));
    grdEntradas->setAccessibleName(QStringLiteral("Entradas recebidas"));
    grdEntradas->setModel(mdlEntradas);
    grdEntradas->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be chosen for one note; Estornar uses the current row alone.
    grdEntradas->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdEntradas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdEntradas->verticalHeader()->hide();
    grdEntradas->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grdEntradas, 1);

    auto *commands = new QHBoxLayout;
    lblTotal = new QLabel(grbDadosRel);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lblTotal->setAccessibleName(QStringLiteral("Entradas listadas"));
    btnNota = new QPushButton(QStringLiteral("&Nota de recebimento..."), grbDadosRel);
    btnNota->setObjectName(QStringLiteral("btnNota"));
    btnEstornar = new QPushButton(QStringLiteral("&Estornar..."), grbDadosRel);
    btnEstornar->setObjectName(QStringLiteral("btnEstornar"));
    commands->addWidget(lblTotal, 1);
    commands->addWidget(btnNota);
    commands->addWidget(btnEstornar);
    layout->addLayout(commands);

    actAtualizar = new QAction(QStringLiteral("A&tualizar"), this);
    actAtualizar->setObjectName(QStringLiteral("actAtualizar"));
    actAtualizar->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 acts while the focus is inside this window, so other windows of the frame can use the
    // same key.
    actAtualizar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actAtualizar->setStatusTip(QStringLiteral("Busca de novo as entradas do período"));
    addAction(actAtualizar);
    actNota = new QAction(QStringLiteral("&Nota de recebimento"), this);
    actNota->setObjectName(QStringLiteral("actNota"));
    // No key of its own: F10 (Confirma) runs it, and Ctrl+P is the frame's.
    actNota->setStatusTip(QStringLiteral("Mostra, imprime ou salva em PDF a nota das entradas escolhidas"));
    addAction(actNota);
    actEstornar = new QAction(QStringLiteral("&Estornar entrada"), this);
    actEstornar->setObjectName(QStringLiteral("actEstornar"));
    actEstornar->setStatusTip(QStringLiteral("Desfaz a entrada escolhida, com o motivo"));
    // Reversing is withheld until an answer from the server grants it.
    setReversalRight(false);

    // Menu actions, buttons, Return and double click all end in the same three methods, so the
    // checks belong in those methods and not in the widgets.
    host::bindHandler(actAtualizar, &QAction::triggered, this, [this](bool) { Atualizar(); });
    host::bindHandler(btnAtualizar, &QPushButton::clicked, this, [this](bool) { Atualizar(); });
    host::bindHandler(edtNota, &QLineEdit::returnPressed, this, [this] { Atualizar(); });
    host::bindHandler(actNota, &QAction::triggered, this, [this](bool) { Nota(); });
    host::bindHandler(btnNota, &QPushButton::clicked, this, [this](bool) { Nota(); });
    host::bindHandler(actEstornar, &QAction::triggered, this, [this](bool) { Estornar(); });
    host::bindHandler(btnEstornar, &QPushButton::clicked, this, [this](bool) { Estornar(); });
    host::bindHandler(grdEntradas, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) { Nota(); });
    setHelpPage(QStringLiteral(":/qtr41000/help/qtr41003.html"));
}

// Atualizar throws on an empty branch, so without one the window opens with an empty list and no
// error.
void TfrmEntradas::FormCreate(QObject *)
{
    if (!edtFilial->text().trimmed().isEmpty())
        Atualizar();
}

// Drops the connection and leaves the close action as the host set it.
void TfrmEntradas::FormClose(QObject *, host::CloseAction &)
{
    netEntradas->setConnected(false);
}

// Called after each listing, so it must work in both directions and when nothing has changed.
// Estornar checks the stored flag again.
void TfrmEntradas::setReversalRight(bool granted)
{
    m_canReverse = granted;
    // Without the right the command is not offered at all: no button, no
    // menu entry, no way to trigger it.
    btnEstornar->setVisible(granted);
    btnEstornar->setEnabled(granted);
    actEstornar->setEnabled(granted);
    // Qt does not add an action twice to the same widget, so repeated grants are harmless.
    if (granted)
        addAction(actEstornar);
    else
        removeAction(actEstornar);
}

// Works in two halves: first the filters and the whole answer are checked, and any failure there
// is thrown with the old list still in place; then the grid, the right and the totals are replaced
// together.
void TfrmEntradas::Atualizar()
{
    const QString branch = edtFilial->text().trimmed();
    if (branch.isEmpty())
        throw host::Failure(QStringLiteral("Informe a filial de destino das entradas."));
    const QDate from = dtInicial->date();
    const QDate to = dtFinal->date();
    // Equal dates are valid and mean a single day.
    if (from > to)
        throw host::Failure(
            QStringLiteral("O primeiro dia (%1) é depois do último (%2).")
                .arg(from.toString(QStringLiteral("dd/MM/yyyy")), to.toString(QStringLiteral("dd/MM/yyyy"))));
    const QString method = QStringLiteral("ListaEntradas");
    // The clerk's days: from the start of the first local day to the start
    // of the day after the last, as instants in UTC (the server compares
    // them with the stored UTC times).
    const QDateTime fromAt = QDateTime(from, QTime(0, 0)).toUTC();
    // The day is added on the local calendar before converting, so a day with a clock change keeps
    // its true length. At UTC-3, 1 to 3 March becomes 03:00 UTC on the 1st up to 03:00 UTC on the
    // 4th.
    const QDateTime toAt = QDateTime(to.addDays(1), QTime(0, 0)).toUTC();
    // The arguments go by position. An empty invoice number is sent as it is and means all
    // invoices.
    const QVariant answer =
        netEntradas->AppServer().call(method, {branch, records::OleDate{records::toOleDate(fromAt)},
                                               records::OleDate{records::toOleDate(toAt)}, edtNota->text().trimmed()});
    const host::MethodAnswer parts(method, answer, 2, {});
    const QString right = parts.at(1).toString();
    // The type is tested as well as the text, because toString would also turn other types into a
    // string.
    if (parts.at(1).metaType().id() != QMetaType::QString
        || (right != QLatin1String("S") && right != QLatin1String("N")))
        throw oddAnswer(method, QStringLiteral("o elemento 1 não é \"S\" nem \"N\"."));
    if (parts.at(0).metaType().id() != QMetaType::QByteArray)
        throw oddAnswer(method, QStringLiteral("o elemento 0 não é um pacote de entradas."));
    records::RecordSet listed(records::layouts::cdsEntradas());
    parts.load(0, listed, QStringLiteral("das entradas"));
    // Checked whole before anything changes: an odd answer leaves the list
    // as it was. Rows in the order the grid reads them.
    using namespace records::fields;
    // The positions in this list are the indexes used on r below: 0 is the entry number, 6 the
    // date and time, 8 the value, 11 the reversal flag. A name inserted in the middle shifts them
    // all.
    const QStringList columns{NRENTRADA,   CDFILIAL,   NMFILIAL,   NRLANCTONF, NRNOTAFISC, CDSERIE,
                              DTHRENTRADA, CDOPERADOR, VRNOTAFISC, QTITENS,    QTDIVERGS,  IDESTORNADA};
    // The fields are looked up by name once, not again for each row.
    QList<int> fieldOf;
    for (const QString &name : columns)
        fieldOf.append(listed.fieldIndex(name));
    QList<QVariantList> rows;
    rows.reserve(listed.recordCount());
    for (int i = 0; i < listed.recordCount(); ++i) {
        QVariantList r;
        for (const int field : std::as_const(fieldOf))
            r.append(listed.value(i, field));
        const QString flag = r.at(11).toString();
        // An entry number must be whole and at least 1, so 0 and 1.5 are refused. The value must
        // fit Money, on which the formatting below relies. Descriptive texts such as the branch
        // name may be empty. The message counts rows from 1.
        if (!isNumber(r.at(0)) || r.at(0).toDouble() < 1 || std::floor(r.at(0).toDouble()) != r.at(0).toDouble()
            || !r.at(6).toDateTime().isValid() || !isNumber(r.at(8)) || !records::Money::fromDouble(r.at(8).toDouble())
            || !isNumber(r.at(9)) || !isNumber(r.at(10)) || (flag != QLatin1String("S") && flag != QLatin1String("N")))
            throw oddAnswer(method, QStringLiteral("a entrada %1 tem um campo vazio ou inválido.").arg(i + 1));
        rows.append(r);
    }
    // Remembers the current entry by number, since its row may move in the new list. Zero means
    // none and cannot match, as listed entries start at 1.
    const qint64 kept = grdEntradas->currentIndex().isValid()
                            ? mdlEntradas->index(grdEntradas->currentIndex().row(), Entry).data(EntryRole).toLongLong()
                            : 0;
    // Removing the rows keeps the column headers, which clearing the model would lose.
    mdlEntradas->removeRows(0, mdlEntradas->rowCount());
    int keptRow = -1;
    for (const QVariantList &r : std::as_const(rows)) {
        const qint64 entry = r.at(0).toLongLong();
        auto *number = cell(QString::number(entry), Qt::AlignRight);
        number->setData(entry, EntryRole);
        // Gives "0001 - Centro" when the branch has a name, and just "0001" when it has none.
        const QString sending = r.at(2).toString().isEmpty()
                                    ? r.at(1).toString()
                                    : QStringLiteral("%1 - %2").arg(r.at(1).toString(), r.at(2).toString());
        // The conversion was already tried in the check above, so the result can be dereferenced.
        // 1234.5 is shown as "1.234,50".
        const QString value = records::formatDisplayNumber(records::Money::fromDouble(r.at(8).toDouble())->toDouble(),
                                                           QStringLiteral("#,##0.00"), brazil());
        const bool reversed = r.at(11).toString() == QLatin1String("S");
        // Read before the row is appended, when the row count equals the index this row will get.
        if (entry == kept)
            keptRow = mdlEntradas->rowCount();
        // The cells follow the column order. Branch code and name share one cell, so twelve fields
        // fill eleven columns, and the time goes back to the clerk's local time.
        mdlEntradas->appendRow(
            {number, cell(sending), cell(r.at(3).toString()), cell(r.at(4).toString()), cell(r.at(5).toString()),
             cell(r.at(6).toDateTime().toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))),
             cell(r.at(7).toString()), cell(value, Qt::AlignRight),
             cell(QString::number(r.at(9).toLongLong()), Qt::AlignRight),
             cell(QString::number(r.at(10).toLongLong()), Qt::AlignRight),
             cell(reversed ? QStringLiteral("Sim") : QStringLiteral("Não"))});
    }
    grdEntradas->resizeColumnsToContents();
    // Returns to the remembered entry if it is still listed, otherwise to the first row, so
    // commands have a current row whenever the list is not empty.
    if (mdlEntradas->rowCount() > 0)
        grdEntradas->setCurrentIndex(mdlEntradas->index(keptRow < 0 ? 0 : keptRow, Entry));
    // Renewed with each answer: a right withdrawn on the server takes the button away at the next
    // listing.
    setReversalRight(right == QLatin1String("S"));
    const int count = mdlEntradas->rowCount();
    QString total = count == 0   ? QStringLiteral("Nenhuma entrada no período")
                    : count == 1 ? QStringLiteral("1 entrada")
                                 : QStringLiteral("%1 entradas").arg(brazil().toString(count));
    // A list of exactly 5000 cannot be told from one that was cut there, so it gets the hint as
    // well.
    if (count >= listLimit)
        total += QStringLiteral(" (o limite: escolha um período menor ou o número da nota)");
    lblTotal->setText(total);
    setStatusText(total);
}

// Prefers the selected rows and falls back to the current one; the result is empty when there is
// neither.
QList<qint64> TfrmEntradas::chosenEntries() const
{
    QModelIndexList chosen = grdEntradas->selectionModel()->selectedRows(Entry);
    if (chosen.isEmpty() && grdEntradas->currentIndex().isValid())
        chosen = {mdlEntradas->index(grdEntradas->currentIndex().row(), Entry)};
    // A selection need not come in row order; sorting makes rows picked as 4, 1, 2 come out as 1,
    // 2, 4, the order of the list.
    std::sort(chosen.begin(), chosen.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<qint64> entries;
    for (const QModelIndex &index : chosen)
        entries.append(index.data(EntryRole).toLongLong());
    return entries;
}

// The link is passed on, so the preview asks for the note over this window's connection.
void TfrmEntradas::Nota()
{
    const QList<qint64> entries = chosenEntries();
    if (entries.isEmpty())
        throw host::Failure(QStringLiteral("Escolha na lista a entrada da nota de recebimento."));
    NotePreview::show(*netEntradas, entries, this);
}

// An empty string means the clerk gave up; Estornar stops on it without a message, so a reason can
// never be blank.
QString TfrmEntradas::askReason(qint64 entry, const QString &invoice)
{
    ReversalReason dialog(QStringLiteral("Entrada %1, %2.").arg(entry).arg(invoice), this);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.reason();
}

// The order matters: local checks first, then the reason, then the confirmation, and the server is
// called after all of them, so giving up at any point before that changes nothing.
void TfrmEntradas::Estornar()
{
    // The command is offered only with the right; a trigger without it
    // (a stale shortcut, a test) does nothing.
    if (!m_canReverse)
        return;
    // Uses the current row alone, even when several rows are selected.
    const QModelIndex current = grdEntradas->currentIndex();
    if (!current.isValid())
        throw host::Failure(QStringLiteral("Escolha na lista a entrada a estornar."));
    const int row = current.row();
    // Number and invoice text are copied out now, so the later messages do not depend on the row
    // still being there.
    const qint64 entry = mdlEntradas->index(row, Entry).data(EntryRole).toLongLong();
    const QString invoice =
        QStringLiteral("nota fiscal %1, série %2, de %3")
            .arg(mdlEntradas->index(row, Number).data().toString(), mdlEntradas->index(row, Series).data().toString(),
                 mdlEntradas->index(row, Sending).data().toString());
    // Compares with the word Atualizar writes in that column; changing it there means changing it
    // here. It reflects the last listing, and the server still gives the final verdict.
    if (mdlEntradas->index(row, Reversed).data().toString() == QLatin1String("Sim"))
        throw host::Failure(QStringLiteral("A entrada %1 já foi estornada.").arg(entry));
    const QString reason = askReason(entry, invoice);
    if (reason.isEmpty())
        return;
    if (!host::presenter().ask(QStringLiteral("Estornar a entrada %1 (%2)? O estoque volta ao trânsito da filial "
                                              "de origem e a nota fica pendente de recebimento outra vez.")
                                   .arg(entry)
                                   .arg(invoice),
                               this))
        return;
    const QString method = QStringLiteral("EstornaEntrada");
    const QVariant answer = netEntradas->AppServer().call(method, {entry, reason, host::CurrentOperator()});
    const host::MethodAnswer parts(method, answer, 2, {});
    const QString verdict = parts.at(0).toString();
    // The second element must be a number even when the server refuses. An odd answer is thrown
    // from here, before the list is fetched again.
    if (parts.at(0).metaType().id() != QMetaType::QString || verdict.isEmpty() || !isNumber(parts.at(1)))
        throw oddAnswer(method, QStringLiteral("esperava-se o resultado e o número do estorno."));
    // "OK" alone means success; any other text is a refusal and is shown unchanged.
    if (verdict == QLatin1String("OK")) {
        setOutcomeText(QStringLiteral("Entrada %1 estornada").arg(entry));
        host::presenter().showMessage(
            host::Presenter::Kind::Information,
            QStringLiteral("Entrada %1 estornada (estorno nº %2). A %3 volta a aparecer na próxima busca do "
                           "recebimento.")
                .arg(entry)
                .arg(parts.at(1).toLongLong())
                .arg(invoice),
            this);
    } else {
        // The server's own words: they name the entry and why not.
        host::presenter().showMessage(host::Presenter::Kind::Warning, verdict, this);
    }
    // Runs after a refusal too, because the list may have been out of date. The current entry is
    // kept if still listed.
    Atualizar();
}
