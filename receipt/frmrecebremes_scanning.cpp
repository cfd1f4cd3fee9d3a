// Receiving by scanner: a scan of an invoice's entry number, number or
// access key marks it and makes it current; a scan of a product's bar code
// (or its code typed) counts one unit, or the quantity typed before it
// ("12*"), into the current invoice's item; closing the count proposes the
// differences as counting lines. Every scan is queued and handled in order,
// and a scan that does nothing beeps and says why in the status line and
// the scan log, never in a box, so the next scan is not eaten.
//
// The parts are in receipt/scan/; this file ties them to the window.

#include "receipt/frmrecebremes.h"

#include "receipt/scan/countmodel.h"
#include "receipt/scan/scancode.h"
#include "receipt/scan/scancount.h"
#include "receipt/scan/scanindex.h"
#include "receipt/scan/scanlog.h"
#include "receipt/scan/scanqueue.h"
#include "receipt/scan/wedgedetector.h"

#include "host/errors.h"
#include "host/guards.h"
#include "host/hostcontext.h"
#include "host/methodanswer.h"

#include "records/codes.h"
#include "records/decimal.h"
#include "records/fieldnames.h"
#include "records/packet.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include <algorithm>

namespace fields = records::fields;

// Keeps the scanner's working state in one object, reached through m_scan, which buildScanning
// must create before any other scan method runs. Codes from the scan field and from the detector
// both go into the queue; scanCode sorts each one and hands it to scanInvoice or countScanned.
// Those two push a step and keep the number of its log line, so undoLastScan can take both back
// together. The index is filled from the two open lists at the first scan that needs it, and the
// bar codes at the first GTIN. Members are built in declaration order, so index and count must
// stay above model, which is constructed from them.
struct TfrmRecebRemes::ScanState : QObject
{
    explicit ScanState(TfrmRecebRemes *window)
        : QObject(window), detector(window), model(index, count)
    {
    }

    WedgeDetector detector;
    ScanQueue queue;
    ScanIndex index;
    ScanCount count;
    ScanLog log;
    CountModel model;
    // The quantity typed ("12*" and Enter) for the next item scan; 0: none.
    int multiplier = 0;
    // The log line of each undoable step, in step order.
    QList<quint64> stepLines;
    // The differences of the last closed count, as proposed.
    QList<ScanCount::Difference> proposals;
    // True while the item grid's sent quantity and total columns are hidden. setSentHidden changes
    // the flag and the columns together, so neither should be set alone.
    bool sentHidden = false;
};

namespace {

constexpr int scanPanelWidth = 280;
// Matches digits and a star with nothing after them, such as "12*" or " 12* ", but not "12*789" or
// "*". It tests the form alone; whether the number is in range is left to ScanCode::parse.
const QRegularExpression multiplierOnly(QStringLiteral("^\\s*\\d+\\*\\s*$"));

QString trimmed(const records::RecordSet &set, int row, int field)
{
    return set.value(row, field).toString().trimmed();
}

} // namespace

