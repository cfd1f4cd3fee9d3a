#pragma once

#include "host/childwindowbase.h"
#include "host/datagrid.h"
#include "host/edit.h"
#include "host/hostquery.h"
#include "host/hoststringfield.h"
#include "host/image.h"
#include "host/label.h"
#include "host/lookupbutton.h"
#include "host/maskedit.h"
#include "host/panel.h"
#include "host/serverlink.h"
#include "host/vkeys.h"

#include "receipt/countinglines.h"

#include "records/datasource.h"
#include "records/recordset.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class QAction;
class QListView;
class QPushButton;
class QTableView;
#include <utility>

// The receipt window "Recebimento Remessa": the clerk at the receiving
// branch names the sending and the receiving branch, fetches the transfer
// invoices between them, marks the ones to take in and confirms.
//
// One class, split by subsystem over several files:
//   frmrecebremes_layout.cpp        components, positions, settings, bindings
//   frmrecebremes_images.cpp        the six hidden pictures the grids draw
//   frmrecebremes_shell.cpp         creation, closing, server endpoint,
//                                   confirm command enablement
//   frmrecebremes_selection.cpp     branch panel and the filter dialog entry
//   frmrecebremes_marking.cpp       invoice marking and keyboard
//   frmrecebremes_detail.cpp        items of the current invoice, diagnostics
//   frmrecebremes_rendering.cpp     marker and status pictures in the grids
//   frmrecebremes_confirmation.cpp  sending the marked invoices
//   frmrecebremes_counts.cpp        the window's line in the status bar
//   frmrecebremes_feedback.cpp      the question before a large shipment,
//                                   the run's counts, entries and details
//   frmrecebremes_transit.cpp       the command to the transit window
//   frmrecebremes_counting.cpp      the clerk's discrepancy lines (F8), the
//                                   mark column, what the server recorded
//   frmrecebremes_note.cpp          the receiving note, the entries window
//   frmrecebremes_scanning.cpp      invoices and items by scanner: the scan
//                                   panel, field, count, log and undo
//
// Every component is a public member under its own name, which is also its
// objectName; the filter dialog and the confirmation reach them through the
// module variable frmRecebRemes. The window owns all of them and they live
// as long as it does. Handlers are bound to the components' events by the
// constructor; the window overrides nothing of its base.
//
// Life cycle: made by host::CreateForm (constructor, then FormCreate). A
// failure in FormCreate (the server link cannot connect) fails the creation
// and the window is destroyed again. Closing runs FormClose and hides the
// window (the base's close action); it is destroyed only by the host.
class TfrmRecebRemes : public host::ChildWindowBase
{
    Q_OBJECT

public:
    // Builds the window with every component in its initial state: both
    // lists closed, the confirm command disabled. Connects nothing.
    explicit TfrmRecebRemes(QWidget *parent = nullptr);
    ~TfrmRecebRemes() override;

    // The busy indicator's kind while the window waits for the server.
    static constexpr int serverCallBusyKind = 6;

    // --- branch panel
    host::Panel *panFiltro;
    host::Label *lblFilialSaida;
    host::Label *lblFilialDestino;
    host::MaskEdit *medFilialSaida;
    host::MaskEdit *medFilialDestino;
    host::LookupButton *btpPesqFilSaid;
    host::LookupButton *btpPesqFilDest;
    host::Edit *edtNmFilSaid;
    host::Edit *edtNmFilDestino;

    // Hidden pictures, drawn by the grids (never shown themselves).
    host::Image *imgUncheck;
    host::Image *imgCheck;
    host::Image *imgDescheck;
    host::Image *imgVermelho;
    host::Image *imgVerde;
    host::Image *imgModelo;

    // --- lists
    host::Panel *panNotaFiscal;
    host::DataGrid *dbgNotas;
    host::Panel *panItemProduto;
    host::DataGrid *dbgItens;

    // --- non-visual
    host::ServerLink *netRecebRemes;
    host::HostQuery *qryFilial;
    host::HostStringField *qryFilialCDFILIAL;
    host::HostStringField *qryFilialNMFILIAL;
    records::DataSource *dtsFilial;

