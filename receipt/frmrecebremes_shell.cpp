// The receipt window as a frame: creation, closing, the server link's
// endpoint and the confirm command's enablement.

#include "receipt/frmrecebremes.h"

#include "module/modulestate.h"

#include "host/hostcontext.h"

#include "records/fieldnames.h"


TfrmRecebRemes::~TfrmRecebRemes()
{
    // Destroyed by the host (the module never frees it): the next entry must
    // create a new window instead of showing this one.
    if (frmRecebRemes == this) {
        frmRecebRemes = nullptr;
        boIdCriado = false;
    }
    // The lists go with the window's children, after this body: their last
    // notices must not reach the counts of a window half destroyed.
    disconnect(dtsNotas, nullptr, this, nullptr);
    // Nor the counting lines, which the closing list clears.
    disconnect(countingLines, nullptr, this, nullptr);
}

void TfrmRecebRemes::FormCreate(QObject *Sender)
{
    inheritedFormCreate(Sender);
    netRecebRemes->setConnected(true);
    cdsItemProduto->fieldByName(records::fields::CDARVPROD).setEditMask(host::ProductCodeMask(0));
}

void TfrmRecebRemes::FormClose(QObject *Sender, host::CloseAction &Action)
{
    inheritedFormClose(Sender, Action);
    netRecebRemes->setConnected(false);
}

void TfrmRecebRemes::netRecebRemesBeforeConnect(QObject *Sender)
{
    netRecebRemes->setHost(host::ServerHost());
    netRecebRemes->setPort(host::ServerPort());
}

void TfrmRecebRemes::dtsNotasStateChange(records::DataSource &Sender)
{
    // A closed list counts as empty.
    sbtConfirma->SetEnabled(!cdsNotas->isEmpty());
}
