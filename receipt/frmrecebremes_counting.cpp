// Counting what arrived: the clerk's lines per item of a marked invoice
// (F8, the item grid's context menu, the small dialog), the mark column, the
// status line's count, and after the confirmation the discrepancies the
// server recorded, with their picture and their explanation.

#include "receipt/frmrecebremes.h"

#include "receipt/countingdialog.h"

#include "host/canvas.h"
#include "host/colors.h"
#include "host/dispatch.h"
#include "host/gridcolumn.h"
#include "host/modal.h"
#include "host/presenter.h"

#include "records/codes.h"
#include "records/fieldnames.h"
#include "records/layouts.h"

#include <QAction>
#include <QApplication>
#include <QLocale>
#include <QMenu>
#include <QSet>

#include <algorithm>

namespace {

namespace fields = records::fields;

// The mark column's name: no field of the item list, so the grid leaves its
// cells empty and the drawing writes the reasons' codes.
const QString countingColumn = QStringLiteral("IDDIVERG");

// For display only: branch 1 and entry 4711 read "1/4711". The recorded lines are looked up by the
// separate parts, so a slash inside a code cannot mix two invoices up.
QString keyOf(const QString &branch, const QString &entry)
{
    return QStringLiteral("%1/%2").arg(branch, entry);
}

// Takes cents: 123456 gives "R$ 1.234,56", with the Brazilian separators whatever the client's
// locale.
QString reaisOf(qint64 cents)
{
    return QStringLiteral("R$ %1").arg(
        QLocale(QLocale::Portuguese, QLocale::Brazil)
            .toString(records::Money::fromUnits(cents).toDouble(), 'f', 2));
}

// With no field selected there is no name to compare, so validity is tested first and the answer
// is false.
bool onStatusColumn(const host::DataGrid *grid)
{
    const records::Field selected = grid->SelectedField();
    return selected.isValid() && selected.fieldName() == fields::STATUS;
}

// Appends to the tip already there, so each call adds its text once more. The viewport gets the
// same text because it is the child widget under the mouse over the cells.
void addTip(host::DataGrid *grid, const QString &more)
{
    const QString tip = grid->toolTip() + QLatin1Char(' ') + more;
    grid->setToolTip(tip);
    grid->viewport()->setToolTip(tip);
}

} // namespace

QString TfrmRecebRemes::RecordedLine::text() const
{
    QString line = CountingLines::describe(reason, quantity);
    line += QStringLiteral(", valor %1, registro %2").arg(reaisOf(value.units())).arg(number);
    return line;
}

