/*
 * Builds the dialog that asks why an entry is reversed and keeps the typed text within its limit.
 * Each change in the editor runs follow(), which cuts an overlong text, updates the counter and
 * switches the confirm button. The two buttons only accept or reject; the text stays in the
 * editor, where reason() reads it.
 */
#include "entries/reversalreason.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

ReversalReason::ReversalReason(const QString &what, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgMotivoEstorno"));
    setWindowTitle(QStringLiteral("Estorno de recebimento"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    lblEntrada = new QLabel(what, this);
    lblEntrada->setObjectName(QStringLiteral("lblEntrada"));
    lblEntrada->setWordWrap(true);
    layout->addWidget(lblEntrada);
    auto *caption = new QLabel(QStringLiteral("&Motivo do estorno (obrigatório):"), this);
    layout->addWidget(caption);
    memMotivo = new QPlainTextEdit(this);
    memMotivo->setObjectName(QStringLiteral("memMotivo"));
    memMotivo->setAccessibleName(QStringLiteral("Motivo do estorno"));
    // Otherwise Tab would be typed into the reason instead of moving on to the buttons.
    memMotivo->setTabChangesFocus(true);
    caption->setBuddy(memMotivo);
    layout->addWidget(memMotivo, 1);
    lblRestante = new QLabel(this);
    lblRestante->setObjectName(QStringLiteral("lblRestante"));
    layout->addWidget(lblRestante);
    auto *buttons = new QHBoxLayout;
    btnConfirmarEstorno = new QPushButton(QStringLiteral("&Estornar"), this);
    btnConfirmarEstorno->setObjectName(QStringLiteral("btnConfirmarEstorno"));
    btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    buttons->addStretch();
    buttons->addWidget(btnConfirmarEstorno);
    buttons->addWidget(btnCancelar);
    layout->addLayout(buttons);
    connect(memMotivo, &QPlainTextEdit::textChanged, this, &ReversalReason::follow);
    connect(btnConfirmarEstorno, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(460, 220);
    // No textChanged has fired yet, so this first call shows "0 de 200 caracteres" and disables
    // the confirm button.
    follow();
}

QString ReversalReason::reason() const
{
    return memMotivo->toPlainText().trimmed();
}

void ReversalReason::follow()
{
    QString text = memMotivo->toPlainText();
    // Sizes count UTF-16 units. Of 205 plain letters 200 stay; when unit 199, counted from 0,
    // opens a surrogate pair, only 199 stay, so the pair is not split.
    if (text.size() > maxLength) {
        // Typing or a paste beyond the limit keeps its first characters.
        text.truncate(text.at(maxLength - 1).isHighSurrogate() ? maxLength - 1 : maxLength);
        // Without the blocker, setPlainText would emit textChanged and enter follow() again.
        const QSignalBlocker quiet(memMotivo);
        memMotivo->setPlainText(text);
        memMotivo->moveCursor(QTextCursor::End);
    }
    // The counter includes blanks but the button ignores them: three spaces show "3 de 200
    // caracteres" and leave it disabled.
    lblRestante->setText(QStringLiteral("%1 de %2 caracteres").arg(text.size()).arg(maxLength));
    btnConfirmarEstorno->setEnabled(!reason().isEmpty());
}
