// The items of the current invoice and the explanations of refused
// invoices and items.

#include "receipt/frmrecebremes.h"

#include "host/guards.h"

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

void TfrmRecebRemes::dbgNotasDblClick(QObject *Sender)
{
}

void TfrmRecebRemes::dbgItensDblClick(QObject *Sender)
{
}
