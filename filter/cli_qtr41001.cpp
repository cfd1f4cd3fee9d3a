// The filter dialog's unit: the module variable that holds the latest
// dialog. Its start-up and shut-down steps change nothing.

#include "filter/frmfiltrorecebremes.h"
#include "module/modulestate.h"

// Set by TfrmRecebRemes::Filtro at every opening; cleared when that dialog
// is destroyed.
TfrmFiltroRecebRemes *frmFiltroRecebRemes = nullptr;
