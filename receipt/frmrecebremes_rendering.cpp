// Marker and status cells of the grids drawn as pictures.

#include "receipt/frmrecebremes.h"

void TfrmRecebRemes::dbgNotasDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                            host::GridColumn *Column, host::GridDrawState State)
{
}

void TfrmRecebRemes::dbgItensDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                            host::GridColumn *Column, host::GridDrawState State)
{
}