// Creates m_scan first, because the table and the list take their models from it and the handlers
// below use it. The panel starts hidden, and showScanPanel brings it up on the first use. The
// controls are placed by hand inside scanPanelWidth with a margin of 6 on each side, so a change
// of that width moves the right edges but not the button split at 150.
void TfrmRecebRemes::buildScanning()
{
    m_scan = new ScanState(this);
    m_scan->setObjectName(QStringLiteral("scanState"));

    panLeitura = new host::Panel(grbDadosRel);
    panLeitura->setObjectName(QStringLiteral("panLeitura"));
    panLeitura->setBevelOuter(host::Panel::Bevel::None);
    panLeitura->setBevelInner(host::Panel::Bevel::None);
    // Right of the three panels, past the group box's right edge, so that
    // shown it takes the right side and the lists keep their height.
    panLeitura->setGeometry(691, 15, scanPanelWidth, 430);
    panLeitura->setAlign(host::Align::Right);
    panLeitura->setVisible(false);

    lblLeitura = new host::Label(QStringLiteral("Leitura (F6)"), panLeitura);
    lblLeitura->setObjectName(QStringLiteral("lblLeitura"));
    lblLeitura->setGeometry(6, 4, 200, 13);

    edtLeitura = new host::Edit(panLeitura);
    edtLeitura->setObjectName(QStringLiteral("edtLeitura"));
    edtLeitura->setGeometry(6, 20, scanPanelWidth - 12, 21);
    edtLeitura->setAccessibleName(QStringLiteral("Código lido"));
    edtLeitura->setToolTip(QStringLiteral(
        "Chave de acesso, número do lançamento ou da nota: marca a nota. Código de barras ou "
        "do produto: conta 1 (ou \"12*\" antes: conta 12). Enter lê."));
    lblLeitura->setBuddy(edtLeitura);

    grdContagem = new QTableView(panLeitura);
    grdContagem->setObjectName(QStringLiteral("grdContagem"));
    grdContagem->setAccessibleName(QStringLiteral("Contagem da nota"));
    grdContagem->setGeometry(6, 46, scanPanelWidth - 12, 180);
    grdContagem->setModel(&m_scan->model);
    grdContagem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdContagem->setSelectionMode(QAbstractItemView::NoSelection);
    // The table, the log and both buttons refuse the focus, so a click on them leaves the cursor
    // where it was and the next typed or scanned characters still go to the same place.
    grdContagem->setFocusPolicy(Qt::NoFocus);
    grdContagem->verticalHeader()->hide();
    // Fixed rows and widths: no sizing to contents on a long invoice.
    grdContagem->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdContagem->verticalHeader()->setDefaultSectionSize(18);
    grdContagem->horizontalHeader()->setStretchLastSection(false);
    // The four widths add up to 256 of the table's 268 pixels. With the last section not
    // stretched, a wider column here has to be paid for by another or the table scrolls sideways.
    grdContagem->setColumnWidth(CountModel::Product, 80);
    grdContagem->setColumnWidth(CountModel::Name, 80);
    grdContagem->setColumnWidth(CountModel::Sent, 48);
    grdContagem->setColumnWidth(CountModel::Counted, 48);

    sbtFechaContagem = new QPushButton(QStringLiteral("Fechar contagem (F7)"), panLeitura);
    sbtFechaContagem->setObjectName(QStringLiteral("sbtFechaContagem"));
    sbtFechaContagem->setGeometry(6, 230, 140, 23);
    sbtFechaContagem->setFocusPolicy(Qt::NoFocus);
    sbtDesfazLeitura = new QPushButton(QStringLiteral("Desfazer (F9)"), panLeitura);
    sbtDesfazLeitura->setObjectName(QStringLiteral("sbtDesfazLeitura"));
    // Starts at 150 and is 280 - 156 = 124 wide, so it ends at 274 and keeps the margin of 6.
    sbtDesfazLeitura->setGeometry(150, 230, scanPanelWidth - 156, 23);
    sbtDesfazLeitura->setFocusPolicy(Qt::NoFocus);

    lstLeitura = new QListView(panLeitura);
    lstLeitura->setObjectName(QStringLiteral("lstLeitura"));
    lstLeitura->setAccessibleName(QStringLiteral("Leituras"));
    lstLeitura->setGeometry(6, 258, scanPanelWidth - 12, 166);
    lstLeitura->setModel(&m_scan->log);
    lstLeitura->setFocusPolicy(Qt::NoFocus);
    lstLeitura->setUniformItemSizes(true);
    lstLeitura->setEditTriggers(QAbstractItemView::NoEditTriggers);

    const auto addAction = [this](const char *name, const QString &text, Qt::Key key) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(QKeySequence(key));
        // With this context the key works while the focus is in a widget the action was added to
        // or in one of its children. Here that is the group box, so F6, F7 and F9 do nothing from
        // controls outside it.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Not one of the window's actions: the frame's "Tela" menu lists
        // those, and shows only what exists without a scanner.
        grbDadosRel->addAction(action);
        return action;
    };
    actLeitura = addAction("actLeitura", QStringLiteral("Leitura"), Qt::Key_F6);
    actFechaContagem = addAction("actFechaContagem", QStringLiteral("Fechar contagem"), Qt::Key_F7);
    actDesfazLeitura =
        addAction("actDesfazLeitura", QStringLiteral("Desfazer leitura"), Qt::Key_F9);
    connect(actLeitura, &QAction::triggered, this, &TfrmRecebRemes::openScanField);
    // After the scans that came before them, however fast they came.
    const auto close = [this] { m_scan->queue.enqueueCommand([this] { closeScanCount(); }); };
    const auto undo = [this] { m_scan->queue.enqueueCommand([this] { undoLastScan(); }); };
    connect(actFechaContagem, &QAction::triggered, this, close);
    connect(actDesfazLeitura, &QAction::triggered, this, undo);
    connect(sbtFechaContagem, &QPushButton::clicked, this, close);
    connect(sbtDesfazLeitura, &QPushButton::clicked, this, undo);

    // The setting is read at each key: off, the window types as it always has.
    m_scan->detector.setGapSource([] {
        const host::HostValues &v = host::hostValues();
        return v.scannerWedge ? v.scannerGapMs : 0;
    });
    m_scan->detector.setEnabled(true);
    m_scan->queue.setHandler([this](const QString &code) { scanCode(code); });
    // The field's own line, typed or scanned into it.
    connect(edtLeitura, &QLineEdit::returnPressed, this, [this] {
        // The text is taken and the field emptied before the code is queued, so the next code
        // starts in an empty field whatever handling this one leads to.
        const QString text = edtLeitura->Text();
        edtLeitura->Clear();
        if (!text.trimmed().isEmpty())
            m_scan->queue.enqueue(text);
    });
    // A burst anywhere in the window; a multiplier left in the field is its.
    connect(&m_scan->detector, &WedgeDetector::scanned, this, [this](const QString &code) {
        // With "12*" still in the field and a burst of 7891234567895, the queue gets
        // "12*7891234567895" as one code, and the field is cleared so the quantity is not used
        // twice. Anything else in the field stays there and the burst is queued by itself.
        QString text = code;
        if (multiplierOnly.match(edtLeitura->Text()).hasMatch()) {
            text = edtLeitura->Text().trimmed() + code;
            edtLeitura->Clear();
        }
        m_scan->queue.enqueue(text);
    });

    // A fetch closes the list before it loads the new one: what was indexed
    // and counted belongs to the old rows.
    connect(dtsNotas, &records::DataSource::stateChanged, this,
            [state = QPointer<ScanState>(m_scan), list = cdsNotas, this] {
                // The QPointer turns null once the state object is destroyed, so a change of the
                // list after that touches nothing. An opening list is ignored; only the closed
                // state resets. The log is left out of the reset on purpose of its own lines: they
                // stay readable, while stepLines, which ties them to undoable steps, is emptied
                // along with the steps.
                if (!state || list->isOpen())
                    return;
                state->index.clear();
                state->count.clear();
                state->stepLines.clear();
                state->proposals.clear();
                state->multiplier = 0;
                state->model.setInvoice(-1);
                setSentHidden(false);
            });
}

