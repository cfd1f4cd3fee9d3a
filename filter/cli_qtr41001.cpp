#include "filter/frmfiltrorecebremes.h"
#include "module/modulestate.h"

// The latest filter dialog; each opening stores its new dialog here.
TfrmFiltroRecebRemes *frmFiltroRecebRemes = nullptr;
