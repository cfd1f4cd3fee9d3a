#pragma once

#include "host/childwindowbase.h"

#include <QDate>
#include <QList>
#include <QString>

class QAction;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace host {
class ServerLink;
}

// "Entradas recebidas": the receiving entries of a branch in a date range,
// as the server's ListaEntradas lists them (newest first), filtered by
// invoice number. "Nota de recebimento" shows the chosen entries' note
// again, rebuilt from the database; "Estornar" undoes one entry, after the
// reason and a confirmation, and only for an operator with the reversal
// right: without it the command is not there at all.
//
// Made by host::CreateForm; closing hides it, and the host destroys it with
// the module's other windows. Every component is a public member under its
// own name, also its objectName.
class TfrmEntradas : public host::ChildWindowBase
{
    Q_OBJECT

public:
    // On `branch`, or the processing branch when it is empty.
    explicit TfrmEntradas(const QString &branch = QString(), QWidget *parent = nullptr);

    // The one window, while it exists.
    static TfrmEntradas *instance();
    // Shows the window (made at the first call) on `branch` when given,
    // else on the branch it had or the processing branch, and lists.
    static void Abrir(const QString &branch = QString());

    // The grid's columns.
    enum Column {
        Entry,
        Sending,
        InvoiceEntry,
        Number,
        Series,
        When,
        Operator,
        Value,
        Items,
        Discrepancies,
        Reversed,
        ColumnCount
    };

    host::ServerLink *netEntradas;
    QLineEdit *edtFilial;
    QDateEdit *dtInicial;
    QDateEdit *dtFinal;
    QLineEdit *edtNota;
    QPushButton *btnAtualizar;
    QTableView *grdEntradas;
    QStandardItemModel *mdlEntradas;
    QLabel *lblTotal;
    QPushButton *btnNota;
    QPushButton *btnEstornar;
    QAction *actAtualizar;
    QAction *actNota;
    QAction *actEstornar;

    // Lists when the window has a branch (a failure fails the creation).
    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender, host::CloseAction &Action);
    // Calls ListaEntradas with the branch, the dates and the invoice
    // filter; the list and the reversal command follow its answer.
    void Atualizar();
    // The note of the selected entries (the current one when none is
    // selected), in the list's order.
    void Nota();
    // Reverses the current entry: the reason, the question, the server's
    // verdict, the list again.
    void Estornar();
    // Whether the operator may reverse, as the last listing said.
    bool canReverse() const { return m_canReverse; }

private:
    void buildWindow();
    void setReversalRight(bool granted);
    QList<qint64> chosenEntries() const;
    // The reason typed in a small dialog; empty when the clerk cancels.
    QString askReason(qint64 entry, const QString &invoice);
    bool m_canReverse = false;
};