// Runs at every scan as well as on F6. The blind setting is passed on before the early return, so
// a change of it reaches a panel that is already open, while the window is widened only on the
// call that actually shows the panel.
void TfrmRecebRemes::showScanPanel()
{
    m_scan->model.setBlind(host::hostValues().scannerBlindCount);
    if (panLeitura->isVisible())
        return;
    // The window grows by the panel when nothing holds its size.
    if (!isMaximized() && !isMinimized())
        resize(width() + scanPanelWidth, height());
    panLeitura->setVisible(true);
}

void TfrmRecebRemes::openScanField()
{
    showScanPanel();
    edtLeitura->SetFocus();
}

// The common end of a scan that was refused. It records no step, so F9 afterwards still takes back
// the last scan that did count or mark something.
void TfrmRecebRemes::scanFailed(const QString &code, const QString &why)
{
    QApplication::beep();
    setStatusText(why);
    m_scan->log.add(code, why, false);
}

// Returns the number of the new log line. A caller that pushed a step must append it to stepLines;
// a caller without a step, such as a quantity typed for the next scan, drops it.
quint64 TfrmRecebRemes::scanDone(const QString &code, const QString &what)
{
    setStatusText(what);
    return m_scan->log.add(code, what, true);
}

// Builds the index once and answers true from then on, until the list is closed and the index
// cleared. False means one of the two lists is not open. An open list without rows still gives
// true, which is why scanCode tests for an empty list separately.
bool TfrmRecebRemes::ensureScanIndex()
{
    if (m_scan->index.isBuilt())
        return true;
    if (!cdsNotas->isOpen() || !cdsItemProduto->isOpen())
        return false;

    QList<ScanIndex::Invoice> invoices;
    {
        const int branch = cdsNotas->fieldIndex(fields::CDFILIAL);
        const int entry = cdsNotas->fieldIndex(fields::NRLANCTONF);
        const int number = cdsNotas->fieldIndex(fields::NRNOTAFISC);
        const int series = cdsNotas->fieldIndex(fields::CDSERIE);
        const int rows = cdsNotas->recordCount();
        // The row number goes into the index and is later given to moveTo, so it holds only while
        // the rows keep their places. Branch and entry are stored just as the list gives them,
        // because countScanned looks the invoice up with the same untrimmed text; number and
        // series are trimmed.
        invoices.reserve(rows);
        for (int row = 0; row < rows; ++row)
            invoices.append({row, cdsNotas->value(row, branch).toString(),
                             cdsNotas->value(row, entry).toString(),
                             trimmed(*cdsNotas, row, number), trimmed(*cdsNotas, row, series)});
    }

    // All items, not only the current invoice's: the filter is lifted for
    // the read, under suspended views, and set again.
    QList<ScanIndex::Item> items;
    {
        // Items are stored without a row number, unlike invoices: a row counted with the filter
        // lifted is a different row once the filter is back. Branch, entry and sequence identify
        // them instead. The filter must be set again before the views resume, or they would show
        // the items of every invoice for a moment.
        records::RecordSet &set = *cdsItemProduto;
        host::ControlsGuard suspended(set);
        const bool wasFiltered = set.filtered();
        set.setFiltered(false);
        const int branch = set.fieldIndex(fields::CDFILIAL);
        const int entry = set.fieldIndex(fields::NRLANCTONF);
        const int sequence = set.fieldIndex(fields::NRSEQITPROD);
        const int product = set.fieldIndex(fields::CDPRODUTO);
        const int tree = set.fieldIndex(fields::CDARVPROD);
        const int name = set.fieldIndex(fields::NMPRODUTO);
        const int quantity = set.fieldIndex(fields::QTITEMPROD);
        const int rows = set.recordCount();
        items.reserve(rows);
        for (int row = 0; row < rows; ++row) {
            const auto sent = records::Quantity::fromDouble(set.value(row, quantity).toDouble());
            items.append({set.value(row, branch).toString(), set.value(row, entry).toString(),
                          set.value(row, sequence).toString(), set.value(row, product).toString(),
                          set.value(row, tree).toString(), set.value(row, name).toString(),
                          sent.value_or(records::Quantity())});
        }
        set.setFiltered(wasFiltered);
        suspended.resume();
    }
    m_scan->index.build(std::move(invoices), std::move(items));
    return true;
}