    records::RecordSet *cdsNotas;       // invoice list, shown in dbgNotas
    records::RecordSet *cdsItemProduto; // item list, shown in dbgItens
    records::RecordSet *cdsNotasAux;    // outbound invoices
    records::RecordSet *cdsItensAux;    // outbound items
    records::RecordSet *cdsNotasOk;     // generated invoices
    records::RecordSet *cdsSemVige;     // items without a valid analysis profile
    records::RecordSet *cdsIrrEsto;     // refused invoices
    records::DataSource *dtsNotas;
    records::DataSource *dtsItemProduto;

    // --- window (frmrecebremes_shell.cpp)
    // Base create handling (shows the window), connects netRecebRemes, sets
    // the edit mask of CDARVPROD. A failure stops there and travels on.
    void FormCreate(QObject *Sender);
    // Base close handling with the same action, then disconnects the link.
    // A window that goes leaves the field being edited without running its
    // exit rules.
    void FormClose(QObject *Sender, host::CloseAction &Action);
    // Before every connection: host and port from the host values.
    void netRecebRemesBeforeConnect(QObject *Sender);
    // The confirm command is enabled exactly while the invoice list has rows.
    void dtsNotasStateChange(records::DataSource &Sender);

    // --- branch selection (frmrecebremes_selection.cpp)
    void panFiltroEnter(QObject *Sender);
    void panFiltroExit(QObject *Sender);
    void medFilialSaidaChange(QObject *Sender);
    void medFilialSaidaExit(QObject *Sender);
    void medFilialDestinoChange(QObject *Sender);
    void medFilialDestinoExit(QObject *Sender);
    void btpPesqFilSaidBeforePesq(QObject *Sender, bool &Flag);
    void btpPesqFilSaidAfterPesq(QObject *Sender);
    void btpPesqFilDestBeforePesq(QObject *Sender, bool &Flag);
    void btpPesqFilDestAfterPesq(QObject *Sender);
    void vd_filial(const QString &Codigo, host::MaskEdit *Campo, host::Edit *Nome, bool Valida);
    // Opens the filter dialog modally. Left by Esc, the dialog gives the
    // cursor back to the field that had it (or the one the clerk was
    // leaving when the dialog came from the branch panel's exit).
    void Filtro();
    // "Buscar" (F5 in the window, and the frame's menu): the filter dialog
    // whatever has the focus. From the branch panel it leaves the panel
    // first, so both branches are checked as on Tab.
    void Buscar();
    QAction *actBuscar;
    // "Em trânsito": the list of what was sent and not received
    // (transit/frmtransito.h). A command of the window that is none of its
    // actions, so the frame's "Tela" menu lists only the window's own; the
    // frame runs it from its "Módulos" menu (Ctrl+T).
    QAction *actTransito;

    // --- the receiving note and the entries window (frmrecebremes_note.cpp)
    // The note of every entry the last confirmation generated (Ctrl+P), or
    // of the current invoice's entry (Ctrl+Shift+P), rebuilt by the server
    // from the database; and "Entradas recebidas" (entries/frmentradas.h)
    // on the receiving branch typed here (Ctrl+E). Commands the frame's
    // "Módulos" menu runs, as actTransito, none of the window's actions.
    QAction *actNotaConfirmacao;
    QAction *actNotaAtual;
    QAction *actEntradas;
    void NotaRecebimento(bool currentOnly);
    // The entry numbers of the note, asked of the server (DetalheEntrada)
    // when the window does not know them; throws host::Failure when there
    // is none.
    QList<qint64> noteEntries(bool currentOnly);

    // --- invoice marking and keyboard (frmrecebremes_marking.cpp)
    void dbgNotasCellClick(host::GridColumn *Column);
    void dbgNotasTitleClick(host::GridColumn *Column);
    // Key-down handler of both grids.
    void dbgNotasKeyDown(QObject *Sender, quint16 &Key, host::ShiftState Shift);

    // --- item detail and diagnostics (frmrecebremes_detail.cpp)
    void cdsNotasAfterScroll(records::RecordSet &DataSet);
    void dbgNotasDblClick(QObject *Sender);
    void dbgItensDblClick(QObject *Sender);
    // Key-down beside dbgNotasKeyDown in both grids: Enter on a status cell
    // runs the grid's double-click explanation.
    void statusKeyDown(QObject *Sender, quint16 &Key, host::ShiftState Shift);

