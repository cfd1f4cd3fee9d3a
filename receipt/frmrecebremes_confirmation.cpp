// Receipt confirmation: the marked invoices and their items go to the
// application server, and its outcomes come back into the lists.

#include "receipt/frmrecebremes.h"

void TfrmRecebRemes::sbtConfirmaClick(QObject *Sender)
{
    if (!sbtConfirma->Enabled())
        return;
}
