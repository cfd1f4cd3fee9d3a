/*
 * Builds the modal login form and runs the prompt loop around it. Each try makes a new
 * LoginDialog, moves what was typed into the shared host values and calls openServerSession, which
 * reads the operator and secret from there. The code it gives back decides whether the loop ends
 * or asks again.
 */
#include "logindialog.h"

#include "sessionlogin.h"

#include "host/hostcontext.h"

#include "protocol/errors.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDialog::LoginDialog(const QString &operatorName, const QString &message, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgLogin"));
    setWindowTitle(QStringLiteral("Entrar no sistema"));
    setModal(true);
    lblMensagem = new QLabel(message, this);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setWordWrap(true);
    edtOperador = new QLineEdit(operatorName, this);
    edtOperador->setObjectName(QStringLiteral("edtOperador"));
    edtOperador->setMaxLength(30);
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    // Never offered to another program, nor kept by an input method.
    edtSenha->setContextMenuPolicy(Qt::NoContextMenu);
    edtSenha->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Operador:"), edtOperador);
    form->addRow(QStringLiteral("&Senha:"), edtSenha);
    auto *buttons = new QDialogButtonBox(this);
    btnEntrar = buttons->addButton(QStringLiteral("Entrar"), QDialogButtonBox::AcceptRole);
    btnEntrar->setObjectName(QStringLiteral("btnEntrar"));
    btnEntrar->setDefault(true);
    btnCancelar = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblMensagem);
    layout->addLayout(form);
    layout->addWidget(buttons);
    (operatorName.isEmpty() ? edtOperador : edtSenha)->setFocus();
}

LoginDialog::~LoginDialog()
{
    takeSecret();
}

// Trimmed, so " ana " gives "ana" and a name of blanks alone counts as empty; takeSecret() returns
// the secret untrimmed.
QString LoginDialog::operatorName() const
{
    return edtOperador->text().trimmed();
}

QString LoginDialog::takeSecret()
{
    const QString secret = edtSenha->text();
    edtSenha->clear();
    return secret;
}

// Sets *error for Unreachable and Refused, not for Cancelled. Opened also covers a server that
// gives no tickets; the secret then stays in the host values.
InteractiveLogin loginInteractively(const QString &reason, QString *error, int tries)
{
    host::HostValues &v = host::hostValues();
    QString message = reason;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        // Prefilled from the host values, so after a refusal the operator typed last is offered
        // again and the focus starts on the secret.
        LoginDialog dialog(v.currentOperator, message);
        if (dialog.exec() != QDialog::Accepted)
            return InteractiveLogin::Cancelled;
        v.currentOperator = dialog.operatorName();
        v.operatorSecret = dialog.takeSecret();
        QString why, code;
        // An empty field uses up a try like a refusal, without contacting the server.
        if (v.currentOperator.isEmpty() || v.operatorSecret.isEmpty()) {
            code = protocol::codes::Auth;
        } else if (openServerSession(&why, &code) || code == QLatin1String("no-ticket")) {
            // Without tickets the server took the secret: the module's
            // connections log in with it, as before.
            return InteractiveLogin::Opened;
        }
        // openServerSession leaves the secret in place when it fails, so it is dropped here before
        // the next prompt or the return.
        v.operatorSecret.fill(QChar(u'\0'));
        v.operatorSecret.clear();
        // Any code other than a refusal, such as "no-server", ends the loop at once: typing the
        // secret again would not change it.
        if (code != protocol::codes::Auth) {
            *error = why;
            return InteractiveLogin::Unreachable;
        }
        // With tries = 3, the refusal of attempt 1 shows "Tentativa 2 de 3"; after attempt 3 no
        // dialog follows, so the text stays empty.
        message = attempt < tries
                      ? QStringLiteral("Operador ou senha inválidos. Tentativa %1 de %2.").arg(attempt + 1).arg(tries)
                      : QString();
    }
    *error = QStringLiteral("login refused %1 times").arg(tries);
    return InteractiveLogin::Refused;
}
