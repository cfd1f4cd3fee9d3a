// The filter dialog's rules: showing and activating, the date checks, the
// operation-type choice and the fetch.

#include "filter/frmfiltrorecebremes.h"

#include "module/modulestate.h"
#include "receipt/frmrecebremes.h"

#include "host/busy.h"
#include "host/callarg.h"
#include "host/errors.h"
#include "host/functions.h"
#include "host/guards.h"
#include "host/methodanswer.h"
#include "host/picklist.h"
#include "host/remoteobject.h"

#include "records/codes.h"
#include "records/oledate.h"
#include "records/recordset.h"

namespace {

// Every rule that reaches the receipt window needs it.
TfrmRecebRemes &receiptWindow()
{
    if (!frmRecebRemes)
        throw host::Failure(QStringLiteral("A tela Recebimento Remessa não está aberta."));
    return *frmRecebRemes;
}

} // namespace

void TfrmFiltroRecebRemes::FormShow(QObject *Sender)
{
    if (!host::IsBlank(dtEntrIni)) {
        depDtEntrIni->SetText(dtEntrIni);
        depDtEntrFin->SetText(dtEntrFin);
        depDtEmisIni->SetText(dtEmisIni);
        depDtEmisFin->SetText(dtEmisFin);
    }
}

void TfrmFiltroRecebRemes::FormActivate(QObject *Sender)
{
    repaint();
    if (boPrimVez) {
        boPrimVez = false;
        depDtEmisIni->Clear();
        depDtEmisFin->Clear();
        stListaTpOp = records::All;
    }
    // Selecting the button already selected runs nothing; selecting "Lista"
    // enables the lookup through its click rule.
    if (stListaTpOp == records::All)
        rdbTodos->SetChecked(true);
    else
        rdbLista->SetChecked(true);
}

void TfrmFiltroRecebRemes::sbtConfirmaClick(QObject *Sender)
{
    QVariant vrRetorno = QVariantList{QVariant(), QVariant()};
    TfrmRecebRemes &receipt = receiptWindow();

    // Hidden on every way out; a failure travels on and the dialog stays open.
    host::BusyGuard busy;
    host::ShowBusy(&receipt, TfrmRecebRemes::serverCallBusyKind, receipt.msgPadrao->TextOf(QStringLiteral("get")));

    Vd_Datas();
    if (rdbLista->Checked() && stListaTpOp == records::All) {
        rdbLista->SetFocus();
        host::ShowErrorAndAbort(msgPadrao->TextOf(QStringLiteral("TpOp_deve")));
    }
    stDataEmis = host::ChooseValue(depDtEmisIni->DateValue() == 0, records::All, QString());

    vrRetorno = receipt.netRecebRemes->AppServer().call(
        QStringLiteral("getNotas"),
        {
            receipt.medFilialSaida->Text(),
            receipt.medFilialDestino->Text(),
            host::byRef(stListaTpOp),
            records::OleDate{depDtEntrIni->DateValue()},
            records::OleDate{depDtEntrFin->DateValue()},
            records::OleDate{depDtEmisIni->DateValue()},
            records::OleDate{depDtEmisFin->DateValue()},
            host::byRef(stDataEmis),
        });
    // Elements 0 and 1: the packets of the invoice list and of the item list.
    const host::MethodAnswer answer(QStringLiteral("getNotas"), vrRetorno, 2, {0, 1});
    // The invoice list first: its opening narrows the item list to the first
    // invoice, so the item grid shows that invoice's items once they load.
    answer.load(0, *receipt.cdsNotas, QStringLiteral("das notas"));
    answer.load(1, *receipt.cdsItemProduto, QStringLiteral("dos itens"));

    // Stored only now, so a failed fetch leaves the previous fetch's inputs.
    dtEmisIni = depDtEmisIni->Text();
    dtEmisFin = depDtEmisFin->Text();
    dtEntrIni = depDtEntrIni->Text();
    dtEntrFin = depDtEntrFin->Text();
    stTipOper = stListaTpOp;

    receipt.sbtConfirma->SetEnabled(!receipt.cdsNotas->isEmpty());
    host::HideBusy();
    Close(mrOk);
}

void TfrmFiltroRecebRemes::Vd_Datas()
{
    if (depDtEmisIni->DateValue() != 0 || depDtEmisFin->DateValue() != 0) {
        depDtEmisIni->ValidateDate();
        if (depDtEmisIni->DateValue() == 0)
            refuse(depDtEmisIni, QStringLiteral("DtIni_Deve"));
        depDtEmisFin->ValidateDate();
        if (depDtEmisFin->DateValue() == 0)
            refuse(depDtEmisFin, QStringLiteral("DtFin_Deve"));
        if (depDtEmisIni->DateValue() > depDtEmisFin->DateValue())
            refuse(depDtEmisFin, QStringLiteral("DtFin_Menos"));
    }

    depDtEntrIni->ValidateDate();
    if (depDtEntrIni->DateValue() == 0)
        refuse(depDtEntrIni, QStringLiteral("DtIni_Deve"));
    depDtEntrFin->ValidateDate();
    if (depDtEntrFin->DateValue() == 0)
        refuse(depDtEntrFin, QStringLiteral("DtFin_Deve"));
    if (depDtEntrIni->DateValue() > depDtEntrFin->DateValue())
        refuse(depDtEntrFin, QStringLiteral("DtFin_Menos"));
}

void TfrmFiltroRecebRemes::refuse(host::DateEditor *editor, const QString &key)
{
    editor->SetFocus();
    host::ShowErrorAndAbort(msgPadrao->TextOf(key));
}

void TfrmFiltroRecebRemes::depDtEmisIniExit(QObject *Sender)
{
    if (auto *editor = qobject_cast<host::DateEditor *>(Sender))
        editor->ValidateDate();
}

void TfrmFiltroRecebRemes::rdbTodosClick(QObject *Sender)
{
    btpPesqTipOp->SetEnabled(false);
    stListaTpOp = records::All;
}

void TfrmFiltroRecebRemes::rdbListaClick(QObject *Sender)
{
    btpPesqTipOp->SetEnabled(true);
}

void TfrmFiltroRecebRemes::btpPesqTipOpClick(QObject *Sender)
{
    // Read afresh at every pick.
    qryTipoOperac->Close();
    qryTipoOperac->Open();
    host::PickFromList(dtsTipoOperac, QStringLiteral("CDTIPOOPER"),
                       QStringLiteral("Tipo de Operação"), false, stListaTpOp);
}
