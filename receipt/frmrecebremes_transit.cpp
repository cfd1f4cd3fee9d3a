// The receipt window's command to the transit window.

#include "receipt/frmrecebremes.h"

#include "transit/frmtransito.h"

#include "host/dispatch.h"

#include <QAction>

void TfrmRecebRemes::buildTransitCommand()
{
    // The action is a child of the window, so Qt deletes it along with the window; the ampersand
    // makes the letter after it the menu mnemonic.
    actTransito = new QAction(QStringLiteral("Em &trânsito"), this);
    actTransito->setObjectName(QStringLiteral("actTransito"));
    actTransito->setStatusTip(QStringLiteral("Mostra as notas enviadas e ainda não recebidas"));
    host::bindHandler(actTransito, &QAction::triggered, this, [](bool) { TfrmTransito::Abrir(); });
}
