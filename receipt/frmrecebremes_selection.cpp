// Branch selection: the branch panel's codes, lookups and names, and the
// entry to the filter dialog.

#include "receipt/frmrecebremes.h"

#include "filter/frmfiltrorecebremes.h"
#include "module/modulestate.h"

#include "host/errors.h"
#include "host/functions.h"

#include "records/codes.h"
#include "records/layouts.h"

#include <memory>

void TfrmRecebRemes::panFiltroEnter(QObject *Sender)
{
    // Coming back to the branches discards what was fetched for them.
    cdsNotas->close();
    cdsItemProduto->close();
    sbtConfirma->SetEnabled(false);
}

void TfrmRecebRemes::panFiltroExit(QObject *Sender)
{
    vd_filial(medFilialSaida->Text(), medFilialSaida, edtNmFilSaid, true);
    vd_filial(medFilialDestino->Text(), medFilialDestino, edtNmFilDestino, true);
    Filtro();
}

void TfrmRecebRemes::medFilialSaidaChange(QObject *Sender)
{
    edtNmFilSaid->Clear();
}

void TfrmRecebRemes::medFilialSaidaExit(QObject *Sender)
{
    vd_filial(medFilialSaida->Text(), medFilialSaida, edtNmFilSaid,
              !host::IsBlank(medFilialSaida->Text()));
}

void TfrmRecebRemes::medFilialDestinoChange(QObject *Sender)
{
    edtNmFilDestino->Clear();
}

void TfrmRecebRemes::medFilialDestinoExit(QObject *Sender)
{
    vd_filial(medFilialDestino->Text(), medFilialDestino, edtNmFilDestino,
              !host::IsBlank(medFilialDestino->Text()));
}

void TfrmRecebRemes::btpPesqFilSaidBeforePesq(QObject *Sender, bool &Flag)
{
    qryFilial->Close();
    qryFilial->ParamByName(QStringLiteral("P_CDFILIAL")).Clear();
    qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(records::All);
    qryFilial->Open();
}

void TfrmRecebRemes::btpPesqFilSaidAfterPesq(QObject *Sender)
{
    medFilialSaida->SetText(qryFilialCDFILIAL->AsString());
    edtNmFilSaid->SetText(qryFilialNMFILIAL->AsString());
}

void TfrmRecebRemes::btpPesqFilDestBeforePesq(QObject *Sender, bool &Flag)
{
    qryFilial->Close();
    qryFilial->ParamByName(QStringLiteral("P_CDFILIAL")).Clear();
    qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(records::All);
    qryFilial->Open();
}

void TfrmRecebRemes::btpPesqFilDestAfterPesq(QObject *Sender)
{
    medFilialDestino->SetText(qryFilialCDFILIAL->AsString());
    edtNmFilDestino->SetText(qryFilialNMFILIAL->AsString());
}

void TfrmRecebRemes::vd_filial(const QString &Codigo, host::MaskEdit *Campo, host::Edit *Nome,
                               bool Valida)
{
    if (!Valida)
        return;
    try {
        if (host::IsBlank(Codigo))
            host::ShowErrorAndAbort(msgPadrao->TextOf(QStringLiteral("Filial_Deve")));
        // Written back first: the clerk sees the code as it is looked up, and
        // the change rule clears the name until the lookup finds it.
        Campo->SetText(host::FitCode(Campo->Text(), records::layouts::branchCodeSize()));

        qryFilial->Close();
        qryFilial->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(Campo->Text());
        qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL")).Clear();
        qryFilial->Open();
        if (!qryFilial->IsEmpty())
            Nome->SetText(qryFilialNMFILIAL->AsString());
        else
            host::ShowErrorAndAbort(msgPadrao->TextOf(QStringLiteral("Filial_n_cad")));
    } catch (...) {
        // The message (if any) has been shown; the clerk goes back to the code.
        Campo->SetFocus();
        throw;
    }
}

void TfrmRecebRemes::Filtro()
{
    // A new dialog every time, owned by the application (no parent window).
    // Released as soon as its modal run ends: nothing reads it afterwards,
    // and it must not outlive the module whose code it runs.
    std::unique_ptr<TfrmFiltroRecebRemes> dialog(host::CreateForm<TfrmFiltroRecebRemes>());
    frmFiltroRecebRemes = dialog.get();
    dialog->ShowModal();
}