// Needs both grids, the invoice list with its source, and m_recordedLines to exist already. The
// weak pointer taken below would otherwise be empty for good, and a new fetch would not clear the
// recorded lines.
void TfrmRecebRemes::buildCounting()
{
    countingLines = new CountingLines(this);
    countingLines->setObjectName(QStringLiteral("countingLines"));
    cdsDivergOk = new records::RecordSet(records::layouts::cdsDivergOk(), this);
    cdsDivergOk->setObjectName(QStringLiteral("cdsDivergOk"));

    actDivergencia = new QAction(QStringLiteral("&Divergência do item..."), this);
    actDivergencia->setObjectName(QStringLiteral("actDivergencia"));
    actDivergencia->setShortcut(QKeySequence(countingKey));
    // The action is added to the window itself, so F8 works while the focus is on the window or
    // any widget inside it, whichever grid that is.
    actDivergencia->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actDivergencia->setStatusTip(QStringLiteral(
        "Registra o que chegou do item atual de uma nota marcada: Falta, Avaria ou Sobra (F8)"));
    addAction(actDivergencia);
    host::bindHandler(actDivergencia, &QAction::triggered, this,
                      [this](bool) { countCurrentItem(); });

    // After the item grid's own columns, which stay as they are.
    host::GridColumn *mark = dbgItens->addColumn(countingColumn);
    mark->setTitleCaption(QStringLiteral("Diverg."));
    mark->setTitleFont(dbgItens->font());
    mark->setTitleColor(host::clWindowText);
    mark->setTitleAlignment(Qt::AlignHCenter);
    mark->setAlignment(Qt::AlignHCenter);
    mark->setWidth(48);
    // The codes are worked out from the counted and recorded lines at drawing time, so there is no
    // field behind a cell that could take an edit.
    mark->setReadOnly(true);

    addTip(dbgNotas, QStringLiteral("F8: divergência do item atual."));
    addTip(dbgItens,
           QStringLiteral("F8 (ou botão direito): divergência do item (Falta, Avaria, Sobra)."));

    dbgItens->setContextMenuPolicy(Qt::CustomContextMenu);
    host::bindHandler(dbgItens, &QWidget::customContextMenuRequested, this,
                      [this](const QPoint &at) { itemGridContextMenu(at); });

    // The marks are not data of the item list, so no change of a record would repaint them. The
    // viewport is updated by hand, and the status line recounted, whenever the lines change.
    connect(countingLines, &CountingLines::changed, this, [this] {
        updateCounts();
        dbgItens->viewport()->update();
    });
    // The lines belong to the list fetched: a fetch closes it first.
    connect(dtsNotas, &records::DataSource::stateChanged, countingLines,
            [lines = countingLines, recorded = std::weak_ptr<RecordedLines>(m_recordedLines),
             list = cdsNotas] {
                // The signal also comes when the list opens; only the closed state clears.
                // Otherwise lines of the previous list could appear on an invoice of the new one
                // with the same key.
                if (list->isOpen())
                    return;
                lines->clear();
                // The connection lives as long as countingLines, a child of the window, and
                // children are deleted after the window's own members. Once the map is gone the
                // lock gives null and nothing is touched.
                if (const std::shared_ptr<RecordedLines> held = recorded.lock())
                    held->clear();
            });
}

// The key parts come in the order branch, entry, sequence, the same order as the keys of
// m_recordedLines. Both callers make sure the item list is not empty before they ask.
CountingLines::Item TfrmRecebRemes::currentItem() const
{
    return {cdsItemProduto->fieldByName(fields::CDFILIAL).asString(),
            cdsItemProduto->fieldByName(fields::NRLANCTONF).asString(),
            cdsItemProduto->fieldByName(fields::NRSEQITPROD).asString()};
}

// Works through the refusals in turn, each leaving its reason on the outcome line, and opens the
// dialog only for an item of a marked invoice. Nothing is read back from the dialog: it works on
// countingLines itself, whose changed signal repaints the marks and recounts.
void TfrmRecebRemes::countCurrentItem()
{
    // Why not, on the outcome line rather than in a box: nothing went wrong.
    if (!cdsItemProduto->isOpen() || cdsItemProduto->isEmpty()) {
        setOutcomeText(
            QStringLiteral("Nenhum item para registrar divergência: busque as notas (F5)"));
        return;
    }
    const QString marker = cdsNotas->fieldByName(fields::IDMARCADO).asString();
    // Tested before the check for a marked invoice: a generated one would fail that check too, and
    // the clerk would be told to mark an invoice already received.
    if (marker == records::marker::Generated) {
        setOutcomeText(QStringLiteral(
            "A nota já foi recebida: as divergências dela não podem mais ser mudadas"));
        return;
    }
    if (marker != records::marker::Marked) {
        setOutcomeText(
            QStringLiteral("Marque a nota (Espaço) para registrar divergências nos itens dela"));
        return;
    }
    const CountingLines::Item item = currentItem();
    // A sent quantity that cannot be converted becomes the default Quantity, so the dialog still
    // opens.
    const records::Quantity sent =
        records::Quantity::fromDouble(cdsItemProduto->fieldByName(fields::QTITEMPROD).asFloat())
            .value_or(records::Quantity());
    // The four values go in with one arg call, so a product name containing "%1" is shown as it
    // is. Trimming drops the space left at the end when the name is empty.
    const QString title = QStringLiteral("Nota %1, item %2: %3 %4")
                              .arg(keyOf(item.branch, item.entry), item.sequence,
                                   cdsItemProduto->fieldByName(fields::CDARVPROD).asString(),
                                   cdsItemProduto->fieldByName(fields::NMPRODUTO).asString())
                              .trimmed();
    // The grid that had the focus has it again afterwards, so the next F8
    // or F10 is the window's.
    QPointer<QWidget> from = QApplication::focusWidget();
    CountingDialog dialog(*countingLines, item, sent, title, this);
    host::runModal(dialog);
    // The dialog runs its own event loop, in which the widget may be deleted; the QPointer is then
    // null and the focus is left alone.
    if (from)
        from->setFocus(Qt::OtherFocusReason);
}

