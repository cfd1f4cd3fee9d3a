// The receipt window's commands to the receiving note (of the whole last
// confirmation, or of the current invoice's entry) and to the entries
// window. The note is rebuilt by the server from the database, never from
// the window's lists: the window only knows which entries to ask for.

#include "receipt/frmrecebremes.h"

#include "entries/frmentradas.h"
#include "note/noteoutput.h"

#include "host/dispatch.h"
#include "host/errors.h"
#include "host/remoteobject.h"

#include "records/codes.h"
#include "records/fieldnames.h"

#include <QAction>
#include <QSet>

namespace {

namespace fields = records::fields;
using Key = std::pair<QString, QString>;

} // namespace

void TfrmRecebRemes::buildNoteCommands()
{
    // Like actTransito, commands the frame runs from its "Módulos" menu
    // (Ctrl+P, Ctrl+Shift+P, Ctrl+E) rather than actions of the window: the
    // "Tela" menu and the window's keys stay as they were.
    actNotaConfirmacao = new QAction(QStringLiteral("Nota de recebimento da &confirmação"), this);
    actNotaConfirmacao->setObjectName(QStringLiteral("actNotaConfirmacao"));
    actNotaConfirmacao->setStatusTip(QStringLiteral(
        "Mostra, imprime ou salva em PDF a nota de todas as entradas da última confirmação"));
    host::bindHandler(actNotaConfirmacao, &QAction::triggered, this,
                      [this](bool) { NotaRecebimento(false); });

    actNotaAtual = new QAction(QStringLiteral("Nota de recebimento da nota &atual"), this);
    actNotaAtual->setObjectName(QStringLiteral("actNotaAtual"));
    actNotaAtual->setStatusTip(
        QStringLiteral("Mostra, imprime ou salva em PDF a nota da entrada da nota atual"));
    host::bindHandler(actNotaAtual, &QAction::triggered, this,
                      [this](bool) { NotaRecebimento(true); });

    actEntradas = new QAction(QStringLiteral("&Entradas recebidas"), this);
    actEntradas->setObjectName(QStringLiteral("actEntradas"));
    actEntradas->setStatusTip(
        QStringLiteral("Lista as entradas recebidas: nota de recebimento e estorno"));
    host::bindHandler(actEntradas, &QAction::triggered, this,
                      [this](bool) { TfrmEntradas::Abrir(medFilialDestino->Text().trimmed()); });
}

QList<qint64> TfrmRecebRemes::noteEntries(bool currentOnly)
{
    QList<Key> keys;
    if (currentOnly) {
        if (!cdsNotas->isOpen() || cdsNotas->isEmpty()
            || cdsNotas->fieldByName(fields::IDMARCADO).asString() != records::marker::Generated)
            throw host::Failure(QStringLiteral(
                "A nota atual não foi recebida nesta tela: escolha uma nota "
                "recebida, ou veja as entradas anteriores em \"Entradas recebidas\"."));
        keys.append({cdsNotas->fieldByName(fields::CDFILIAL).asString(),
                     cdsNotas->fieldByName(fields::NRLANCTONF).asString()});
    } else if (cdsNotasOk->isOpen()) {
        QSet<Key> seen;
        const int branch = cdsNotasOk->fieldIndex(fields::CDFILIAL);
        const int entry = cdsNotasOk->fieldIndex(fields::NRLANCTONF);
        for (int row = 0, rows = cdsNotasOk->recordCount(); row < rows; ++row) {
            const Key key{cdsNotasOk->value(row, branch).toString(),
                          cdsNotasOk->value(row, entry).toString()};
            if (!seen.contains(key)) {
                seen.insert(key);
                keys.append(key);
            }
        }
    }
    if (keys.isEmpty())
        throw host::Failure(
            QStringLiteral("Nenhuma entrada foi gerada pela última confirmação desta tela."));

    // The entry numbers the window knows; the server tells the others.
    QVariantList unknown;
    for (const Key &key : keys) {
        if (!m_entryNumbers->contains(key))
            unknown.append(QVariant(QVariantList{key.first, key.second}));
    }
    if (!unknown.isEmpty()) {
        const QVariantList rows = netRecebRemes->AppServer()
                                      .call(QStringLiteral("DetalheEntrada"), {QVariant(unknown)})
                                      .toList();
        for (const QVariant &row : rows) {
            const QVariantList cells = row.toList();
            if (cells.size() == 4 && cells.at(2).isValid() && !cells.at(2).isNull()
                && cells.at(2).toLongLong() > 0)
                m_entryNumbers->insert({cells.at(0).toString(), cells.at(1).toString()},
                                       cells.at(2).toLongLong());
        }
    }
    QList<qint64> entries;
    for (const Key &key : keys) {
        const qint64 number = m_entryNumbers->value(key, 0);
        if (!number)
            throw host::Failure(
                QStringLiteral("O servidor de aplicação não informou a entrada da nota %1/%2.")
                    .arg(key.first, key.second));
        entries.append(number);
    }
    return entries;
}

void TfrmRecebRemes::NotaRecebimento(bool currentOnly)
{
    NotePreview::show(*netRecebRemes, noteEntries(currentOnly), this);
}
