#pragma once

#include "host/dateeditor.h"
#include "host/filterdialogbase.h"
#include "host/groupbox.h"
#include "host/hostquery.h"
#include "host/hoststringfield.h"
#include "host/label.h"
#include "host/lookupbutton.h"
#include "host/radiobutton.h"

#include "records/datasource.h"

// The filter dialog "Filtro de Recebimento de Remessa" (QTR41001): the
// modal step between naming the two branches in the receipt window and
// reviewing their transfer invoices. The clerk gives the entry-date range
// (required), the issue-date range (optional) and the operation types (all,
// or a list picked from the operation-type table); confirming validates
// them, fetches the invoices and their items with getNotas, loads them into
// the receipt window's lists and closes the dialog.
//
// A new dialog is made for every use (TfrmRecebRemes::Filtro). It keeps no
// state of its own between uses: what the next use starts from lives in the
// module variables (the four date texts and the operation-type choice of the
// last successful fetch, the first-use flag). It reaches the receipt window
// through frmRecebRemes, which must hold the window while the dialog runs.
//
// Every component is a public member under its own name, which is also its
// objectName. Handlers are bound by the constructor and run through the
// host's dispatcher: a failure is shown once and the dialog stays open.
class TfrmFiltroRecebRemes : public host::FilterDialogBase
{
    Q_OBJECT

public:
    // Builds the dialog as a new use starts it: all four date editors blank,
    // "Todos" selected, the operation-type lookup disabled.
    explicit TfrmFiltroRecebRemes(QWidget *parent = nullptr);
    // Forgets itself in frmFiltroRecebRemes when it is the dialog held there.
    ~TfrmFiltroRecebRemes() override;

    host::GroupBox *grbDtEmissao;
    host::DateEditor *depDtEmisIni;
    host::Label *lblDtEmisIni;
    host::DateEditor *depDtEmisFin;
    host::Label *lblDtEmisFin;
    host::GroupBox *grbDtEntrada;
    host::DateEditor *depDtEntrIni;
    host::Label *lblDtEntrIni;
    host::DateEditor *depDtEntrFin;
    host::Label *lblDtEntrFin;
    host::GroupBox *grbTipoOpera;
    host::LookupButton *btpPesqTipOp;
    host::RadioButton *rdbTodos;
    host::RadioButton *rdbLista;
    host::HostQuery *qryTipoOperac;
    records::DataSource *dtsTipoOperac;
    host::HostStringField *qryTipoOperacCDTIPOOPER;
    host::HostStringField *qryTipoOperacNMTIPOOPER;

    // Shown: the date texts of the last successful fetch come back, when
    // there was one.
    void FormShow(QObject *Sender);
    // Every activation: the first one after the module was loaded clears the
    // issue dates and chooses all operation types; then the radio buttons
    // follow stListaTpOp.
    void FormActivate(QObject *Sender);
    // Validates, fetches with getNotas under the busy indicator, loads both
    // lists, stores the inputs, sets the receipt window's confirm command and
    // closes. A failure (validation, server, packets) hides the busy
    // indicator, travels on and leaves the dialog open; the stored inputs
    // are then those of the previous successful fetch.
    void sbtConfirmaClick(QObject *Sender);
    // Leaving any of the four date editors refuses a text that is no date.
    void depDtEmisIniExit(QObject *Sender);
    void rdbTodosClick(QObject *Sender);
    void rdbListaClick(QObject *Sender);
    // Lets the clerk pick operation types from the table, read afresh.
    void btpPesqTipOpClick(QObject *Sender);

    // Returns when both date ranges are acceptable; otherwise moves the focus
    // to the offending editor and ends with ShowErrorAndAbort.
    void Vd_Datas();

private:
    void buildLayout();
    void buildQuery();
    void bindEvents();
    // Focus on `editor`, then the dialog's text of `key` as an error and the
    // silent abort.
    [[noreturn]] void refuse(host::DateEditor *editor, const QString &key);
};