void TfrmRecebRemes::itemGridContextMenu(const QPoint &at)
{
    // The click names the item first, as a left click would.
    const QModelIndex index = dbgItens->indexAt(at);
    // A click below the last row gives no valid index: the current item stays and the menu acts on
    // it. The row number is used as the record number, so the grid must show the records in the
    // list's own order.
    if (index.isValid())
        cdsItemProduto->moveTo(index.row());
    QMenu menu(dbgItens);
    menu.setObjectName(QStringLiteral("mnuItens"));
    menu.addAction(actDivergencia);
    // The point arrives in the viewport's coordinates, as indexAt expects above, so it is mapped
    // from the viewport and not from the grid, whose header would shift it.
    menu.exec(dbgItens->viewport()->mapToGlobal(at));
}

// Gathers the keys of the marked invoices in a set, then counts the items whose invoice is in it.
// With two counted items on a marked invoice and one on an unmarked invoice the answer is 2.
int TfrmRecebRemes::countedItemsOfMarked() const
{
    // This runs at every update of the status line, so the walk over all invoices is spared when
    // nothing has been counted. A closed list has no rows to read.
    if (countingLines->isEmpty() || !cdsNotas->isOpen())
        return 0;
    const int marker = cdsNotas->fieldIndex(fields::IDMARCADO);
    const int branch = cdsNotas->fieldIndex(fields::CDFILIAL);
    const int entry = cdsNotas->fieldIndex(fields::NRLANCTONF);
    QSet<std::pair<QString, QString>> marked;
    for (int row = 0, rows = cdsNotas->recordCount(); row < rows; ++row) {
        if (cdsNotas->value(row, marker).toString() == records::marker::Marked)
            marked.insert(
                {cdsNotas->value(row, branch).toString(), cdsNotas->value(row, entry).toString()});
    }
    int count = 0;
    for (const CountingLines::Item &item : countingLines->items())
        count += marked.contains({item.branch, item.entry}) ? 1 : 0;
    return count;
}

// Starts with a comma because countsText appends it to its own text, for example ", 3 itens com
// divergência (F8)". With nothing counted it is empty and the status line keeps its usual form.
QString TfrmRecebRemes::countingCountsText() const
{
    const int counted = countedItemsOfMarked();
    if (counted == 0)
        return QString();
    return QStringLiteral(", %1 %2 (F8)")
        .arg(counted)
        .arg(counted == 1 ? QStringLiteral("item com divergência")
                          : QStringLiteral("itens com divergência"));
}

// One code per line, parted by spaces, so two recorded lines with the same reason show its code
// twice. An item without lines gives an empty text.
QString TfrmRecebRemes::countingMarkOf(const QString &branch, const QString &entry,
                                       const QString &sequence) const
{
    QStringList codes;
    const CountingLines::Item item{branch, entry, sequence};
    for (const CountingLines::Line &line : countingLines->linesOf(item))
        codes << CountingLines::code(line.reason);
    // What the clerk has counted takes precedence; the server's lines show only when there is
    // none. That is why keepRecordedDiscrepancies removes the clerk's lines of a received invoice.
    if (codes.isEmpty()) {
        for (const RecordedLine &line :
             m_recordedLines->value(QStringList{branch, entry, sequence}))
            codes << CountingLines::code(line.reason);
    }
    return codes.join(QLatin1Char(' '));
}

// The key alone is enough: keepRecordedDiscrepancies adds a key only together with its first line,
// so no key stands for an empty list.
bool TfrmRecebRemes::receivedWithDiscrepancy(const QString &branch, const QString &entry,
                                             const QString &sequence) const
{
    return m_recordedLines->contains(QStringList{branch, entry, sequence});
}

