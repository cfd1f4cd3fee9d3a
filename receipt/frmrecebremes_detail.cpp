// The items of the current invoice and the explanations of refused
// invoices and items.

#include "receipt/frmrecebremes.h"

void TfrmRecebRemes::cdsNotasAfterScroll(records::RecordSet &DataSet)
{
}

void TfrmRecebRemes::dbgNotasDblClick(QObject *Sender)
{
}

void TfrmRecebRemes::dbgItensDblClick(QObject *Sender)
{
}