// Asks the server for the bar codes of all the indexed products in one call, at the first GTIN
// scanned, and keeps them in the index for later scans. On a host::Failure it reports the scan as
// failed itself and returns false, so the caller only has to stop. Nothing is stored then, and the
// next GTIN asks again. The code passed in serves only the log.
bool TfrmRecebRemes::ensureBarcodes(const QString &code)
{
    if (m_scan->index.hasBarcodes())
        return true;
    const QString method = QStringLiteral("getCodigosBarras");
    QList<std::pair<QString, QString>> pairs;
    try {
        // As a packet, which holds any number of products.
        records::Packet products;
        records::FieldDef field;
        field.name = fields::CDPRODUTO;
        field.kind = records::FieldKind::Text;
        products.fields = {field};
        for (const QString &product : m_scan->index.products())
            products.rows.append(QVariantList{product});
        QVariant answer;
        {
            const host::BusyGuard busy(this, serverCallBusyKind,
                                       QStringLiteral("Buscando códigos de barras..."));
            answer = netRecebRemes->AppServer().call(method, {records::encodePacket(products)});
        }
        const host::MethodAnswer checked(method, answer, 1, {0});
        records::Packet codes;
        QString why;
        if (!records::decodePacket(checked.at(0).toByteArray(), &codes, &why))
            throw host::Failure(QStringLiteral("%1: %2").arg(method, why));
        // The columns are found by name, so the server may send them in any order or with others
        // among them. If either is missing, the exception below ends in the same catch as a failed
        // call, and the clerk gets one kind of message for both.
        int codeField = -1;
        int productField = -1;
        for (int f = 0; f < codes.fields.size(); ++f) {
            if (codes.fields.at(f).name == QLatin1String("CDBARRAS"))
                codeField = f;
            else if (codes.fields.at(f).name == fields::CDPRODUTO)
                productField = f;
        }
        if (codeField < 0 || productField < 0)
            throw host::Failure(QStringLiteral("%1: a resposta não tem CDBARRAS e CDPRODUTO").arg(method));
        for (const QVariantList &row : std::as_const(codes.rows))
            pairs.append({row.value(codeField).toString(), row.value(productField).toString()});
    } catch (const host::Failure &failure) {
        scanFailed(code, QStringLiteral("Códigos de barras não obtidos do servidor: %1")
                             .arg(failure.clerkText()));
        return false;
    }
    int refused = 0;
    m_scan->index.setBarcodes(pairs, &refused);
    return true;
}