    // --- grid cell rendering (frmrecebremes_rendering.cpp)
    void dbgNotasDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                host::GridColumn *Column, host::GridDrawState State);
    void dbgItensDrawColumnCell(QObject *Sender, const QRect &Rect, int DataCol,
                                host::GridColumn *Column, host::GridDrawState State);

    // --- receipt confirmation (frmrecebremes_confirmation.cpp)
    // Does nothing while sbtConfirma is disabled.
    void sbtConfirmaClick(QObject *Sender);
    // The series for which the last confirmation that refused this invoice
    // for a series refused it; stSerie when none did while the list has
    // been loaded.
    QString refusedSeriesOf(const QString &branch, const QString &entry) const;

    // --- feedback around the confirmation (frmrecebremes_feedback.cpp)
    // Before anything is sent: when the host's thresholds are passed (more
    // marked invoices, or a marked total above its value), asks; false when
    // the clerk says no.
    bool askBeforeSending();
    // After the passes: the run's counts as the window's outcome line
    // ("36 recebidas, 2 recusadas"), the receiving entries and what the
    // server knows of each refusal (DetalheEntrada, when it answers it);
    // returns the text for the outcome box's "Detalhes".
    QString confirmationFeedback();
    // The receiving entry the server generated for an invoice in this
    // window's confirmations; 0 when none is known.
    Q_INVOKABLE qint64 receivingEntryOf(const QString &branch, const QString &entry) const;

    // --- the status line (frmrecebremes_counts.cpp)
    // "4 notas, 2 marcadas, total marcado R$ 1.234,56"; "Nenhuma nota
    // pendente" for an open, empty list; empty while the list is closed.
    QString countsText() const;

    // --- counting what arrived (frmrecebremes_counting.cpp)
    // The clerk's lines per item. Recorded only for items of a marked
    // invoice; kept when the invoice is unmarked (and then not sent), until
    // the confirmation receives the invoice or the list closes.
    CountingLines *countingLines;
    records::RecordSet *cdsDivergOk; // the discrepancies the last counted confirmation recorded
    host::Image *imgDivergencia;     // status picture of an item received with discrepancies
    // "Divergência do item" (F8 in the window, the item grid's context
    // menu): the dialog for the current item of a marked invoice; otherwise
    // the outcome line says why not.
    QAction *actDivergencia;
    static constexpr int countingKey = Qt::Key_F8;
    void countCurrentItem();
    // What the item grid's mark column shows for an item: the codes of its
    // reasons ("F A"), counted or, once received, recorded; empty for none.
    Q_INVOKABLE QString countingMarkOf(const QString &branch, const QString &entry,
                                       const QString &sequence) const;
    // "Recebido com divergência: 3,000 a menos (Falta), valor R$ 7,50,
    // registro 12" for an item received with discrepancies (an invoice's
    // items, named, when sequence is empty); empty for none.
    Q_INVOKABLE QString receivedDiscrepancyText(const QString &branch, const QString &entry,
                                                const QString &sequence) const;
    bool receivedWithDiscrepancy(const QString &branch, const QString &entry,
                                 const QString &sequence) const;
    // --- scanning (frmrecebremes_scanning.cpp; the parts in receipt/scan/)
    // The scan panel, right of the lists, hidden until the clerk scans or
    // presses F6: the scan field, the count of the current invoice, the
    // commands and the scan log.
    host::Panel *panLeitura;
    host::Label *lblLeitura;
    host::Edit *edtLeitura;
    QTableView *grdContagem;
    QPushButton *sbtFechaContagem;
    QPushButton *sbtDesfazLeitura;
    QListView *lstLeitura;
    QAction *actLeitura;       // F6: the scan field
    QAction *actFechaContagem; // F7: closes the current invoice's count
    QAction *actDesfazLeitura; // F9: takes back the last scan
    // One scan or code typed in the scan field, handled in the order they
    // came: marks an invoice or counts an item of the current one. A code
    // that does neither beeps and says why in the status line and the log;
    // nothing is shown modally.
    void scanCode(const QString &code);
    // F7: the current invoice's differences between counted and sent,
    // proposed as counting lines.
    void closeScanCount();
    // F9.
    void undoLastScan();
    // Shows the scan panel and puts the cursor in the scan field.
    void openScanField();

