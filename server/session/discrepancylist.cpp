/*
 * Lists the recorded differences between a sending and a receiving branch over a period. The
 * arguments are checked for type, then for value, and then the operator's rights are checked, all
 * before the query runs. The rows that DiscrepancySet returns are copied field by field into the
 * cdsDivergencias layout and sent as one packet.
 */
#include "server/log.h"
#include "server/oledate.h"
#include "server/packetio.h"
#include "server/receiptsession.h"
#include "storage/discrepancyset.h"

#include "protocol/errors.h"
#include "records/decimal.h"
#include "records/fieldnames.h"
#include "records/layouts.h"

namespace server {

using protocol::Reply;
namespace codes = protocol::codes;

// Arguments: sending branch, receiving branch ("" = every one), from and to
// (dates of the receipt). The operator needs a right on the sending branch,
// or on the receiving branch named: both sides of a transfer read its
// differences.
Reply ReceiptSession::listaDivergencias(const protocol::CallContext &context, const QVariantList &arguments)
{
    const QString shape = QStringLiteral("ListaDivergencias recebe 4 argumentos: filial de origem, filial de destino "
                                         "(texto vazio: todas), data inicial e data final.");
    if (arguments.size() != 4 || arguments.at(0).typeId() != QMetaType::QString
        || arguments.at(1).typeId() != QMetaType::QString)
        return Reply::failure(codes::BadArguments, shape);
    const QString sending = arguments.at(0).toString();
    const QString receiving = arguments.at(1).toString();
    double fromDays = 0, toDays = 0;
    // A value that is no date at all is a bad argument; one that reads as a date but makes no
    // usable period is refused below as a bad request.
    if (!oleDaysOf(arguments.at(2), &fromDays) || !oleDaysOf(arguments.at(3), &toDays))
        return Reply::failure(codes::BadArguments, shape);
    const std::optional<QDate> from = dateFromOle(fromDays), to = dateFromOle(toDays);
    // Day number 0 is refused by itself, whatever date it converts to. Equal dates pass, so a
    // period of a single day can be asked for.
    if (!from || !to || fromDays == 0 || toDays == 0 || *to < *from)
        return Reply::failure(codes::BadRequest, QStringLiteral("ListaDivergencias: período inválido."));
    // Only the sending branch is required; an empty receiving branch passes because it stands for
    // all of them.
    if (sending.isEmpty() || sending.size() > 4 || receiving.size() > 4)
        return Reply::failure(codes::BadRequest, QStringLiteral("ListaDivergencias: filial inválida."));
    Reply denied;
    // With a receiving branch named, that one is checked first and the sending branch only if it
    // fails, so one right is enough. With none named, only the sending branch counts, and the
    // second half must not run the same check again. When both fail, the reply returned is the one
    // passed to the later check.
    if (!checkRight(context.operatorName(), receiving.isEmpty() ? sending : receiving, &denied)
        && (receiving.isEmpty() || !checkRight(context.operatorName(), sending, &denied)))
        return denied;

    QList<ListedDiscrepancy> rows;
    QSqlError error;
    if (!DiscrepancySet(*m_connection).list(sending, receiving, *from, *to, &rows, &error)) {
        qCWarning(lcServer).noquote() << "ListaDivergencias:" << describe(error);
        return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
    }
    using namespace records::fields;
    PacketWriter packet(records::layouts::cdsDivergencias());
    for (const ListedDiscrepancy &l : std::as_const(rows)) {
        QVariantList &row = packet.newRow();
        // Numbers travel as doubles, which hold whole numbers exactly up to 2^53. Columns are
        // found by field name, so the order of these lines need not follow the layout.
        row[packet.column(NRDIVERG)] = double(l.row.number);
        row[packet.column(NRENTRADA)] = double(l.row.entryNumber);
        row[packet.column(CDFILIAL)] = l.row.branch;
        row[packet.column(NRLANCTONF)] = l.row.entry;
        row[packet.column(CDFILIRECE)] = l.row.receiving;
        row[packet.column(NRSEQITPROD)] = l.row.sequence;
        row[packet.column(CDPRODUTO)] = l.row.product;
        row[packet.column(IDMOTIVO)] = l.row.reason;
        // Quantity and value are kept as whole units with different scales, so each must be
        // converted with its own or the client sees a wrong amount.
        row[packet.column(QTDIVERG)] = records::doubleFromUnits(l.row.quantity, records::QuantityScale);
        row[packet.column(VRDIVERG)] = records::doubleFromUnits(l.row.value, records::MoneyScale);
        row[packet.column(DSOBSERV)] = l.row.note;
        row[packet.column(CDOPERADOR)] = l.operatorName;
        row[packet.column(DTHRDIVERG)] = l.recordedAt;
        row[packet.column(IDSITUACAO)] = l.state;
        row[packet.column(CDOPERLIQU)] = l.settledBy;
        row[packet.column(DTHRLIQU)] = l.settledAt;
        row[packet.column(DSOBSLIQU)] = l.settleNote;
    }
    return Reply::success(QVariantList{packet.encode()});
}

} // namespace server