// Sorts one queued code by its shape and tries its possible meanings in a fixed order. A malformed
// quantity or an empty code ends early, before the waiting quantity is touched. Every other code
// uses that quantity up, even if it is then refused, so a forgotten "12*" cannot reach a later
// scan.
void TfrmRecebRemes::scanCode(const QString &text)
{
    showScanPanel();
    ScanCode scan = ScanCode::parse(text);
    const QString shown = text.trimmed();
    if (scan.shape == ScanCode::Shape::BadMultiplier) {
        scanFailed(shown, QStringLiteral("Quantidade inválida antes de \"*\": de 1 a %1")
                              .arg(ScanCode::maxMultiplier));
        return;
    }
    if (scan.shape == ScanCode::Shape::Empty) {
        if (scan.hasMultiplier) {
            m_scan->multiplier = scan.multiplier;
            scanDone(shown,
                     QStringLiteral("Quantidade %1 para a próxima leitura").arg(scan.multiplier));
        }
        return;
    }
    // A quantity typed before counts for this scan alone.
    int multiplier = scan.hasMultiplier ? scan.multiplier : 1;
    if (!scan.hasMultiplier && m_scan->multiplier > 0)
        multiplier = m_scan->multiplier;
    m_scan->multiplier = 0;

    if (!ensureScanIndex() || cdsNotas->isEmpty()) {
        scanFailed(shown,
                   QStringLiteral("Nenhuma nota na lista: busque as notas (F5) antes de ler"));
        return;
    }
    const ScanIndex &index = m_scan->index;
    // True means the code has been dealt with, either by taking the one invoice found or by
    // refusing several. False means none was found and the caller may try another meaning. An
    // ambiguous number therefore stops the search and is never tried as a product.
    const auto oneInvoice = [&](const QList<int> &found, const QString &what) {
        if (found.size() == 1) {
            scanInvoice(shown, found.first());
            return true;
        }
        if (found.size() > 1) {
            scanFailed(shown, QStringLiteral(
                                  "%1 %2 é de mais de uma nota da lista: leia a chave de acesso")
                                  .arg(what, scan.code));
            return true;
        }
        return false;
    };

    // The cases fall through from the narrowest meaning to the widest: bar code, then entry
    // number, then invoice number, then product code. A registered bar code therefore wins over an
    // invoice with the same digits, and an unregistered one still gets the other chances. Moving a
    // case changes which meaning wins.
    switch (scan.shape) {
    case ScanCode::Shape::AccessKey:
        if (!oneInvoice(index.invoicesByKey(scan.series, scan.number), QStringLiteral("A chave")))
            scanFailed(shown,
                       QStringLiteral("Nota %1 série %2 da chave de acesso não está na lista")
                           .arg(scan.number)
                           .arg(scan.series));
        return;
    case ScanCode::Shape::BadAccessKey:
        scanFailed(shown,
                   QStringLiteral("Chave de acesso inválida: o dígito verificador não confere"));
        return;
    case ScanCode::Shape::Gtin: {
        // ensureBarcodes has already reported the failure. Going on to the other meanings would
        // risk taking a product's bar code for an invoice number while the bar codes are unknown.
        if (!ensureBarcodes(shown))
            return;
        const QString product = index.productOfGtin(scan.gtin14);
        if (!product.isEmpty()) {
            countScanned(shown, product, multiplier);
            return;
        }
        [[fallthrough]];
    }
    case ScanCode::Shape::Digits:
        // A quantity in front makes the digits a product: "12*4711" skips the invoices and is
        // looked up only as a product code.
        if (!scan.hasMultiplier) {
            if (oneInvoice(index.invoicesByEntry(scan.code), QStringLiteral("O lançamento"))
                || oneInvoice(index.invoicesByNumber(scan.code), QStringLiteral("O número")))
                return;
        }
        [[fallthrough]];
    case ScanCode::Shape::Text: {
        const QString product = index.productOfCode(scan.code);
        if (!product.isEmpty()) {
            countScanned(shown, product, multiplier);
            return;
        }
        // scan.shape still holds the shape found by the parser, even after falling through, so a
        // code that began as a GTIN gets the message about bar codes.
        scanFailed(shown,
                   scan.shape == ScanCode::Shape::Gtin
                       ? QStringLiteral("Código de barras não cadastrado para os produtos da lista")
                       : QStringLiteral("Código não encontrado: nem nota nem produto da lista"));
        return;
    }
    case ScanCode::Shape::Empty:
    case ScanCode::Shape::BadMultiplier: return;
    }
}