QString TfrmRecebRemes::receivedDiscrepancyText(const QString &branch, const QString &entry,
                                                const QString &sequence) const
{
    // An item: its lines; an invoice (no sequence): every item's, named.
    QStringList lines;
    if (!sequence.isEmpty()) {
        for (const RecordedLine &line :
             m_recordedLines->value(QStringList{branch, entry, sequence}))
            lines << line.text();
    } else {
        // The map is keyed by item, so an invoice's items are found by walking all keys and
        // comparing the first two parts. Sorting the keys gives the message a fixed order; the
        // parts are compared as text.
        QList<QStringList> keys;
        for (auto it = m_recordedLines->cbegin(); it != m_recordedLines->cend(); ++it) {
            if (it.key().value(0) == branch && it.key().value(1) == entry)
                keys << it.key();
        }
        std::sort(keys.begin(), keys.end());
        for (const QStringList &key : keys) {
            for (const RecordedLine &line : m_recordedLines->value(key))
                lines << QStringLiteral("item %1: %2").arg(key.value(2), line.text());
        }
    }
    // The empty text tells explainDiscrepancy that nothing was recorded, so the heading must not
    // be added here.
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Recebido com divergência: %1").arg(lines.join(QLatin1String("; ")));
}

// Returns true only when a message was shown. The double-click handlers call it first and stop on
// true; on false they go on to their own explanations of the status.
bool TfrmRecebRemes::explainDiscrepancy(host::DataGrid *grid)
{
    if (!onStatusColumn(grid) || m_recordedLines->isEmpty())
        return false;
    const QString branch = cdsNotas->fieldByName(fields::CDFILIAL).asString();
    const QString entry = cdsNotas->fieldByName(fields::NRLANCTONF).asString();
    QString text;
    // The item grid explains its current item alone. The invoice grid passes an empty sequence,
    // which brings the lines of every item of the invoice.
    if (grid == dbgItens) {
        if (cdsItemProduto->isEmpty())
            return false;
        const CountingLines::Item item = currentItem();
        text = receivedDiscrepancyText(item.branch, item.entry, item.sequence);
    } else {
        text = receivedDiscrepancyText(branch, entry, QString());
    }
    if (text.isEmpty())
        return false;
    host::presenter().showMessage(host::Presenter::Kind::Information, text,
                                  QApplication::activeWindow());
    return true;
}

// Reads the key from the current record of the item list, so the mark is right only while the
// record of the row being drawn is the current one.
void TfrmRecebRemes::drawCountingMark(host::DataGrid *grid, const QRect &rect,
                                      host::GridColumn *column, host::GridDrawState state)
{
    if (column->FieldName() != countingColumn)
        return;
    const QString mark =
        countingMarkOf(cdsItemProduto->fieldByName(fields::CDFILIAL).asString(),
                       cdsItemProduto->fieldByName(fields::NRLANCTONF).asString(),
                       cdsItemProduto->fieldByName(fields::NRSEQITPROD).asString());
    // Maroon would be hard to read on the highlight, so a selected row uses the highlight's own
    // text colour.
    const bool selected = state.testFlag(host::GridDrawFlag::Selected);
    grid->canvas().TextRect(rect, mark, Qt::AlignHCenter,
                            selected ? host::clHighlightText : host::clMaroon);
}

// When the packet for these invoices has no rows the answer is false and *lines keeps what it
// held, so the caller must test the result before using it.
bool TfrmRecebRemes::countedConfirmation(const QList<std::pair<QString, QString>> &marked,
                                         QByteArray *lines) const
{
    const records::Packet packet = countingLines->packet(marked);
    if (packet.rows.isEmpty())
        return false;
    *lines = records::encodePacket(packet);
    return true;
}

