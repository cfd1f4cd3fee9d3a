// Branch selection: the branch panel's codes, lookups and names, and the
// entry to the filter dialog.

#include "receipt/frmrecebremes.h"

#include "filter/frmfiltrorecebremes.h"
#include "module/modulestate.h"

#include "host/dispatch.h"
#include "host/errors.h"
#include "host/events.h"
#include "host/filterdialogbase.h"
#include "host/functions.h"

#include "records/codes.h"
#include "records/layouts.h"

#include <QAction>
#include <QApplication>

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
    QPointer<QWidget> back = std::exchange(m_searchFrom, nullptr);
    if (!back)
        back = QApplication::focusWidget();
    std::unique_ptr<TfrmFiltroRecebRemes> dialog(host::CreateForm<TfrmFiltroRecebRemes>());
    frmFiltroRecebRemes = dialog.get();
    const int outcome = dialog->ShowModal();
    // Left without a fetch: the cursor where it was. Inside the panel's exit
    // this keeps the clerk in the branch field instead of moving on.
    if (outcome != host::FilterDialogBase::mrOk && back && isAncestorOf(back) && back->isVisible() && back->isEnabled())
        back->setFocus(Qt::OtherFocusReason);
}

void TfrmRecebRemes::Buscar()
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && panFiltro->isAncestorOf(focus)) {
        // Leaving the panel checks the branches and opens the dialog.
        m_searchFrom = focus;
        // The panel's exit rule fails here as it does on Tab (its message
        // already shown), and the cursor stays in the branch field.
        try {
            host::causeEvents([this] { dbgNotas->setFocus(Qt::ShortcutFocusReason); });
        } catch (...) {
            m_searchFrom = nullptr;
            throw;
        }
        m_searchFrom = nullptr;
        return;
    }
    Filtro();
}

void TfrmRecebRemes::buildSearchCommand()
{
    actBuscar = new QAction(QStringLiteral("&Buscar"), this);
    actBuscar->setObjectName(QStringLiteral("actBuscar"));
    actBuscar->setShortcut(QKeySequence(Qt::Key_F5));
    actBuscar->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actBuscar->setStatusTip(QStringLiteral("Abre o filtro para uma nova busca de notas"));
    // The frame's menu lists the actions of the active work window.
    addAction(actBuscar);
    host::bindHandler(actBuscar, &QAction::triggered, this, [this](bool) { Buscar(); });
}
