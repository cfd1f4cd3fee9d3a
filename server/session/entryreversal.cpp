/*
 * Reverses a recorded entry at an operator's request. The call runs from cheap checks to costly
 * ones: argument types and values, the operator's identity, the reason, the reversal right, then
 * the entry's branch and the right on it. Only a call that passes them all takes the writer's turn
 * and runs reverseEntry, whose outcome becomes the reply. Refusals a clerk should read come back
 * as successful replies with a message and 0, while failures and missing rights come back as error
 * replies.
 */
#include "server/log.h"
#include "server/operatoradmin.h"
#include "server/receiptsession.h"
#include "server/reversal.h"
#include "storage/writerqueue.h"

#include "protocol/errors.h"
#include "protocol/logtext.h"

#include <cmath>

namespace server {

using protocol::Reply;
namespace codes = protocol::codes;

// Arguments: the entry number, the reason, the operator (the one logged in,
// as GeraEntrada checks). Needs the reversal right and a right on the
// entry's receiving branch (denied otherwise). Answer ["OK", reversal
// number], or [the clerk's message, 0] when refused with nothing written.
Reply ReceiptSession::estornaEntrada(const protocol::CallContext &context, const QVariantList &arguments)
{
    const QString shape = QStringLiteral("EstornaEntrada recebe 3 argumentos: o número da entrada, o motivo e o operador.");
    if (arguments.size() != 3 || arguments.at(1).typeId() != QMetaType::QString || arguments.at(2).typeId() != QMetaType::QString)
        return Reply::failure(codes::BadArguments, shape);
    const QVariant &number = arguments.at(0);
    qint64 entry = 0;
    // A double that is not a whole number in range leaves entry at 0, which the check below
    // refuses: 12.0 gives 12, while 12.5 stays 0. Other types are a bad argument, not a bad
    // number.
    if (number.typeId() == QMetaType::Double) {
        const double d = number.toDouble();
        if (d >= 1 && d <= 9007199254740992.0 && d == std::floor(d))
            entry = qint64(d);
    } else if (number.typeId() == QMetaType::LongLong || number.typeId() == QMetaType::Int) {
        entry = number.toLongLong();
    } else {
        return Reply::failure(codes::BadArguments, shape);
    }
    if (entry <= 0)
        return Reply::failure(codes::BadRequest, QStringLiteral("EstornaEntrada: número de entrada inválido."));
    const QString operatorName = arguments.at(2).toString();
    // The name must match the login exactly, including case and spaces. From here on operatorName
    // is the authenticated operator, which the right checks and the audit line rely on.
    if (operatorName != context.operatorName()) {
        qCInfo(lcServer).noquote() << "EstornaEntrada: operator" << context.operatorName() << "sent as"
                                   << protocol::logText(operatorName);
        return Reply::failure(
            codes::Denied, QStringLiteral("O operador informado não é o operador autenticado (%1).").arg(context.operatorName()));
    }
    // Trimmed before the check, so the text that is checked is the same one passed on to
    // reverseEntry, and spaces around it count for nothing.
    const QString reason = arguments.at(1).toString().trimmed();
    if (const QString problem = reversalReasonProblem(reason); !problem.isEmpty())
        return Reply::failure(codes::BadRequest, problem);

    Reply refusal;
    bool reverses = false;
    if (!hasReversalRight(operatorName, &reverses, &refusal))
        return refusal;
    if (!reverses) {
        qCInfo(lcServer).noquote() << "operator" << operatorName << "denied reversal of entry" << entry;
        return Reply::failure(codes::Denied,
                              QStringLiteral("O operador %1 não tem permissão para estornar recebimentos.").arg(operatorName));
    }
    // The branch is read from the entry itself, since the client does not send it and the right on
    // it cannot be checked without it.
    QString receiving, error;
    bool found = false;
    if (!receivingBranchOfEntry(*m_connection, entry, &receiving, &found, &error)) {
        qCWarning(lcServer).noquote() << "EstornaEntrada:" << error;
        return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
    }
    // An unknown entry is an answer for the clerk, not a protocol error, so it has the same form
    // as a refusal by reverseEntry.
    if (!found)
        return Reply::success(QVariantList{QStringLiteral("A entrada %1 não existe.").arg(entry), 0});
    if (!checkRight(operatorName, receiving, &refusal))
        return refusal;

    // Taken only after all the checks above, so a call they refuse does not queue for the writer.
    // The object must stay in scope until reverseEntry has returned, as it stands for the turn.
    const WriterTurn turn(*m_connection, context.deadline());
    if (!turn.held())
        return Reply::failure(codes::Busy, QStringLiteral("O banco de dados está ocupado com outras entradas; tente de novo."));
    const ReversalResult result =
        reverseEntry(*m_connection, {entry, operatorName, reason, m_reversalDays, QDateTime::currentDateTimeUtc()});
    // Reversed and Refused answer from inside the switch; Failed leaves it for the handling below.
    // The audit line is written only after a reversal that succeeded.
    switch (result.outcome) {
    case ReversalResult::Outcome::Reversed:
        qCInfo(lcAudit).noquote() << "entry" << entry << "reversed by" << operatorName << "as reversal" << result.number;
        return Reply::success(QVariantList{QStringLiteral("OK"), result.number});
    case ReversalResult::Outcome::Refused:
        qCInfo(lcServer).noquote() << "reversal of entry" << entry << "by" << operatorName << "refused:" << result.message;
        return Reply::success(QVariantList{result.message, 0});
    case ReversalResult::Outcome::Failed: break;
    }
    qCWarning(lcServer).noquote() << "EstornaEntrada:" << result.message;
    // A lost connection gets its own text, which tells the user to try again; other failures name
    // the entry.
    if (m_connection->lost())
        return Reply::failure(codes::Server, QStringLiteral("A conexão do servidor com o banco de dados caiu; tente de novo."));
    return Reply::failure(codes::Server,
                          QStringLiteral("Falha no banco de dados do servidor ao estornar a entrada %1.").arg(entry));
}

} // namespace server
