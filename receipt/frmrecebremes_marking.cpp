// Invoice marking by click, title click and space bar, and the grids'
// keyboard commands.

#include "receipt/frmrecebremes.h"

void TfrmRecebRemes::dbgNotasCellClick(host::GridColumn *Column)
{
}

void TfrmRecebRemes::dbgNotasTitleClick(host::GridColumn *Column)
{
}

void TfrmRecebRemes::dbgNotasKeyDown(QObject *Sender, quint16 &Key, host::ShiftState Shift)
{
}
