#pragma once

#include "module/moduleexport.h"

// The module's entry point, called by the host any number of times while the
// module is loaded: shows the receipt window, creating it on the first call
// (criaRecebRemess). It handles no failure: a failure to create or show the
// window passes back to the host's call site unchanged, as a C++ exception
// (host::Failure, host::SilentAbort, ...). After a failed creation no window
// is kept and the next call tries again.
extern "C" QTR_MODULE_EXPORT void IniProc();

// Shows the hourglass, creates the receipt window once per load of the
// module (stored in frmRecebRemes; boIdCriado true once it exists), shows it
// and brings it to the front. The default cursor is back on every way out.
void criaRecebRemess();
