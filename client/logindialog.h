#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The clerk's login ("dlgLogin"): the operator and the secret (masked),
// with a line saying why it is asked. Accepted by "Entrar" (Enter),
// rejected by "Cancelar" (Esc). The secret leaves the dialog only through
// takeSecret(), which empties the field.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    LoginDialog(const QString &operatorName, const QString &message, QWidget *parent = nullptr);
    ~LoginDialog() override;

    QString operatorName() const;
    QString takeSecret();

    QLineEdit *edtOperador;
    QLineEdit *edtSenha;
    QLabel *lblMensagem;
    QPushButton *btnEntrar;
    QPushButton *btnCancelar;
};

// How the interactive login ended.
enum class InteractiveLogin {
    Opened,      // a session ticket is in the host values
    Cancelled,   // the clerk gave up
    Refused,     // three tries refused
    Unreachable, // the server could not be asked (*error says why)
};

// Asks for the operator and the secret in a LoginDialog and logs in with
// them (openServerSession), at most `tries` times while the server refuses
// them; `reason` is the dialog's first line. The operator given becomes the
// host's current operator; no secret is kept once a session is opened.
InteractiveLogin loginInteractively(const QString &reason, QString *error, int tries = 3);