private:
    // frmrecebremes_counting.cpp
    void buildCounting();
    void itemGridContextMenu(const QPoint &at);
    CountingLines::Item currentItem() const;
    // How many items of marked invoices have lines.
    int countedItemsOfMarked() const;
    // ", 2 itens com divergência (F8)"; empty without lines.
    QString countingCountsText() const;
    // The mark column's cell of the row being painted; other columns untouched.
    void drawCountingMark(host::DataGrid *grid, const QRect &rect, host::GridColumn *column,
                          host::GridDrawState state);
    // On a status cell of a received item (or invoice) with recorded
    // discrepancies: shows them and returns true.
    bool explainDiscrepancy(host::DataGrid *grid);
    // The lines of the marked invoices as a cdsDivergencia packet; false
    // (nothing written) when they have none, the plain receipt.
    bool countedConfirmation(const QList<std::pair<QString, QString>> &marked,
                             QByteArray *lines) const;
    // After a counted confirmation: the received invoices' lines give way
    // to the rows recorded (cdsDivergOk); those rows, worded for the details.
    QStringList keepRecordedDiscrepancies();
    // The outcome line's count and the details' paragraph of those rows.
    QString countingFeedback(const QStringList &recorded);
    static QString olderServerText();
    struct RecordedLine
    {
        CountingLines::Reason reason = CountingLines::Reason::Short;
        records::Quantity quantity;
        records::Money value;
        qint64 number = 0; // in the register
        QString text() const;
    };
    // By item key (branch, entry, sequence), for the list fetched.
    using RecordedLines = QHash<QStringList, QList<RecordedLine>>;
    std::shared_ptr<RecordedLines> m_recordedLines = std::make_shared<RecordedLines>();

    // frmrecebremes_layout.cpp
    void buildWindow();
    void buildBranchPanel();
    void buildLists();
    void buildData();
    void bindEvents();
    // frmrecebremes_selection.cpp
    void buildSearchCommand();
    void buildTransitCommand();
    // frmrecebremes_note.cpp
    void buildNoteCommands();
    // frmrecebremes_feedback.cpp: the entries go when the list closes.
    void watchEntryNumbers();
    // frmrecebremes_images.cpp
    void buildImages();
    // frmrecebremes_counts.cpp: the status text follows the invoice list.
    void watchCounts();
    void updateCounts();
    // The marked invoices of the list and their total in hundredths, read in
    // place (no move of the list).
    void markedTotals(qint64 *marked, qint64 *cents) const;
    // "R$ 1.234,56".
    static QString reais(qint64 cents);
    // frmrecebremes_confirmation.cpp
    // Makes the refused series go when the invoice list is closed (a fetch
    // closes it before it loads the new rows): they belong to its codes.
    void watchRefusedSeries();
    // The series of each invoice pass 2 refused for a series, by invoice
    // key: beside the list rather than in it, whose layout is the server's.
    // Shared with the watch, which may run while the window's children go,
    // after its members.
    using RefusedSeries = QHash<std::pair<QString, QString>, QString>;
    std::shared_ptr<RefusedSeries> m_refusedSeries = std::make_shared<RefusedSeries>();
    // Receiving entries by invoice key, kept for a later receiving note
    // while the list they were confirmed from stays.
    std::shared_ptr<QHash<std::pair<QString, QString>, qint64>> m_entryNumbers =
        std::make_shared<QHash<std::pair<QString, QString>, qint64>>();
    // The field "Buscar" was given in, where Esc in the dialog returns.
    QPointer<QWidget> m_searchFrom;
    // frmrecebremes_scanning.cpp: the scanner's state, a child of the window.
    struct ScanState;
    ScanState *m_scan = nullptr;
    void buildScanning();
    void scanFailed(const QString &code, const QString &why);
    quint64 scanDone(const QString &code, const QString &what);
    bool ensureScanIndex();
    bool ensureBarcodes(const QString &code);
    void scanInvoice(const QString &code, int invoice);
    void countScanned(const QString &code, const QString &product, int multiplier);
    void showScanPanel();
    void setSentHidden(bool hidden);
};
