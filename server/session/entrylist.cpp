/*
 * Serves two reads of recorded entries: a list of one branch's entries over a period, and the full
 * notes of chosen entries. A client can take entry numbers from the first and send them to the
 * second, in the same double form. Both check the arguments before reading and build their packets
 * from named layouts. They differ in when rights are checked: the list knows its branch from the
 * arguments, while the notes must be read first to learn each entry's receiving branch. The
 * helpers at the top keep amounts, flags and database failures alike in both.
 */
#include "server/entrynote.h"
#include "server/log.h"
#include "server/oledate.h"
#include "server/packetio.h"
#include "server/receiptsession.h"
#include "storage/entryread.h"

#include "protocol/errors.h"
#include "protocol/value.h"
#include "records/decimal.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/oledate.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <limits>

namespace server {

using protocol::Reply;
namespace codes = protocol::codes;

namespace {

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

// The cause goes to the server's log only; the client gets a fixed text, the same for every failed
// read.
Reply databaseFailure(const char *method, const QString &why)
{
    qCWarning(lcServer).noquote() << method << ":" << why;
    return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
}

// An entry number as a client sends it: a whole positive number, as an
// integer or a double holding one.
bool entryNumberOf(const QVariant &value, qint64 *number)
{
    // The number may be written even when the result is false, so callers must look at the result
    // first.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        *number = value.toLongLong();
        // An unsigned value beyond the signed range is refused, not wrapped to another number. The
        // sign is tested first because a negative value read as unsigned would look huge.
        return *number > 0 && value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    case QMetaType::Double: {
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // too. 12.0 gives 12, while 12.5, 0 and -3 are refused.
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

// The result says whether the lookup worked, not whether the operator has the right: that is in
// right. The refusal is filled only when the result is false, ready to be returned as it is.
bool ReceiptSession::hasReversalRight(const QString &operatorName, bool *right, Reply *refusal)
{
    QString error;
    if (m_operators.hasReversalRight(operatorName, right, &error))
        return true;
    *refusal = databaseFailure("reversal right", error);
    return false;
}

// Arguments: receiving branch, from and to (OLE date-times holding UTC
// instants: the entries at `from` or later and before `to`, so a client
// sends the start of the clerk's first local day and the start of the day
// after the last one), invoice number ("" or null: any). The operator needs
// a right on the branch.
Reply ReceiptSession::listaEntradas(const protocol::CallContext &context, const QVariantList &arguments)
{
    const QString shape = QStringLiteral("ListaEntradas recebe 4 argumentos: filial de destino, data e hora inicial, "
                                         "data e hora final (UTC) e número da nota (texto vazio ou nulo: todas).");
    if (arguments.size() != 4 || arguments.at(0).typeId() != QMetaType::QString
        || !(arguments.at(3).isNull() || arguments.at(3).typeId() == QMetaType::QString))
        return Reply::failure(codes::BadArguments, shape);
    const QString receiving = arguments.at(0).toString();
    const QString invoiceNumber = arguments.at(3).isNull() ? QString() : arguments.at(3).toString();
    double fromDays = 0, toDays = 0;
    if (!oleDaysOf(arguments.at(1), &fromDays) || !oleDaysOf(arguments.at(2), &toDays))
        return Reply::failure(codes::BadArguments, shape);
    // A zero gives an invalid date-time on purpose, so an unset date falls into the same refusal
    // as one that cannot be converted.
    const QDateTime from = fromDays == 0 ? QDateTime() : records::fromOleDate(fromDays);
    const QDateTime to = toDays == 0 ? QDateTime() : records::fromOleDate(toDays);
    // The end is exclusive, so equal instants would cover nothing and are refused. One whole day
    // is, for example, 45000 to 45001.
    if (!from.isValid() || !to.isValid() || to <= from)
        return Reply::failure(codes::BadRequest, QStringLiteral("ListaEntradas: período inválido."));
    if (receiving.isEmpty() || receiving.size() > 4)
        return Reply::failure(codes::BadRequest, QStringLiteral("ListaEntradas: filial inválida."));
    // The length is measured before the text is trimmed for the query, so surrounding spaces count
    // towards the 20.
    if (invoiceNumber.size() > 20)
        return Reply::failure(codes::BadRequest, QStringLiteral("ListaEntradas: número de nota inválido."));
    Reply refusal;
    if (!checkRight(context.operatorName(), receiving, &refusal))
        return refusal;
    // This right does not limit the list. It is read only to be sent back as the second value, S
    // or N, beside the packet; estornaEntrada checks it again for itself.
    bool reverses = false;
    if (!hasReversalRight(context.operatorName(), &reverses, &refusal))
        return refusal;

    QList<EntrySummary> entries;
    QSqlError error;
    // MaxListedEntries is also the most that notaRecebimento takes in one call.
    if (!listEntries(*m_connection, receiving, from, to, invoiceNumber.trimmed(), MaxListedEntries, &entries, &error))
        return databaseFailure("ListaEntradas", describe(error));
    using namespace records::fields;
    PacketWriter packet(records::layouts::cdsEntradas());
    packet.reserve(entries.size());
    for (const EntrySummary &e : std::as_const(entries)) {
        QVariantList &row = packet.newRow();
        // Sent as a double, a form that entryNumberOf accepts when the client sends the number
        // back to ask for the note.
        row[packet.column(NRENTRADA)] = double(e.number);
        row[packet.column(CDFILIAL)] = e.branch;
        row[packet.column(NMFILIAL)] = e.branchName;
        row[packet.column(NRLANCTONF)] = e.invoiceEntry;
        row[packet.column(NRNOTAFISC)] = e.invoiceNumber;
        row[packet.column(CDSERIE)] = e.series;
        row[packet.column(DTHRENTRADA)] = records::toOleDate(e.at);
        row[packet.column(CDOPERADOR)] = e.operatorName;
        row[packet.column(VRNOTAFISC)] = money(e.value);
        row[packet.column(QTITENS)] = double(e.items);
        row[packet.column(QTDIVERGS)] = double(e.lines);
        row[packet.column(IDESTORNADA)] = yesNo(e.reversed);
    }
    return Reply::success(QVariantList{packet.encode(), yesNo(reverses)});
}

// Argument: the entry numbers, each once, as a packet of NRENTRADA
// (cdsNotaPedido) or, for a few, a plain array. Every one must exist and be
// of a receiving branch the operator has a right on; otherwise the whole
// call is refused (bad-request naming the unknown number, denied naming the
// branch). Answers three packets: the entries in the order asked, their
// items by entry and sequence, the items' lines by entry, sequence and
// reason.
Reply ReceiptSession::notaRecebimento(const protocol::CallContext &context, const QVariantList &arguments)
{
    const QString shape = QStringLiteral("NotaRecebimento recebe 1 argumento: os números das entradas "
                                         "(um pacote de NRENTRADA ou uma lista).");
    if (arguments.size() != 1)
        return Reply::failure(codes::BadArguments, shape);
    // Both forms of the argument are brought to one list of values, so the count, the number check
    // and the duplicate check below are written once for both.
    QVariantList asked;
    if (arguments.at(0).typeId() == QMetaType::QByteArray) {
        PacketReader request(records::layouts::cdsNotaPedido());
        QString why;
        if (!request.load(arguments.at(0).toByteArray(), &why))
            return Reply::failure(codes::BadArguments, QStringLiteral("NotaRecebimento: pacote inválido (%1).").arg(why));
        // The size is checked before the rows are copied, so an oversized packet is refused early.
        // An empty packet passes here and is caught by the common check below.
        if (request.rowCount() > MaxListedEntries)
            return Reply::failure(codes::BadRequest,
                                  QStringLiteral("NotaRecebimento: de 1 a %1 entradas por chamada.").arg(MaxListedEntries));
        asked.reserve(request.rowCount());
        for (qsizetype i = 0; i < request.rowCount(); ++i) {
            double number = 0;
            if (!request.number(i, records::fields::NRENTRADA, &number, &why))
                return Reply::failure(codes::BadArguments, QStringLiteral("NotaRecebimento: %1.").arg(why));
            // Packet values come out as doubles, so they pass through the double case of
            // entryNumberOf, where fractions and numbers out of range are refused.
            asked.append(number);
        }
    } else if (arguments.at(0).typeId() == QMetaType::QVariantList) {
        asked = arguments.at(0).toList();
    } else {
        return Reply::failure(codes::BadArguments, shape);
    }
    if (asked.isEmpty() || asked.size() > MaxListedEntries)
        return Reply::failure(codes::BadRequest,
                              QStringLiteral("NotaRecebimento: de 1 a %1 entradas por chamada.").arg(MaxListedEntries));
    QList<qint64> numbers;
    numbers.reserve(asked.size());
    // Duplicates are compared after conversion, so 5 and 5.0 in a plain list count as the same
    // entry.
    QSet<qint64> seen;
    for (const QVariant &value : std::as_const(asked)) {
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
    // One call reads the notes for all numbers into a hash, which keeps no order. The loops below
    // therefore walk the numbers as asked and look each note up.
    if (!readEntryNotes(*m_connection, numbers, &notes, &error))
        return databaseFailure("NotaRecebimento", describe(error));
    // Remembers the branches already granted, so fifty entries of one branch cost one check. Only
    // granted branches get in, because the first refusal ends the call.
    QHash<QString, bool> rights;
    // Entries are judged in the order asked, so the first one unknown or denied decides the
    // answer. The whole loop must finish before a packet is built, which keeps an entry the
    // operator may not see out of the reply.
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

    using namespace records::fields;
    // The three packets are flat and tied by keys: items carry the entry number, and lines carry
    // the entry number and the item's sequence. A client needs these to put the note together
    // again.
    PacketWriter entries(records::layouts::cdsNotaEntradas());
    PacketWriter items(records::layouts::cdsNotaItens());
    PacketWriter lines(records::layouts::cdsNotaDivergencias());
    entries.reserve(numbers.size());
    for (const qint64 number : std::as_const(numbers)) {
        // The lookup would add an empty note for a missing number, but the loop above has already
        // returned if one was missing.
        const EntryNote &n = notes[number];
        QVariantList &e = entries.newRow();
        e[entries.column(NRENTRADA)] = double(n.number);
        e[entries.column(CDFILIAL)] = n.branch;
        e[entries.column(NMFILIAL)] = n.branchName;
        e[entries.column(CDFILIRECE)] = n.receiving;
        e[entries.column(NMFILIRECE)] = n.receivingName;
        e[entries.column(CDFILIPROC)] = n.processing;
        e[entries.column(NMFILIPROC)] = n.processingName;
        e[entries.column(CDOPERADOR)] = n.operatorName;
        e[entries.column(DTHRENTRADA)] = records::toOleDate(n.at);
        e[entries.column(NRLANCTONF)] = n.invoiceEntry;
        e[entries.column(NRNOTAFISC)] = n.invoiceNumber;
        e[entries.column(CDSERIE)] = n.series;
        e[entries.column(VRNOTAFISC)] = money(n.value);
        e[entries.column(IDESTORNADA)] = yesNo(n.reversed);
        for (const EntryNoteItem &item : n.items) {
            QVariantList &i = items.newRow();
            i[items.column(NRENTRADA)] = double(n.number);
            i[items.column(NRSEQITPROD)] = item.sequence;
            i[items.column(CDPRODUTO)] = item.product;
            i[items.column(NMPRODUTO)] = item.productName;
            i[items.column(QTITEMPROD)] = quantity(item.sent);
            // The received quantity is worked out from the item together with its whole note, not
            // copied from a field as the sent quantity is.
            i[items.column(QTRECEBIDA)] = quantity(receivedIntoPlace(n, item));
            i[items.column(VRUNITITEM)] = money(item.unitPrice);
            i[items.column(VRTOTAITEM)] = money(item.total);
            // An item without differences adds no row here, so the lines packet may be empty while
            // the other two are not.
            for (const EntryNoteLine &line : item.lines) {
                QVariantList &l = lines.newRow();
                l[lines.column(NRENTRADA)] = double(n.number);
                l[lines.column(NRSEQITPROD)] = item.sequence;
                l[lines.column(IDMOTIVO)] = line.reason;
                l[lines.column(QTDIVERG)] = quantity(line.quantity);
                l[lines.column(VRDIVERG)] = money(line.value);
                l[lines.column(DSOBSERV)] = line.note;
                l[lines.column(NRDIVERG)] = double(line.number);
            }
        }
    }
    // The client tells the packets apart by position alone, so this order is part of the protocol.
    return Reply::success(QVariantList{entries.encode(), items.encode(), lines.encode()});
}

} // namespace server
