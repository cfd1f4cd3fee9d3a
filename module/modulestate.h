#pragma once

#include "module/moduleexport.h"

#include <QString>

class TfrmRecebRemes;
class TfrmFiltroRecebRemes;

// The module variables: state shared by the module's windows and kept
// between uses while the module stays loaded. Exported under these plain
// names; all are used on the user-interface thread only, one after the
// other. Date texts hold a date editor's text as the clerk saw it.
//
// At load the start-up step sets boIdCriado false, boPrimVez true, the eight
// texts empty and both references null. At unload the shut-down step
// empties the eight texts and leaves the references and flags alone.
extern "C" {

// The receipt window, once created; owned by the host application.
QTR_MODULE_EXPORT extern TfrmRecebRemes *frmRecebRemes;
// The latest filter dialog (defined with the filter dialog).
QTR_MODULE_EXPORT extern TfrmFiltroRecebRemes *frmFiltroRecebRemes;

QTR_MODULE_EXPORT extern bool boIdCriado; // the receipt window has been created
QTR_MODULE_EXPORT extern bool boPrimVez;  // no filter dialog has been activated yet

// The four date editors' texts at the last successful fetch.
QTR_MODULE_EXPORT extern QString dtEmisIni;
QTR_MODULE_EXPORT extern QString dtEmisFin;
QTR_MODULE_EXPORT extern QString dtEntrIni;
QTR_MODULE_EXPORT extern QString dtEntrFin;

// Operation-type selection after the last successful fetch.
QTR_MODULE_EXPORT extern QString stTipOper;
// Operation-type selection: "T" for all types, else the codes picked.
QTR_MODULE_EXPORT extern QString stListaTpOp;
// "T" when no issue start date is given, else empty.
QTR_MODULE_EXPORT extern QString stDataEmis;
// Series code of the last series rejection applied.
QTR_MODULE_EXPORT extern QString stSerie;

} // extern "C"
