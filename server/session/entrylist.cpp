#include "server/entrynote.h"
#include "server/log.h"
#include "server/oledate.h"
#include "server/receiptsession.h"
#include "storage/entryread.h"

#include "protocol/errors.h"
#include "protocol/value.h"
#include "records/decimal.h"
#include "records/oledate.h"

#include <QHash>
#include <QSet>

namespace server {

using protocol::Reply;
namespace codes = protocol::codes;

namespace {

QVariant wireTime(const QDateTime &utc)
{
    return QVariant::fromValue(protocol::OleDate{records::toOleDate(utc)});
}

QVariant money(qint64 cents)
{
    return records::doubleFromUnits(cents, records::MoneyScale);
}

QVariant quantity(qint64 thousandths)
{
    return records::doubleFromUnits(thousandths, records::QuantityScale);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("S") : QStringLiteral("N");
}

Reply databaseFailure(const char *method, const QString &why)
{
    qCWarning(lcServer).noquote() << method << ":" << why;
    return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
}

// An entry number as a client sends it: a whole positive number, as an
// integer or a double holding one.
bool entryNumberOf(const QVariant &value, qint64 *number)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        *number = value.toLongLong();
        return *number > 0 && value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    case QMetaType::Double: {
        const double d = value.toDouble();
        // Doubles hold every integer exactly up to 2^53.
        if (!(d >= 1 && d <= 9007199254740992.0) || d != std::floor(d))
            return false;
        *number = qint64(d);
        return true;
    }
    default: return false;
    }
}

} // namespace

bool ReceiptSession::hasReversalRight(const QString &operatorName, bool *right, Reply *refusal)
{
    QString error;
    if (m_operators.hasReversalRight(operatorName, right, &error))
        return true;
    *refusal = databaseFailure("reversal right", error);
    return false;
}

// Arguments: receiving branch, first and last day (UTC, as the entries'
// times are stored), invoice number ("" or null: any). The operator needs a
// right on the branch.
Reply ReceiptSession::listaEntradas(const protocol::CallContext &context, const QVariantList &arguments)
{
    const QString shape = QStringLiteral("ListaEntradas recebe 4 argumentos: filial de destino, data inicial, data final "
                                         "e número da nota (texto vazio ou nulo: todas).");
    if (arguments.size() != 4 || arguments.at(0).typeId() != QMetaType::QString
        || !(arguments.at(3).isNull() || arguments.at(3).typeId() == QMetaType::QString))
        return Reply::failure(codes::BadArguments, shape);
    const QString receiving = arguments.at(0).toString();
    const QString invoiceNumber = arguments.at(3).isNull() ? QString() : arguments.at(3).toString();
    double fromDays = 0, toDays = 0;
    if (!oleDaysOf(arguments.at(1), &fromDays) || !oleDaysOf(arguments.at(2), &toDays))
        return Reply::failure(codes::BadArguments, shape);
    const std::optional<QDate> from = dateFromOle(fromDays), to = dateFromOle(toDays);
    if (!from || !to || fromDays == 0 || toDays == 0 || *to < *from)
        return Reply::failure(codes::BadRequest, QStringLiteral("ListaEntradas: período inválido."));
    if (receiving.isEmpty() || receiving.size() > 4)
        return Reply::failure(codes::BadRequest, QStringLiteral("ListaEntradas: filial inválida."));
    if (invoiceNumber.size() > 20)
        return Reply::failure(codes::BadRequest, QStringLiteral("ListaEntradas: número de nota inválido."));
    Reply refusal;
    if (!checkRight(context.operatorName(), receiving, &refusal))
        return refusal;
    bool reverses = false;
    if (!hasReversalRight(context.operatorName(), &reverses, &refusal))
        return refusal;

    QList<EntrySummary> entries;
    QSqlError error;
    if (!listEntries(*m_connection, receiving, *from, *to, invoiceNumber.trimmed(), MaxListedEntries, &entries, &error))
        return databaseFailure("ListaEntradas", describe(error));
    QVariantList rows;
    rows.reserve(entries.size());
    for (const EntrySummary &e : std::as_const(entries)) {
        rows.append(QVariant(QVariantList{e.number, e.branch, e.branchName, e.invoiceEntry, e.invoiceNumber, e.series,
                                          wireTime(e.at), e.operatorName, money(e.value), e.items, e.lines, yesNo(e.reversed)}));
    }
    return Reply::success(QVariantList{QVariant(rows), yesNo(reverses)});
}

// Argument: the entry numbers, each once. Every one must exist and be of a
// receiving branch the operator has a right on; otherwise the whole call is
// refused (bad-request naming the unknown number, denied naming the branch).
Reply ReceiptSession::notaRecebimento(const protocol::CallContext &context, const QVariantList &arguments)
{
    const QString shape = QStringLiteral("NotaRecebimento recebe 1 argumento: a lista dos números das entradas.");
    if (arguments.size() != 1 || arguments.at(0).typeId() != QMetaType::QVariantList)
        return Reply::failure(codes::BadArguments, shape);
    const QVariantList asked = arguments.at(0).toList();
    if (asked.isEmpty() || asked.size() > MaxListedEntries)
        return Reply::failure(codes::BadRequest,
                              QStringLiteral("NotaRecebimento: de 1 a %1 entradas por chamada.").arg(MaxListedEntries));
    QList<qint64> numbers;
    numbers.reserve(asked.size());
    QSet<qint64> seen;
    for (const QVariant &value : asked) {
        qint64 number = 0;
        if (!entryNumberOf(value, &number))
            return Reply::failure(codes::BadArguments, shape);
        if (seen.contains(number))
            return Reply::failure(codes::BadRequest,
                                  QStringLiteral("NotaRecebimento: a entrada %1 foi pedida mais de uma vez.").arg(number));
        seen.insert(number);
        numbers.append(number);
    }

    QHash<qint64, EntryNote> notes;
    QSqlError error;
    if (!readEntryNotes(*m_connection, numbers, &notes, &error))
        return databaseFailure("NotaRecebimento", describe(error));
    QHash<QString, bool> rights;
    for (const qint64 number : std::as_const(numbers)) {
        const auto note = notes.constFind(number);
        if (note == notes.constEnd())
            return Reply::failure(codes::BadRequest, QStringLiteral("A entrada %1 não existe.").arg(number));
        if (rights.contains(note->receiving))
            continue;
        Reply refusal;
        if (!checkRight(context.operatorName(), note->receiving, &refusal))
            return refusal;
        rights.insert(note->receiving, true);
    }

    QVariantList answer;
    answer.reserve(numbers.size());
    for (const qint64 number : std::as_const(numbers)) {
        const EntryNote &n = notes[number];
        QVariantList items;
        items.reserve(n.items.size());
        for (const EntryNoteItem &item : n.items) {
            QVariantList lines;
            for (const EntryNoteLine &line : item.lines)
                lines.append(
                    QVariant(QVariantList{line.reason, quantity(line.quantity), money(line.value), line.note, line.number}));
            items.append(QVariant(QVariantList{item.sequence, item.product, item.productName, quantity(item.sent),
                                               quantity(receivedIntoPlace(n, item)), money(item.unitPrice), money(item.total),
                                               QVariant(lines)}));
        }
        answer.append(QVariant(QVariantList{n.number, n.branch, n.branchName, n.receiving, n.receivingName, n.processing,
                                            n.processingName, n.operatorName, wireTime(n.at), n.invoiceEntry, n.invoiceNumber,
                                            n.series, money(n.value), yesNo(n.reversed), QVariant(items)}));
    }
    return Reply::success(answer);
}

} // namespace server
