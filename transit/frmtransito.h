#pragma once

#include "host/childwindowbase.h"

#include <QDate>
#include <QString>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class TransitFilter;

namespace host {
class ServerLink;
}

// "Em trânsito": the invoices sent to or by the operator's branches and not
// yet received, as the server's getTransito lists them, with the age band
// and pair filters, sorting by any column and a total line of what the
// filters show. "Abrir recebimento" takes the chosen pair and exit dates to
// the receipt window and opens its filter dialog on them.
//
// Made by host::CreateForm (FormCreate fetches the list); closing hides it,
// and the host destroys it with the module's other windows. Every component
// is a public member under its own name, also its objectName.
class TfrmTransito : public host::ChildWindowBase
{
    Q_OBJECT

public:
    explicit TfrmTransito(QWidget *parent = nullptr);

    // The one window, while it exists.
    static TfrmTransito *instance();
    // Shows the window (made at the first call), fetching the list again.
    static void Abrir();

    host::ServerLink *netTransito;
    QComboBox *cbxPar;   // "(todos)", then each pair as "SSSS > RRRR"
    QComboBox *cbxFaixa; // "(todas)", then the four bands
    QTableView *grdTransito;
    QLabel *lblTotal;
    QPushButton *btnAtualizar;
    QPushButton *btnAbrirRecebimento;
    QAction *actAtualizar;
    QStandardItemModel *mdlTransito;
    TransitFilter *prxTransito;

    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender, host::CloseAction &Action);
    // Calls getTransito and loads its rows and pairs.
    void Atualizar();
    // The receipt window on the pair of the selected rows, its filter
    // dialog's entry dates from the first to the last of their exit dates.
    void AbrirRecebimento();
    // The total line for the rows the filters show.
    void updateTotal();

    // "R$ 1.234,56" from hundredths, whatever the client's locale.
    static QString reais(qint64 cents);

private:
    void buildWindow();
    void applyFilters();
};
