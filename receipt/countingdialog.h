#pragma once

#include "receipt/countinglines.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The small dialog in which the clerk records, changes or removes the lines
// of one item: the reason, the quantity as the item grid shows quantities,
// an optional note. It works on the window's CountingLines directly:
// "Gravar" sets the line of the chosen reason, "Excluir" removes it, and
// either closes the dialog once done; "Fechar" (Esc) changes nothing. A line
// the rules refuse is said inside the dialog, which stays open with what the
// clerk typed.
class CountingDialog : public QDialog
{
    Q_OBJECT

public:
    // `lines` must outlive the dialog. `title` names the item for the clerk.
    CountingDialog(CountingLines &lines, const CountingLines::Item &item, records::Quantity sent,
                   const QString &title, QWidget *parent = nullptr);

    QComboBox *cbxMotivo;
    QLineEdit *edtQuantidade;
    QLineEdit *edtObservacao;
    QLabel *lblLinhas; // the item's lines as they are now
    QLabel *lblErro;   // why the last "Gravar" was refused
    QPushButton *btnGravar;
    QPushButton *btnExcluir;
    QPushButton *btnFechar;

private:
    CountingLines::Reason reason() const;
    // The chosen reason's line into the fields; "Excluir" only when it exists.
    void showReason();
    void showLines();
    void save();
    void remove();

    CountingLines &m_lines;
    CountingLines::Item m_item;
    records::Quantity m_sent;
};
