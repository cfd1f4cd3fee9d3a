// Branch selection: the branch panel's codes, lookups and names, and the
// entry to the filter dialog.

#include "receipt/frmrecebremes.h"

void TfrmRecebRemes::panFiltroEnter(QObject *Sender)
{
}

void TfrmRecebRemes::panFiltroExit(QObject *Sender)
{
}

void TfrmRecebRemes::medFilialSaidaChange(QObject *Sender)
{
}

void TfrmRecebRemes::medFilialSaidaExit(QObject *Sender)
{
}

void TfrmRecebRemes::medFilialDestinoChange(QObject *Sender)
{
}

void TfrmRecebRemes::medFilialDestinoExit(QObject *Sender)
{
}

void TfrmRecebRemes::btpPesqFilSaidBeforePesq(QObject *Sender, bool &Flag)
{
}

void TfrmRecebRemes::btpPesqFilSaidAfterPesq(QObject *Sender)
{
}

void TfrmRecebRemes::btpPesqFilDestBeforePesq(QObject *Sender, bool &Flag)
{
}

void TfrmRecebRemes::btpPesqFilDestAfterPesq(QObject *Sender)
{
}

void TfrmRecebRemes::vd_filial(const QString &Codigo, host::MaskEdit *Campo, host::Edit *Nome,
                               bool Valida)
{
}

void TfrmRecebRemes::Filtro()
{
}
