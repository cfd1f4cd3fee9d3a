/*
 * Shows invoices in transit in a sortable, filtered grid and hands the selected ones to the
 * receipt window. Atualizar() fetches the answer, checks it into a local list, then refills the
 * model and the pair combo. applyFilters() passes the two combo choices to the proxy model, and
 * updateTotal() sums the rows the proxy lets through. Cells hold a display text and a sort value;
 * totals and date ranges are worked out from the sort values. The grid, the totals and
 * AbrirRecebimento() all address rows through the proxy, not the source model.
 */
#include "transit/frmtransito.h"

#include "transit/transitfilter.h"

#include "module/entry.h"
#include "module/modulestate.h"
#include "receipt/frmrecebremes.h"

#include "host/dispatch.h"
#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/maskedit.h"
#include "host/methodanswer.h"
#include "host/remoteobject.h"
#include "host/serverlink.h"

#include "records/decimal.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/recordset.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <set>

namespace {

// The QPointer turns null when the window is destroyed, so Abrir() then makes a new one instead of
// using a dangling pointer.
QPointer<TfrmTransito> &theWindow()
{
    static QPointer<TfrmTransito> window;
    return window;
}

const QLocale &brazil()
{
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

QString dayText(QDate date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The item belongs to the model once appended. The sort value keeps its own type beside the text:
// a date is stored as its Julian day number and R$ 1.234,56 as 123456, so neither sorts
// alphabetically.
QStandardItem *cell(const QString &text, const QVariant &sortValue, Qt::Alignment align = Qt::AlignLeft)
{
    auto *item = new QStandardItem(text);
    item->setData(sortValue, TransitFilter::SortRole);
    item->setTextAlignment(align | Qt::AlignVCenter);
    item->setEditable(false);
    return item;
}

// applyFilters() splits this text at the same " > " to get the two branches back, so the separator
// must be changed in both places or in neither.
QString pairText(const QString &sending, const QString &receiving)
{
    return sending + QStringLiteral(" > ") + receiving;
}

} // namespace

TfrmTransito::TfrmTransito(QWidget *parent)
    : host::ChildWindowBase(parent)
{
    buildWindow();
    // The handlers are set after buildWindow() because FormCreate() and FormClose() use the
    // objects made there.
    onCreate = [this](QObject *sender) { FormCreate(sender); };
    onClose = [this](QObject *sender, host::CloseAction &action) { FormClose(sender, action); };
    theWindow() = this;
}

TfrmTransito *TfrmTransito::instance()
{
    return theWindow();
}

void TfrmTransito::Abrir()
{
    TfrmTransito *window = theWindow();
    // A new window gets its list through FormCreate(), so only an existing one is refreshed here;
    // doing it for both would fetch twice.
    if (!window)
        window = host::CreateForm<TfrmTransito>();
    else
        window->Atualizar();
    window->Show();
    window->grdTransito->setFocus(Qt::OtherFocusReason);
}

void TfrmTransito::buildWindow()
{
    setObjectName(QStringLiteral("frmTransito"));
    SetCaption(QStringLiteral("Em trânsito"));
    setClientSize(760, 420);
    lblCodTela->SetCaption(QStringLiteral("QTR41002"));
    sbtConfirma->setToolTip(QStringLiteral("Abre o recebimento na nota escolhida (F10)"));
    sbtConfirma->onClick = [this](QObject *) { AbrirRecebimento(); };

    netTransito = new host::ServerLink(this);
    netTransito->setObjectName(QStringLiteral("netTransito"));
    netTransito->setServerName(QStringLiteral("qtr41000.rdmRecebRemes"));
    netTransito->setRepeatableMethods({QStringLiteral("getTransito")});
    // Host and port are read when a connection is about to be made, not when the window is built,
    // so a later change of either is picked up.
    netTransito->onBeforeConnect = [this](QObject *) {
        netTransito->setHost(host::ServerHost());
        netTransito->setPort(host::ServerPort());
    };

    auto *layout = new QVBoxLayout(grbDadosRel);
    auto *filters = new QHBoxLayout;
    auto *lblPar = new QLabel(QStringLiteral("&Par:"), grbDadosRel);
    cbxPar = new QComboBox(grbDadosRel);
    cbxPar->setObjectName(QStringLiteral("cbxPar"));
    cbxPar->setAccessibleName(QStringLiteral("Par de filiais (saída > destino)"));
    lblPar->setBuddy(cbxPar);
    auto *lblFaixa = new QLabel(QStringLiteral("&Idade:"), grbDadosRel);
    cbxFaixa = new QComboBox(grbDadosRel);
    cbxFaixa->setObjectName(QStringLiteral("cbxFaixa"));
    cbxFaixa->setAccessibleName(QStringLiteral("Faixa de idade em dias"));
    cbxFaixa->addItem(QStringLiteral("(todas)"), QString());
    // The band is stored as item data and must equal a string returned by TransitFilter::bandOf(),
    // or choosing it would show no rows. The "(todas)" item above holds empty data, which turns
    // the band filter off.
    for (const char *band : {"0-2", "3-7", "8-30", "31+"})
        cbxFaixa->addItem(QStringLiteral("%1 dias").arg(QLatin1String(band)), QString::fromLatin1(band));
    lblFaixa->setBuddy(cbxFaixa);
    btnAtualizar = new QPushButton(QStringLiteral("A&tualizar"), grbDadosRel);
    btnAtualizar->setObjectName(QStringLiteral("btnAtualizar"));
    btnAbrirRecebimento = new QPushButton(QStringLiteral("Abrir &recebimento"), grbDadosRel);
    btnAbrirRecebimento->setObjectName(QStringLiteral("btnAbrirRecebimento"));
    filters->addWidget(lblPar);
    filters->addWidget(cbxPar, 1);
    filters->addWidget(lblFaixa);
    filters->addWidget(cbxFaixa);
    filters->addStretch();
    filters->addWidget(btnAtualizar);
    filters->addWidget(btnAbrirRecebimento);
    layout->addLayout(filters);

    mdlTransito = new QStandardItemModel(0, TransitFilter::ColumnCount, this);
    mdlTransito->setObjectName(QStringLiteral("mdlTransito"));
    mdlTransito->setHorizontalHeaderLabels({QStringLiteral("Saída"), QStringLiteral("Destino"),
                                            QStringLiteral("Lançamento"), QStringLiteral("Nota"),
                                            QStringLiteral("Série"), QStringLiteral("Data saída"),
                                            QStringLiteral("Dias"), QStringLiteral("Valor"),
                                            QStringLiteral("Itens")});
    prxTransito = new TransitFilter(this);
    prxTransito->setObjectName(QStringLiteral("prxTransito"));
    prxTransito->setSourceModel(mdlTransito);
    grdTransito = new QTableView(grbDadosRel);
    grdTransito->setObjectName(QStringLiteral("grdTransito"));
    grdTransito->setAccessibleName(QStringLiteral("Notas em trânsito"));
    // The view works on the proxy, so the row numbers it reports are proxy rows. They must be
    // looked up in prxTransito; the same number in mdlTransito can be another invoice.
    grdTransito->setModel(prxTransito);
    grdTransito->setSortingEnabled(true);
    // The oldest invoices come first until the clerk sorts by another column.
    grdTransito->sortByColumn(TransitFilter::Age, Qt::DescendingOrder);
    grdTransito->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdTransito->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grdTransito->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdTransito->verticalHeader()->hide();
    grdTransito->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grdTransito, 1);
    lblTotal = new QLabel(grbDadosRel);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lblTotal->setAccessibleName(QStringLiteral("Total das notas mostradas"));
    layout->addWidget(lblTotal);

    actAtualizar = new QAction(QStringLiteral("A&tualizar"), this);
    actAtualizar->setObjectName(QStringLiteral("actAtualizar"));
    actAtualizar->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 acts only while the focus is in this window or one of its children.
    actAtualizar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actAtualizar->setStatusTip(QStringLiteral("Busca de novo as notas em trânsito"));
    addAction(actAtualizar);

    host::bindHandler(actAtualizar, &QAction::triggered, this, [this](bool) { Atualizar(); });
    host::bindHandler(btnAtualizar, &QPushButton::clicked, this, [this](bool) { Atualizar(); });
    host::bindHandler(btnAbrirRecebimento, &QPushButton::clicked, this,
                      [this](bool) { AbrirRecebimento(); });
    // The combos are connected only now, after the bands were added and the proxy and total label
    // made. The first addItem() on an empty combo already changes its current index, and
    // applyFilters() would then run on pointers not yet set.
    host::bindHandler(cbxPar, &QComboBox::currentIndexChanged, this, [this](int) { applyFilters(); });
    host::bindHandler(cbxFaixa, &QComboBox::currentIndexChanged, this, [this](int) { applyFilters(); });
    host::bindHandler(grdTransito, &QAbstractItemView::doubleClicked, this,
                      [this](const QModelIndex &) { AbrirRecebimento(); });
    setHelpPage(QStringLiteral(":/qtr41000/help/qtr41002.html"));
}

void TfrmTransito::FormCreate(QObject *)
{
    Atualizar();
}

void TfrmTransito::FormClose(QObject *, host::CloseAction &)
{
    netTransito->setConnected(false);
}

void TfrmTransito::Atualizar()
{
    const QVariant answer = netTransito->AppServer().call(QStringLiteral("getTransito"),
                                                          {QString(), QString()});
    // Part 1 is the packet of invoices; part 0 gives the server date for the status text at the
    // end.
    const host::MethodAnswer parts(QStringLiteral("getTransito"), answer, 5, {1});
    // The invoices come as a packet: they can be far more than the wire lets
    // an array hold.
    records::RecordSet invoices(records::layouts::cdsTransito());
    parts.load(1, invoices, QStringLiteral("das notas de getTransito"));
    using namespace records::fields;
    const int fSending = invoices.fieldIndex(CDFILIAL), fReceiving = invoices.fieldIndex(CDFILIRECE),
              fEntry = invoices.fieldIndex(NRLANCTONF), fNumber = invoices.fieldIndex(NRNOTAFISC),
              fSeries = invoices.fieldIndex(CDSERIE), fExit = invoices.fieldIndex(DTENTRSAID),
              fDays = invoices.fieldIndex(NRDIAS), fValue = invoices.fieldIndex(VRNOTAFISC),
              fItems = invoices.fieldIndex(QTITENS);
    struct Invoice
    {
        QString sending, receiving, entry, number, series;
        QDate exit;
        int days = 0;
        qint64 cents = 0;
        int items = 0;
    };
    // Accepts whole numbers from 0 to the largest int and reports anything else as false: -1 and
    // 2.5 are refused. The range test is written negated so that NaN, for which every comparison
    // is false, fails too. Null is tested by itself because it would convert to 0.
    auto count = [](const QVariant &v, int *out) {
        const double d = v.toDouble();
        if (v.isNull() || !(d >= 0 && d <= std::numeric_limits<int>::max()) || d != std::floor(d))
            return false;
        *out = int(d);
        return true;
    };
    // Checked whole before anything changes: an odd answer leaves the list
    // as it was.
    QList<Invoice> rows;
    rows.reserve(invoices.recordCount());
    for (int r = 0; r < invoices.recordCount(); ++r) {
        Invoice i;
        i.sending = invoices.value(r, fSending).toString();
        i.receiving = invoices.value(r, fReceiving).toString();
        i.entry = invoices.value(r, fEntry).toString();
        i.number = invoices.value(r, fNumber).toString();
        i.series = invoices.value(r, fSeries).toString();
        i.exit = invoices.value(r, fExit).toDateTime().date();
        const QVariant value = invoices.value(r, fValue);
        // A null amount would read as 0.0, so it is refused by itself. A null exit date gives an
        // invalid QDate and fails the first test. One bad row throws here, before the model or the
        // combo is touched.
        if (!i.exit.isValid() || !count(invoices.value(r, fDays), &i.days)
            || !count(invoices.value(r, fItems), &i.items) || value.isNull()
            || records::unitsFromDouble(value.toDouble(), records::MoneyScale, &i.cents) != records::DecimalStatus::Ok)
            throw host::Failure(QStringLiteral("O servidor de aplicação devolveu uma resposta inválida a getTransito: "
                                               "uma nota sem a sua data de saída, idade, valor ou itens."));
        rows.append(std::move(i));
    }
    // Remembered before the combo is cleared, so that a refresh keeps the clerk's choice.
    const QString keptPair = cbxPar->currentData().toString();
    // Removing the rows keeps the header labels, which clear() on the model would drop.
    mdlTransito->removeRows(0, mdlTransito->rowCount());
    // The set keeps each pair once, ordered by sending and then receiving branch, which becomes
    // the order in the combo.
    std::set<std::pair<QString, QString>> pairs;
    for (const Invoice &i : std::as_const(rows)) {
        pairs.emplace(i.sending, i.receiving);
        // Entry and invoice numbers are codes, texts that need not be digits.
        mdlTransito->appendRow(
            {cell(i.sending, i.sending), cell(i.receiving, i.receiving), cell(i.entry, i.entry),
             cell(i.number, i.number), cell(i.series, i.series), cell(dayText(i.exit), i.exit.toJulianDay()),
             cell(QString::number(i.days), i.days, Qt::AlignRight), cell(reais(i.cents), i.cents, Qt::AlignRight),
             cell(QString::number(i.items), i.items, Qt::AlignRight)});
    }
    {
        // Without the blocker, clearing and refilling would run applyFilters() on half-built
        // contents; the single call below applies the final choice.
        const QSignalBlocker quiet(cbxPar);
        cbxPar->clear();
        cbxPar->addItem(QStringLiteral("(todos)"), QString());
        for (const auto &[sending, receiving] : pairs)
            cbxPar->addItem(pairText(sending, receiving), pairText(sending, receiving));
        const int kept = cbxPar->findData(keptPair);
        cbxPar->setCurrentIndex(kept < 0 ? 0 : kept);
    }
    applyFilters();
    setStatusText(QStringLiteral("Data do servidor: %1")
                      .arg(dayText(host::MethodAnswer::dateOf(parts.at(0)))));
}

void TfrmTransito::applyFilters()
{
    const QStringList pair = cbxPar->currentData().toString().split(QStringLiteral(" > "));
    if (pair.size() == 2)
        prxTransito->setPair(pair.at(0), pair.at(1));
    else
        prxTransito->setPair(QString(), QString());
    prxTransito->setBand(cbxFaixa->currentData().toString());
    // Comes after both filters are set, since it counts the rows the proxy then holds.
    updateTotal();
}

void TfrmTransito::updateTotal()
{
    qint64 cents = 0;
    qint64 items = 0;
    const int shown = prxTransito->rowCount();
    for (int row = 0; row < shown; ++row) {
        // Amounts are summed as whole cents, so nothing is lost to rounding: 1050 + 1995 gives
        // 3045, shown as "R$ 30,45".
        cents += prxTransito->index(row, TransitFilter::Value).data(TransitFilter::SortRole).toLongLong();
        items += prxTransito->index(row, TransitFilter::Items).data(TransitFilter::SortRole).toLongLong();
    }
    lblTotal->setText(QStringLiteral("Total: %1 nota(s), %2, %3 item(ns)")
                          .arg(shown)
                          .arg(reais(cents))
                          .arg(items));
}

QString TfrmTransito::reais(qint64 cents)
{
    // The sign is taken off first because division would lose it for small amounts: -5 / 100 is 0.
    // With the magnitude 5 the parts are "-", "0" and "05", giving "R$ -0,05". The cents are
    // padded to two digits.
    const qint64 magnitude = cents < 0 ? -cents : cents;
    return QStringLiteral("R$ %1%2,%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(brazil().toString(magnitude / 100))
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

// All checks come before the receipt's dates are set, so a refused selection changes nothing
// there.
void TfrmTransito::AbrirRecebimento()
{
    QModelIndexList chosen = grdTransito->selectionModel()->selectedRows();
    // With no row selected, the current cell's row stands in for the selection.
    if (chosen.isEmpty() && grdTransito->currentIndex().isValid())
        chosen = {grdTransito->currentIndex()};
    if (chosen.isEmpty())
        throw host::Failure(QStringLiteral("Escolha na lista a nota a receber."));
    // The first chosen row sets the pair that every other one must match, since the receipt window
    // is given one sending and one receiving branch.
    const QString sending = prxTransito->index(chosen.first().row(), TransitFilter::Sending).data().toString();
    const QString receiving = prxTransito->index(chosen.first().row(), TransitFilter::Receiving).data().toString();
    QDate from;
    QDate to;
    for (const QModelIndex &index : chosen) {
        const int row = index.row();
        if (prxTransito->index(row, TransitFilter::Sending).data().toString() != sending
            || prxTransito->index(row, TransitFilter::Receiving).data().toString() != receiving)
            throw host::Failure(QStringLiteral("Escolha notas de um só par de filiais."));
        // The date comes from the Julian day that Atualizar() stored, so the display format plays
        // no part.
        const QDate exit = QDate::fromJulianDay(
            prxTransito->index(row, TransitFilter::Exit).data(TransitFilter::SortRole).toLongLong());
        // An invalid date means none seen yet, so the first row sets both ends. Exits on the 5th,
        // 2nd and 9th of a month give from = 2nd and to = 9th.
        if (!from.isValid() || exit < from)
            from = exit;
        if (!to.isValid() || exit > to)
            to = exit;
    }
    // The dialog shows the entry dates kept from the last fetch; the issue
    // dates go blank so that no issue range of an earlier search hides the
    // invoice.
    dtEntrIni = dayText(from);
    dtEntrFin = dayText(to);
    dtEmisIni.clear();
    dtEmisFin.clear();
    criaRecebRemess();
    // criaRecebRemess() has to run before this line, which dereferences frmRecebRemes.
    TfrmRecebRemes &receipt = *frmRecebRemes;
    receipt.medFilialSaida->SetText(sending);
    receipt.medFilialDestino->SetText(receiving);
    // From the branch panel "Buscar" checks both branches as the clerk's
    // Tab does, then opens the filter dialog.
    receipt.medFilialDestino->SetFocus();
    receipt.Buscar();
}