// Refuses an invoice already generated before anything moves or changes. Otherwise it makes the
// invoice current, marks it if needed and records a step, even for one already marked, because
// undo must still be able to return to the row before.
void TfrmRecebRemes::scanInvoice(const QString &code, int invoice)
{
    const ScanIndex::Invoice &inv = m_scan->index.invoice(invoice);
    const int markerField = cdsNotas->fieldIndex(fields::IDMARCADO);
    const QString marker = cdsNotas->value(inv.row, markerField).toString();
    const QString name = QStringLiteral("Nota %1 série %2").arg(inv.number, inv.series);
    if (marker == records::marker::Generated) {
        scanFailed(code, QStringLiteral("%1 já foi gerada").arg(name));
        return;
    }
    ScanCount::Step step;
    step.kind = ScanCount::Step::Kind::Invoice;
    step.invoice = invoice;
    // Has to be read before moveTo below, which changes the current row.
    step.previousRow = cdsNotas->currentRow();
    step.code = code;
    cdsNotas->moveTo(inv.row);
    if (marker != records::marker::Marked) {
        // As a click on the marker does, with "S" whatever it was.
        host::ControlsGuard suspended(*cdsNotas);
        cdsNotas->edit();
        cdsNotas->fieldByName(fields::IDMARCADO).setValue(records::marker::Marked);
        cdsNotas->post();
        suspended.resume();
        // Filled only when the marker was changed. undoLastScan takes an empty value to mean that
        // the marker needs no restoring, so undoing the scan of an already marked invoice leaves
        // it marked.
        step.previousMarker = marker;
    }
    m_scan->model.setInvoice(invoice);
    // The step and its log line are added as a pair. undoLastScan takes the last of each, so a
    // step pushed without a line would make later undos strike out the wrong log entries.
    m_scan->count.push(step);
    m_scan->stepLines.append(scanDone(code, marker == records::marker::Marked
                                                ? QStringLiteral("%1 (já marcada)").arg(name)
                                                : QStringLiteral("%1 marcada").arg(name)));
}

