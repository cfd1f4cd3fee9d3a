#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Estorno de recebimento": the reason for undoing an entry, required, at
// most maxLength characters (the server's limit; typing stops there).
// "Estornar" is enabled only while the reason holds more than blanks.
class ReversalReason : public QDialog
{
    Q_OBJECT

public:
    static constexpr int maxLength = 200;

    ReversalReason(const QString &what, QWidget *parent = nullptr);

    // The reason as typed, blanks at both ends removed.
    QString reason() const;

    QLabel *lblEntrada;
    QPlainTextEdit *memMotivo;
    QLabel *lblRestante;
    QPushButton *btnConfirmarEstorno;
    QPushButton *btnCancelar;

private:
    void follow();
};
