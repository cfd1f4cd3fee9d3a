// The items of the current invoice and the explanations of refused
// invoices and items.

#include "receipt/frmrecebremes.h"

#include "host/errors.h"
#include "host/guards.h"
#include "host/vkeys.h"

#include "records/codes.h"
#include "records/fieldnames.h"

void TfrmRecebRemes::cdsNotasAfterScroll(records::RecordSet &DataSet)
{
    // The item list holds every invoice's items; show the current invoice's.
    // Set even while the item list is closed: the filter applies when it
    // opens. Quoting keeps the filter valid whatever the codes hold.
    host::ControlsGuard suspended(*cdsItemProduto);
    cdsItemProduto->setFiltered(false);
    cdsItemProduto->setFilter(
        records::invoiceKeyFilter(cdsNotas->fieldByName(records::fields::CDFILIAL).asString(),
                                  cdsNotas->fieldByName(records::fields::NRLANCTONF).asString()));
    cdsItemProduto->setFiltered(true);
    suspended.resume();
}

namespace {

bool onStatus(const host::DataGrid *grid)
{
    const records::Field selected = grid->SelectedField();
    return selected.isValid() && selected.fieldName() == records::fields::STATUS;
}

// The one "%s" of the text replaced by `value` as it is: a value holding
// "%" or "%s" is shown unchanged.
QString withText(const QString &text, const QString &value)
{
    QString result = text;
    const qsizetype at = result.indexOf(QLatin1String("%s"));
    if (at >= 0)
        result.replace(at, 2, value);
    return result;
}

} // namespace

void TfrmRecebRemes::dbgNotasDblClick(QObject *Sender)
{
    if (explainDiscrepancy(dbgNotas))
        return;
    if (cdsNotas->fieldByName(records::fields::IDMARCADO).asString() == records::marker::Generated)
        return;
    const QString status = cdsNotas->fieldByName(records::fields::STATUS).asString();
    if (onStatus(dbgNotas) && status == records::invoiceStatus::IrregularStock) {
        host::ShowErrorAndAbort(msgPadrao->TextOf(QStringLiteral("IrreEsto")));
    } else if (onStatus(dbgNotas) && status == records::invoiceStatus::SeriesNotRegistered) {
        // The invoice's own series, not the last one refused in the run.
        const QString series =
            refusedSeriesOf(cdsNotas->fieldByName(records::fields::CDFILIAL).asString(),
                            cdsNotas->fieldByName(records::fields::NRLANCTONF).asString());
        host::ShowErrorAndAbort(withText(msgPadrao->TextOf(QStringLiteral("Serie")), series));
    }
}

void TfrmRecebRemes::dbgItensDblClick(QObject *Sender)
{
    if (explainDiscrepancy(dbgItens))
        return;
    if (cdsNotas->fieldByName(records::fields::IDMARCADO).asString() == records::marker::Generated)
        return;
    if (onStatus(dbgItens)
        && cdsItemProduto->fieldByName(records::fields::STATUS).asString()
               == records::itemStatus::NoValidProfile)
        host::ShowErrorAndAbort(msgPadrao->TextOf(QStringLiteral("Sem_Vige")));
}

void TfrmRecebRemes::statusKeyDown(QObject *Sender, quint16 &Key, host::ShiftState Shift)
{
    // Enter alone on a status cell: the explanation the double-click gives.
    // Anywhere else Enter goes on to the grid as before.
    if (Key != host::vk::Return || Shift.testFlag(host::ShiftKey::Ctrl)
        || Shift.testFlag(host::ShiftKey::Alt) || Shift.testFlag(host::ShiftKey::Shift))
        return;
    if (Sender == dbgNotas && onStatus(dbgNotas)) {
        Key = 0;
        dbgNotasDblClick(Sender);
    } else if (Sender == dbgItens && onStatus(dbgItens)) {
        Key = 0;
        dbgItensDblClick(Sender);
    }
}
