#include "module/modulestate.h"

// Constant-initialised, so they hold their start values before any code of
// the module runs; the start-up step below sets them again explicitly.
TfrmRecebRemes *frmRecebRemes = nullptr;
bool boIdCriado = false;
bool boPrimVez = true;
QString dtEmisIni;
QString dtEmisFin;
QString dtEntrIni;
QString dtEntrFin;
QString stTipOper;
QString stListaTpOp;
QString stDataEmis;
QString stSerie;

namespace {

void startUp()
{
    boIdCriado = false;
    boPrimVez = true;
    dtEmisIni.clear();
    dtEmisFin.clear();
    dtEntrIni.clear();
    dtEntrFin.clear();
    stTipOper.clear();
}

void shutDown()
{
    dtEmisIni.clear();
    dtEmisFin.clear();
    dtEntrIni.clear();
    dtEntrFin.clear();
    stTipOper.clear();
    stListaTpOp.clear();
    stDataEmis.clear();
    stSerie.clear();
}

// Runs the start-up step when the host loads the module and the shut-down
// step when it unloads it. Defined after the variables in the same unit, so
// it is constructed after them and destroyed before them.
struct UnitLifetime
{
    UnitLifetime() { startUp(); }
    ~UnitLifetime() { shutDown(); }
    UnitLifetime(const UnitLifetime &) = delete;
    UnitLifetime &operator=(const UnitLifetime &) = delete;
};

const UnitLifetime unitLifetime;

} // namespace