// Counts into the invoice of the list's current row, which may have been chosen by hand and not by
// a scan. The item is checked before the marker, so goods of another invoice are named as such
// even when the current one is unmarked. Until both checks have passed, nothing is counted and no
// step is recorded.
void TfrmRecebRemes::countScanned(const QString &code, const QString &product, int multiplier)
{
    ScanIndex &index = m_scan->index;
    const int row = cdsNotas->currentRow();
    const int invoice =
        row < 0 ? -1
                : index.invoiceOf(
                    cdsNotas->value(row, cdsNotas->fieldIndex(fields::CDFILIAL)).toString(),
                    cdsNotas->value(row, cdsNotas->fieldIndex(fields::NRLANCTONF)).toString());
    int item = invoice < 0 ? -1 : m_scan->count.target(index, invoice, product);
    if (item < 0) {
        // Said as the clerk can act on it: which invoice the goods are of.
        const bool elsewhere = index.hasItems(product);
        scanFailed(code, elsewhere ? QStringLiteral(
                             "Produto de outra nota, não da nota atual: não contado")
                                   : QStringLiteral("Produto sem item na nota atual: não contado"));
        return;
    }
    const QString marker = cdsNotas->value(row, cdsNotas->fieldIndex(fields::IDMARCADO)).toString();
    if (marker != records::marker::Marked) {
        scanFailed(code, marker == records::marker::Generated
                             ? QStringLiteral("A nota atual já foi gerada: não contado")
                             : QStringLiteral("Leia antes a nota (ou marque-a): não contado"));
        return;
    }
    if (m_scan->model.invoice() != invoice)
        m_scan->model.setInvoice(invoice);
    // Asked before count() runs, since the count itself opens the invoice. Only the first count
    // into it has to tell the model of the new state and, in a blind count, hide the sent columns.
    const bool opening = !m_scan->count.isOpen(invoice);
    m_scan->model.setBlind(host::hostValues().scannerBlindCount);
    // Units are kept in thousandths: a quantity of 12 becomes 12000. The widening to 64 bits comes
    // before the multiplication so that the product is not computed as an int.
    const qint64 units = qint64(multiplier) * 1000;
    ScanCount::Step step = m_scan->count.count(index, invoice, product, units);
    step.code = code;
    m_scan->count.push(step);
    if (opening) {
        m_scan->model.countStateChanged();
        if (host::hostValues().scannerBlindCount)
            setSentHidden(true);
    }
    // The last item counted into is the one the clerk is told about.
    item = step.parts.last().first;
    const records::Quantity counted = m_scan->count.counted(item);
    for (const auto &part : std::as_const(step.parts))
        m_scan->model.itemCounted(part.first);
    const ScanIndex::Item &it = index.item(item);
    // In a blind count the text carries only what was counted. Adding the sent quantity here would
    // give it away in the status line and the log while the columns hide it.
    const QString total =
        host::hostValues().scannerBlindCount
            ? CountingLines::quantityText(counted)
            : QStringLiteral("%1 de %2").arg(CountingLines::quantityText(counted), CountingLines::quantityText(it.sent));
    m_scan->stepLines.append(scanDone(
        code, QStringLiteral("+%1 %2 (%3)").arg(multiplier).arg(it.name.trimmed(), total)));
    // The item may have no row in the table, in which case there is nothing to scroll to.
    const int modelRow = m_scan->model.rowOf(item);
    if (modelRow >= 0)
        grdContagem->scrollTo(m_scan->model.index(modelRow, CountModel::Counted));
}

// Called with true at the first count of a blind invoice, and with false when a count is closed or
// the list is. Repeated calls with the same value return at once, and a column the grid does not
// have is skipped. The columns belong to the grid, so hiding them covers whichever invoice is
// shown.
void TfrmRecebRemes::setSentHidden(bool hidden)
{
    if (m_scan->sentHidden == hidden)
        return;
    m_scan->sentHidden = hidden;
    // What was sent shows in the item grid too: its quantity and its total.
    for (const QString &field : {fields::QTITEMPROD, fields::VRTOTAITEM}) {
        if (host::GridColumn *column = dbgItens->columnByField(field))
            column->setVisible(!hidden);
    }
}

