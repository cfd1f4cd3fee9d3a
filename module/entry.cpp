#include "module/entry.h"

#include "module/modulestate.h"
#include "receipt/frmrecebremes.h"

#include "host/childwindowbase.h"
#include "host/guards.h"
#include "host/screen.h"

void criaRecebRemess()
{
    // The default cursor comes back also when creating or showing fails, so
    // a failed entry never leaves the hourglass behind.
    const host::CursorGuard cursor(host::crHourGlass, host::crDefault);
    if (!boIdCriado) {
        frmRecebRemes = host::CreateForm<TfrmRecebRemes>();
        boIdCriado = true;
    }
    frmRecebRemes->Show();
}

void IniProc()
{
    criaRecebRemess();
}