// Reads the two result sets of a confirmation, so it belongs after they are filled. It updates the
// stored lines and returns one text per recorded discrepancy, which countingFeedback takes as its
// input.
QStringList TfrmRecebRemes::keepRecordedDiscrepancies()
{
    // The invoices received: what the clerk counted of them gives way to
    // what the server recorded.
    const int branch = cdsNotasOk->fieldIndex(fields::CDFILIAL);
    const int entry = cdsNotasOk->fieldIndex(fields::NRLANCTONF);
    for (int row = 0, rows = cdsNotasOk->recordCount(); row < rows; ++row)
        countingLines->removeInvoice(cdsNotasOk->value(row, branch).toString(),
                                     cdsNotasOk->value(row, entry).toString());

    const int number = cdsDivergOk->fieldIndex(fields::NRDIVERG);
    const int itemBranch = cdsDivergOk->fieldIndex(fields::CDFILIAL);
    const int itemEntry = cdsDivergOk->fieldIndex(fields::NRLANCTONF);
    const int sequence = cdsDivergOk->fieldIndex(fields::NRSEQITPROD);
    const int reason = cdsDivergOk->fieldIndex(fields::IDMOTIVO);
    const int quantity = cdsDivergOk->fieldIndex(fields::QTDIVERG);
    const int value = cdsDivergOk->fieldIndex(fields::VRDIVERG);
    QStringList listed;
    for (int row = 0, rows = cdsDivergOk->recordCount(); row < rows; ++row) {
        const std::optional<CountingLines::Reason> known =
            CountingLines::reasonOf(cdsDivergOk->value(row, reason).toString());
        // A reason code that reasonOf does not know is passed over: the row is neither kept nor
        // listed.
        if (!known)
            continue;
        RecordedLine line;
        line.reason = *known;
        line.quantity = records::Quantity::fromDouble(cdsDivergOk->value(row, quantity).toDouble())
                            .value_or(records::Quantity());
        // An amount or quantity that cannot be converted is kept as the default value, so the
        // discrepancy itself is not lost.
        line.value = records::Money::fromDouble(cdsDivergOk->value(row, value).toDouble())
                         .value_or(records::Money());
        line.number = cdsDivergOk->value(row, number).toLongLong();
        const QStringList key{cdsDivergOk->value(row, itemBranch).toString(),
                              cdsDivergOk->value(row, itemEntry).toString(),
                              cdsDivergOk->value(row, sequence).toString()};
        // Creates the item's list when the key is new. The reference is used before anything else
        // is added to the map.
        QList<RecordedLine> &kept = (*m_recordedLines)[key];
        // The registration number identifies a line, so reading the same row again does not double
        // it on the item. The row still goes into the returned list.
        if (std::none_of(kept.cbegin(), kept.cend(),
                         [&](const RecordedLine &k) { return k.number == line.number; }))
            kept.append(line);
        listed << QStringLiteral("%1, item %2: %3")
                      .arg(keyOf(key.value(0), key.value(1)), key.value(2), line.text());
    }
    return listed;
}

// Call it after confirmationFeedback, which replaces the outcome text that this one extends: "2
// recebidas, 0 recusadas" becomes "2 recebidas, 0 recusadas, 1 divergência registrada". In the
// other order the addition would be lost.
QString TfrmRecebRemes::countingFeedback(const QStringList &recorded)
{
    if (recorded.isEmpty())
        return QString();
    setOutcomeText(QStringLiteral("%1, %2 %3")
                       .arg(outcomeText())
                       .arg(recorded.size())
                       .arg(recorded.size() == 1 ? QStringLiteral("divergência registrada")
                                                 : QStringLiteral("divergências registradas")));
    // The empty first entry makes the joined text begin with a line break, so it starts on a line
    // of its own when appended to other details.
    QStringList text{
        QString(),
        QStringLiteral("Divergências registradas (filial/lançamento, item: divergência):")};
    for (const QString &line : recorded)
        text << QStringLiteral("- %1").arg(line);
    return text.join(QLatin1Char('\n'));
}

// The text says that nothing was generated and that the clerk's lines remain, so it fits only
// where no invoice was received and countingLines was left as it was.
QString TfrmRecebRemes::olderServerText()
{
    return QStringLiteral(
        "O servidor de aplicação não conhece o recebimento com divergências: nada foi gerado, e as "
        "divergências registradas continuam na tela. O servidor precisa ser atualizado para "
        "receber com divergências; avise o suporte.");
}
