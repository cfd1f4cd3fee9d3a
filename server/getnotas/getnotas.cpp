/*
 * Validates the arguments of getNotas, turns them into an InvoiceFilter and runs the read inside
 * one snapshot. Parsing and reading are separate steps: runGetNotas() takes the filter as already
 * checked and leaves the queries and the packet building to streamGetNotas(). Every step reports
 * failure by returning false with a Refusal filled in, and results reach the caller's variables
 * only after complete success.
 */
#include "server/getnotas.h"
#include "server/getnotasquery.h"
#include "storage/getnotasread.h"
#include "server/log.h"
#include "server/oledate.h"

#include "protocol/errors.h"

namespace server {

namespace {

// Limits how many codes, and so how many bound values, a request can bring into the selection.
constexpr int MaxOperationTypes = 200;

// Tests the stored type itself; asking whether the value converts to text would let numbers
// through.
bool isText(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QString;
}

} // namespace

// Works on the text as sent, without trimming: "1,05" gives "1" and "05", while "1,,05", "105" and
// "0 ,5" are refused. The caller's list changes only when all pieces pass.
bool parseOperationTypes(const QString &list, QStringList *codes)
{
    if (list.isEmpty())
        return false;
    const QStringList pieces = list.split(u',');
    if (pieces.size() > MaxOperationTypes)
        return false;
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece.size() > 2)
            return false;
        for (QChar c : piece) {
            if (c.isSpace() || c.category() == QChar::Other_Control)
                return false;
        }
    }
    *codes = pieces;
    return true;
}

// Count and types come first, so the at() calls and conversions below work on arguments known to
// be there and of the expected type.
bool parseGetNotasArguments(const QVariantList &arguments, InvoiceFilter *filter, Refusal *refusal)
{
    using protocol::codes::BadArguments;
    using protocol::codes::BadRequest;
    if (arguments.size() != 8) {
        *refusal = {BadArguments, QStringLiteral("getNotas recebe 8 argumentos, não %1.").arg(arguments.size())};
        return false;
    }
    static const int textArgs[] = {0, 1, 2, 7};
    for (int i : textArgs) {
        if (!isText(arguments.at(i))) {
            *refusal = {BadArguments, QStringLiteral("getNotas: o argumento %1 deve ser um texto.").arg(i + 1)};
            return false;
        }
    }
    // Argument 3 + i lands in days[i]: 0 and 1 are the entry period, 2 and 3 the issue period.
    double days[4];
    for (int i = 0; i < 4; ++i) {
        if (!oleDaysOf(arguments.at(3 + i), &days[i])) {
            *refusal = {BadArguments, QStringLiteral("getNotas: o argumento %1 deve ser uma data.").arg(4 + i)};
            return false;
        }
    }

    // Collected in a local filter that is copied out at the end, so no refusal leaves a
    // half-filled *filter behind.
    InvoiceFilter f;
    f.sendingBranch = arguments.at(0).toString();
    f.receivingBranch = arguments.at(1).toString();
    for (const QString *branch : {&f.sendingBranch, &f.receivingBranch}) {
        if (branch->isEmpty() || branch->size() > 4) {
            *refusal = {BadRequest, QStringLiteral("Código de filial inválido: \"%1\".").arg(*branch)};
            return false;
        }
    }
    const QString types = arguments.at(2).toString();
    // "T" is tested before the list is parsed, because it would otherwise pass as a one-letter
    // code.
    f.allOperationTypes = types == QLatin1String("T");
    if (!f.allOperationTypes && !parseOperationTypes(types, &f.operationTypes)) {
        *refusal = {BadRequest, QStringLiteral("Lista de tipos de operação inválida: \"%1\". Informe \"T\" ou códigos "
                                               "separados por vírgula, sem espaços (ex.: 01,05).")
                                    .arg(types.left(100))};
        return false;
    }
    const std::optional<QDate> entryFrom = dateFromOle(days[0]);
    const std::optional<QDate> entryTo = dateFromOle(days[1]);
    if (!entryFrom || !entryTo) {
        *refusal = {BadRequest, QStringLiteral("O período de entrada deve ter data inicial e final válidas.")};
        return false;
    }
    f.entryFrom = *entryFrom;
    f.entryTo = *entryTo;

    const QString issueSwitch = arguments.at(7).toString();
    if (issueSwitch != QLatin1String("T") && !issueSwitch.isEmpty()) {
        *refusal = {BadRequest, QStringLiteral("Indicador de data de emissão inválido: \"%1\" (use \"T\" ou vazio).")
                                    .arg(issueSwitch.left(20))};
        return false;
    }
    // Empty means filter by issue date and "T" means do not; anything else was refused above.
    f.filterIssueDates = issueSwitch.isEmpty();
    if (f.filterIssueDates) {
        const std::optional<QDate> issueFrom = dateFromOle(days[2]);
        const std::optional<QDate> issueTo = dateFromOle(days[3]);
        if (!issueFrom || !issueTo) {
            *refusal = {BadRequest, QStringLiteral("O período de emissão deve ter data inicial e final válidas.")};
            return false;
        }
        f.issueFrom = *issueFrom;
        f.issueTo = *issueTo;
    }
    *filter = f;
    return true;
}

bool runGetNotas(DbConnection &connection, const InvoiceFilter &filter, const protocol::CallContext &context,
                 QByteArray *invoices, QByteArray *items, Refusal *refusal)
{
    // Both lists from one snapshot, so a receipt committed in between cannot
    // leave items without their invoice or the other way round. The rows are
    // read through the database's own client library on the same
    // connection, inside this transaction.
    ReadSnapshot snapshot(connection);
    QSqlError snapshotError;
    if (!snapshot.begin(&snapshotError)) {
        qCWarning(lcServer).noquote() << "getNotas: cannot start reading:" << describe(snapshotError);
        *refusal = readFailure();
        return false;
    }
    // streamGetNotas() writes into these local packets, so one filled before a later failure does
    // not reach the caller. On failure it is expected to have set *refusal, which is passed on
    // unchanged.
    QByteArray invoicePacket;
    QByteArray itemPacket;
    const bool ok = streamGetNotas(connection, filter, context, &invoicePacket, &itemPacket, refusal);
    if (!ok)
        return false;
    *invoices = invoicePacket;
    *items = itemPacket;
    return true;
}

} // namespace server