// Takes back the newest step, whether a count or an invoice scan, together with its log line. The
// old line is marked as undone and no new one is added; the result goes to the status line only. A
// quantity typed for the next scan is not a step and is not taken back here.
void TfrmRecebRemes::undoLastScan()
{
    if (!m_scan->count.canUndo()) {
        scanFailed(QString(), QStringLiteral("Nenhuma leitura a desfazer"));
        return;
    }
    const ScanCount::Step step = m_scan->count.undo();
    const quint64 line = m_scan->stepLines.isEmpty() ? 0 : m_scan->stepLines.takeLast();
    m_scan->log.markUndone(line);
    if (step.kind == ScanCount::Step::Kind::Count) {
        for (const auto &part : step.parts)
            m_scan->model.itemCounted(part.first);
        // Turns the step's thousandths back into whole units for the message: 12000 is reported as
        // 12.
        setStatusText(QStringLiteral("Leitura %1 desfeita: %2 a menos de %3")
                          .arg(step.code)
                          .arg(step.units / 1000)
                          .arg(m_scan->index.item(step.item).name.trimmed()));
        return;
    }
    const ScanIndex::Invoice &inv = m_scan->index.invoice(step.invoice);
    // The edit acts on the current row, so the list must first stand on the invoice whose marker
    // is restored. Only then does it go back to the row that was current before the scan; a
    // negative previousRow means there was none, and the list stays where it is.
    if (!step.previousMarker.isEmpty()) {
        cdsNotas->moveTo(inv.row);
        host::ControlsGuard suspended(*cdsNotas);
        cdsNotas->edit();
        cdsNotas->fieldByName(fields::IDMARCADO).setValue(step.previousMarker);
        cdsNotas->post();
        suspended.resume();
    }
    if (step.previousRow >= 0)
        cdsNotas->moveTo(step.previousRow);
    setStatusText(QStringLiteral("Leitura %1 desfeita: nota %2").arg(step.code, inv.number));
}

// Closes the count of the invoice shown in the counting table, which need not be the list's
// current row. The differences become counting lines, and the sent columns come back, since a
// blind count has nothing left to hide once it is closed.
void TfrmRecebRemes::closeScanCount()
{
    const int invoice = m_scan->model.invoice();
    if (invoice < 0 || !m_scan->index.isBuilt()) {
        scanFailed(QString(),
                   QStringLiteral("Nenhuma contagem aberta: leia uma nota e seus itens"));
        return;
    }
    m_scan->proposals = m_scan->count.close(m_scan->index, invoice);
    setSentHidden(false);
    m_scan->model.countStateChanged();

    // The count decides short and over: what it proposed before (or was
    // typed) for these items gives way; a damaged line the clerk set stays.
    const ScanIndex &index = m_scan->index;
    QStringList refused;
    // Both reasons are removed from every item of the invoice, not just from those that differ
    // now. An item short by 2 at an earlier close and complete at this one is in no difference, so
    // its old line would otherwise remain.
    for (const int item : index.itemsOf(invoice)) {
        const ScanIndex::Item &it = index.item(item);
        const CountingLines::Item key{it.branch, it.entry, it.sequence};
        countingLines->removeLine(key, CountingLines::Reason::Short);
        countingLines->removeLine(key, CountingLines::Reason::Over);
    }
    for (const ScanCount::Difference &d : std::as_const(m_scan->proposals)) {
        const ScanIndex::Item &it = index.item(d.item);
        CountingLines::Line line;
        line.reason = d.kind == ScanCount::Difference::Kind::Short ? CountingLines::Reason::Short
                                                                   : CountingLines::Reason::Over;
        line.quantity = d.quantity;
        QString why;
        // A refused line does not stop the others: its reason is collected under the item's name,
        // and the remaining differences are still proposed.
        if (!countingLines->setLine({it.branch, it.entry, it.sequence}, it.sent, line, &why))
            refused.append(QStringLiteral("%1: %2").arg(it.name.trimmed(), why));
    }

    const ScanIndex::Invoice &inv = index.invoice(invoice);
    const int shorts =
        int(std::count_if(m_scan->proposals.cbegin(), m_scan->proposals.cend(), [](const auto &d) {
            return d.kind == ScanCount::Difference::Kind::Short;
        }));
    // Whatever is not short is over, as in the choice of reason above: of 5 differences with 3
    // short, 2 are over.
    const int overs = int(m_scan->proposals.size()) - shorts;
    // The count is closed even so; the message goes out as a failure so that the beep draws
    // attention to the differences the clerk has to enter by hand.
    if (!refused.isEmpty()) {
        scanFailed(QString(),
                   QStringLiteral("Contagem da nota %1 fechada; divergência não proposta: %2")
                       .arg(inv.number, refused.join(QStringLiteral("; "))));
        return;
    }
    scanDone(QString(),
             m_scan->proposals.isEmpty()
                 ? QStringLiteral("Contagem da nota %1 fechada: tudo confere").arg(inv.number)
                 : QStringLiteral("Contagem da nota %1 fechada: %2 item(ns) a menos, %3 a mais; "
                                  "complete o motivo com F8 no item")
                       .arg(inv.number)
                       .arg(shorts)
                       .arg(overs));
}
