/*
 * Receives the invoices of one client request into stock and builds the packets that answer it.
 * The request is first read and checked as a whole, and one bad key, item, right or counted line
 * refuses all of it. The invoices are then taken in the order sent, in batches of one transaction
 * each, and every outcome becomes rows in a result packet. A batch that fails is tried again
 * invoice by invoice, so work already committed is kept and reported. The steps share a
 * per-request object, whose invoice list gives each invoice the place by which storage and
 * decisions refer to it.
 */
#include "server/receiptgenerator.h"
#include "server/decimal.h"
#include "server/discrepancy.h"
#include "server/log.h"
#include "server/packetio.h"
#include "storage/discrepancyset.h"
#include "storage/receiptset.h"

#include "protocol/logtext.h"
#include "records/decimal.h"
#include "records/fieldnames.h"
#include "records/layouts.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace server {
namespace {

// Tries per invoice in the one-by-one pass, the first included: waits of 20, 40 and 60 ms separate
// them, and a conflict on the fourth ends the request.
constexpr int MaxAttempts = 4;

// Both parts are compared as text, exactly as the client sent them, so "1" and "01" are different
// keys.
struct InvoiceKey
{
    QString branch;
    QString entry;
    friend bool operator==(const InvoiceKey &a, const InvoiceKey &b)
    {
        return a.branch == b.branch && a.entry == b.entry;
    }
    QString display() const { return branch + QLatin1Char('/') + entry; }
};

// Must cover the same fields as the equality above, or equal keys could land in different buckets
// and duplicates would go unnoticed.
size_t qHash(const InvoiceKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.branch, key.entry);
}

// What a batch of invoices did: the decisions of those committed, in order,
// and the failure that ended it early (at `failedAt`), if any.
struct BatchResult
{
    // Entry k belongs to the invoice at first + k. The list can be shorter than the batch without
    // a failure, when a stop or the deadline cut the one-by-one pass.
    QList<InvoiceDecision> outcomes;
    std::optional<QSqlError> failure;
    qsizetype failedAt = -1;
};

// Invoices received in one transaction: one commit for many invoices, each
// invoice still all or nothing. A receipt dirties pages all over the stock
// table, and SQLite writes every dirty page to its log at each commit. The
// first batch is small, so that its commit comes soon; the others take up to
// the most that a stop or the deadline waits for.
constexpr qsizetype FirstBatch = 100;
constexpr qsizetype LargestBatch = 1000;

} // namespace

// One request: the checked keys, the prepared statements and the result
// packets being built.
class ReceiptGenerator::Run
{
public:
    // Keeps references to the connection and the operator store, so both must outlive the object.
    // The three result packets start empty with their layouts, which lets a refused request still
    // answer with well-formed packets.
    Run(DbConnection &connection, OperatorStore &operatorStore, QDate day, const QString &branch,
        const QString &requester)
        : c(connection), operators(operatorStore), today(day), processingBranch(branch),
          operatorName(requester), generated(records::layouts::cdsNotasOk()),
          withoutProfile(records::layouts::cdsSemVige()), refused(records::layouts::cdsIrrEsto())
    {
    }

    bool readRequest(const QByteArray &invoicePacket, const QByteArray &itemPacket, QString *why);
    bool matchTables(const protocol::CallContext &context, QString *why);
    bool readLines(const QByteArray &packet, QString *why);
    bool checkLines(QString *why);
    bool readRecorded(QByteArray *packet);
    BatchResult generateBatch(qsizetype first, qsizetype size, const protocol::CallContext &context);
    void record(const InvoiceKey &key, const InvoiceDecision &outcome);

    DbConnection &c;
    OperatorStore &operators;
    QDate today;
    QString processingBranch;
    QString operatorName;
    // A position in this list is the "place" used throughout. The list must not change once
    // matchTables has handed the keys to the storage, or places would point at other invoices.
    QList<InvoiceKey> invoices;                   // in the order sent, each once
    // An invoice that came without item rows has no entry here, and its items are then not
    // compared with the stored ones.
    QHash<InvoiceKey, QSet<QString>> sentItems;
    // Places of the invoices the check found received: nothing marks an
    // invoice pending again, so a batch of only those is answered from that
    // read, with no transaction and no lock.
    QSet<int> receivedAtCheck;
    PacketWriter generated;
    PacketWriter withoutProfile;
    PacketWriter refused;
    // Set by any outcome that is neither generated nor already received; it alone chooses between
    // the final texts ERRO and OK.
    bool anyRefused = false;
    // A counted receipt: its lines, and those of each invoice.
    bool counted = false;
    // Filled once by readLines and not altered afterwards, because linesOf refers to these lines
    // by index.
    QList<DiscrepancyLine> lines;
    QHash<InvoiceKey, QList<qsizetype>> linesOf;

private:
    void applyLines(QList<ReceiptInvoice> *batch) const;
    bool writeRegister(const QList<ReceiptInvoice> &batch, const BatchDecision &decision,
                       const std::vector<qint64> &entryNumbers, QSqlError *error);

    std::optional<QList<InvoiceDecision>> receiveBatch(qsizetype first, qsizetype size, QSqlError *error);

    // Loaded with the request's keys by matchTables and reused by each batch, which names its
    // invoices by place only.
    ReceiptSet set{c};
};

// Tries a quick pass over the key columns and falls back to full decoding, applying the same rules
// in both: keys must be filled, repeated invoices collapse into the first, and an item must belong
// to an invoice sent. The quick pass stores nothing until both packets have been read, so the
// fallback starts from empty lists.
bool ReceiptGenerator::Run::readRequest(const QByteArray &invoicePacket, const QByteArray &itemPacket, QString *why)
{
    PacketReader invoiceRows(records::layouts::cdsNotasAux());
    PacketReader itemRows(records::layouts::cdsItensAux());
    // Only the keys are read, straight from the bytes; a packet that reading
    // does not take whole is decoded below, which says why.
    QStringList invoiceKeys, itemKeys;
    if (invoiceRows.readTexts(invoicePacket, {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}, &invoiceKeys)
        && itemRows.readTexts(itemPacket,
                              {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD")},
                              &itemKeys)) {
        QSet<InvoiceKey> seen;
        // The texts come as one flat list, two per row here and three per row for the items: row 4
        // of the invoices is at 8 and 9, row 4 of the items at 12, 13 and 14. The row number in
        // the message counts from 1.
        for (qsizetype r = 0; r < invoiceKeys.size() / 2; ++r) {
            const InvoiceKey key{invoiceKeys.at(2 * r), invoiceKeys.at(2 * r + 1)};
            if (key.branch.isEmpty() || key.entry.isEmpty()) {
                *why = QStringLiteral("a nota da linha %1 não tem chave").arg(r + 1);
                return false;
            }
            if (!seen.contains(key)) {
                seen.insert(key);
                invoices.append(key);
            }
        }
        for (qsizetype r = 0; r < itemKeys.size() / 3; ++r) {
            const InvoiceKey key{itemKeys.at(3 * r), itemKeys.at(3 * r + 1)};
            const QString &sequence = itemKeys.at(3 * r + 2);
            if (!seen.contains(key)) {
                *why = QStringLiteral("o item %1 da nota %2 não pertence a nenhuma nota enviada").arg(sequence, key.display());
                return false;
            }
            sentItems[key].insert(sequence);
        }
        return true;
    }
    // Reached when either packet could not be read the quick way. If both load after all, the
    // request goes on normally from the decoded rows.
    QString detail;
    if (!invoiceRows.load(invoicePacket, &detail)) {
        *why = QStringLiteral("o pacote de notas não confere com o leiaute cdsNotasAux (%1)").arg(detail);
        return false;
    }
    if (!itemRows.load(itemPacket, &detail)) {
        *why = QStringLiteral("o pacote de itens não confere com o leiaute cdsItensAux (%1)").arg(detail);
        return false;
    }
    QSet<InvoiceKey> seen;
    for (qsizetype r = 0; r < invoiceRows.rowCount(); ++r) {
        InvoiceKey key;
        if (!invoiceRows.text(r, QStringLiteral("CDFILIAL"), &key.branch, &detail)
            || !invoiceRows.text(r, QStringLiteral("NRLANCTONF"), &key.entry, &detail)) {
            *why = QStringLiteral("pacote de notas inválido (%1)").arg(detail);
            return false;
        }
        if (key.branch.isEmpty() || key.entry.isEmpty()) {
            *why = QStringLiteral("a nota da linha %1 não tem chave").arg(r + 1);
            return false;
        }
        if (!seen.contains(key)) {
            seen.insert(key);
            invoices.append(key);
        }
    }
    for (qsizetype r = 0; r < itemRows.rowCount(); ++r) {
        InvoiceKey key;
        QString sequence;
        if (!itemRows.text(r, QStringLiteral("CDFILIAL"), &key.branch, &detail)
            || !itemRows.text(r, QStringLiteral("NRLANCTONF"), &key.entry, &detail)
            || !itemRows.text(r, QStringLiteral("NRSEQITPROD"), &sequence, &detail)) {
            *why = QStringLiteral("pacote de itens inválido (%1)").arg(detail);
            return false;
        }
        if (!seen.contains(key)) {
            *why = QStringLiteral("o item %1 da nota %2 não pertence a nenhuma nota enviada").arg(sequence, key.display());
            return false;
        }
        sentItems[key].insert(sequence);
    }
    return true;
}

// Checks the request against the database before anything is received: each invoice must exist,
// the operator must have the right to its receiving branch, and each item sent must be known. It
// also fills receivedAtCheck, which generateBatch relies on, so it has to run after readRequest
// and before the first batch.
bool ReceiptGenerator::Run::matchTables(const protocol::CallContext &context, QString *why)
{
    QSqlError error;
    // The cause goes to the log only; the client gets a general message.
    auto dbFail = [&](const QSqlError &e) {
        qCWarning(lcServer).noquote() << "GeraEntrada: cannot check the request:" << describe(e);
        *why = QStringLiteral("falha ao consultar o banco de dados do servidor");
        return false;
    };
    // Small requests are read whole before any look at the clock.
    auto stopped = [&] {
        if (invoices.size() < 256 || (!context.expired() && !context.stopRequested()))
            return false;
        *why = context.stopRequested() ? QStringLiteral("o servidor está sendo desligado")
                                       : QStringLiteral("o tempo limite do servidor se esgotou ao conferir as notas");
        return true;
    };
    QList<std::pair<QString, QString>> keys;
    keys.reserve(invoices.size());
    for (const InvoiceKey &key : std::as_const(invoices))
        keys.append({key.branch, key.entry});
    if (!set.load(keys, &error))
        return dbFail(error);
    // One snapshot covers both reads, so receiving branches and item sequences describe the same
    // state of the database. The sequences are not read when the client sent no items.
    ReadSnapshot snapshot(c);
    QHash<int, QString> receivingOf;
    QHash<int, QSet<QString>> sequencesOf;
    if (!snapshot.begin(&error) || !set.readReceiving(&receivingOf, &receivedAtCheck, &error)
        || (!sentItems.isEmpty() && !set.readSequences(&sequencesOf, &error)))
        return dbFail(error);
    if (stopped())
        return false;
    // Rights are looked up once per receiving branch, so a thousand invoices for two branches cost
    // two lookups.
    QHash<QString, bool> rights;
    for (int place = 0; place < invoices.size(); ++place) {
        const InvoiceKey &key = invoices.at(place);
        const auto found = receivingOf.constFind(place);
        // A place with no receiving branch is how an invoice unknown to the server shows up.
        if (found == receivingOf.cend()) {
            *why = QStringLiteral("a nota %1 não existe no servidor").arg(key.display());
            return false;
        }
        const QString &receiving = found.value();
        if (!rights.contains(receiving)) {
            bool right = false;
            QString detail;
            if (!operators.hasBranchRight(operatorName, receiving, &right, &detail)) {
                qCWarning(lcServer).noquote() << "GeraEntrada:" << detail;
                *why = QStringLiteral("falha ao consultar o banco de dados do servidor");
                return false;
            }
            rights.insert(receiving, right);
        }
        if (!rights.value(receiving)) {
            *why = QStringLiteral("o operador %1 não tem acesso à filial de destino %2 da nota %3")
                       .arg(operatorName, receiving, key.display());
            return false;
        }
        const auto sent = sentItems.constFind(key);
        if (sent == sentItems.cend())
            continue;
        const QSet<QString> known = sequencesOf.value(place);
        for (const QString &sequence : *sent) {
            if (!known.contains(sequence)) {
                *why = QStringLiteral("o item %1 da nota %2 não existe no servidor").arg(sequence, key.display());
                return false;
            }
        }
    }
    return true;
}

// Groups the lines by invoice through their index in the list, so applyLines and writeRegister go
// straight to an invoice's lines. Whether a line fits the request is left to checkLines.
bool ReceiptGenerator::Run::readLines(const QByteArray &packet, QString *why)
{
    if (!readDiscrepancyLines(packet, &lines, why))
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i)
        linesOf[InvoiceKey{lines.at(i).branch, lines.at(i).entry}].append(i);
    return true;
}

// Needs the results of readRequest and readLines. With no lines there is nothing to check and the
// database is not asked.
bool ReceiptGenerator::Run::checkLines(QString *why)
{
    if (lines.isEmpty())
        return true;
    // Every invoice gets an entry, with an empty set when no items were sent for it, so the check
    // can tell an invoice without items from one not in the request.
    QHash<std::pair<QString, QString>, QSet<QString>> sent;
    for (const InvoiceKey &key : std::as_const(invoices))
        sent.insert({key.branch, key.entry}, sentItems.value(key));
    QHash<QStringList, CountedItem> items;
    QSqlError error;
    if (!DiscrepancySet(c).readItems(lines, &items, &error)) {
        qCWarning(lcServer).noquote() << "GeraEntradaConferida: cannot check the lines:" << describe(error);
        *why = QStringLiteral("falha ao consultar o banco de dados do servidor");
        return false;
    }
    return checkDiscrepancyLines(lines, sent, items, why);
}

// Puts the counted differences on the items just read, which must happen before proposeBatch
// because legsOf splits the quantity by them. Several lines for one item are applied in the order
// sent. A line matching no item is passed over here, and writeRegister then fails if that invoice
// is generated.
void ReceiptGenerator::Run::applyLines(QList<ReceiptInvoice> *batch) const
{
    for (ReceiptInvoice &invoice : *batch) {
        const auto found = linesOf.constFind(InvoiceKey{invoice.branch, invoice.entry});
        if (found == linesOf.cend())
            continue;
        for (ReceiptItem &item : invoice.items) {
            for (const qsizetype i : *found) {
                if (lines.at(i).sequence == item.sequence)
                    applyDiscrepancy(lines.at(i), &item);
            }
        }
    }
}

// Turns the lines of the generated invoices into register rows; refused and already received
// invoices leave none. The batch, the decisions and the entry numbers are parallel by index, and
// the numbers come from the storage's write, so this must follow it in the same transaction.
bool ReceiptGenerator::Run::writeRegister(const QList<ReceiptInvoice> &batch, const BatchDecision &decision,
                                          const std::vector<qint64> &entryNumbers, QSqlError *error)
{
    QList<RecordedDiscrepancy> rows;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        if (decision.invoices.at(i).verdict != Verdict::Generated)
            continue;
        const ReceiptInvoice &invoice = batch.at(i);
        const auto found = linesOf.constFind(InvoiceKey{invoice.branch, invoice.entry});
        if (found == linesOf.cend())
            continue;
        for (const qsizetype l : *found) {
            const DiscrepancyLine &line = lines.at(l);
            const auto item = std::find_if(invoice.items.cbegin(), invoice.items.cend(),
                                           [&](const ReceiptItem &it) { return it.sequence == line.sequence; });
            // An item that is gone and a value that cannot be had end the same way. The item is
            // dereferenced only when found, which also makes its use for the product below valid.
            const std::optional<qint64> value =
                item == invoice.items.cend() ? std::nullopt : discrepancyValue(line.quantity, item->unitPrice);
            // The request was checked before this transaction began, so its items may have changed
            // since. Returning false keeps receiveBatch from committing, and stock and register
            // cannot part.
            if (!value) {
                *error = QSqlError(QStringLiteral("a counted item changed since the request was checked"), QString(),
                                   QSqlError::UnknownError);
                return false;
            }
            RecordedDiscrepancy row;
            row.entryNumber = entryNumbers.at(size_t(i));
            row.branch = invoice.branch;
            row.entry = invoice.entry;
            row.receiving = invoice.receiving;
            row.sequence = line.sequence;
            row.product = item->product;
            row.reason = line.reason;
            row.quantity = line.quantity;
            row.value = *value;
            row.note = line.note;
            rows.append(std::move(row));
        }
    }
    return DiscrepancySet(c).write(rows, operatorName, QDateTime::currentDateTimeUtc(), error);
}

// Builds the answer's register rows from what the database holds, not from the lines sent. On
// failure it still leaves an encoded packet without rows and returns false.
bool ReceiptGenerator::Run::readRecorded(QByteArray *packet)
{
    using namespace records::fields;
    PacketWriter recorded(records::layouts::cdsDivergOk());
    QList<RecordedDiscrepancy> rows;
    QSqlError error;
    if (!DiscrepancySet(c).readOfRequest(&rows, &error)) {
        qCWarning(lcServer).noquote() << "GeraEntradaConferida: cannot read the register:" << describe(error);
        *packet = recorded.encode();
        return false;
    }
    for (const RecordedDiscrepancy &r : std::as_const(rows)) {
        QVariantList &row = recorded.newRow();
        row[recorded.column(NRDIVERG)] = double(r.number);
        row[recorded.column(CDFILIAL)] = r.branch;
        row[recorded.column(NRLANCTONF)] = r.entry;
        row[recorded.column(NRSEQITPROD)] = r.sequence;
        row[recorded.column(CDPRODUTO)] = r.product;
        row[recorded.column(IDMOTIVO)] = r.reason;
        // Quantities and values are kept as scaled integers and become floating point only here,
        // for the packet.
        row[recorded.column(QTDIVERG)] = records::doubleFromUnits(r.quantity, records::QuantityScale);
        row[recorded.column(VRDIVERG)] = records::doubleFromUnits(r.value, records::MoneyScale);
        row[recorded.column(DSOBSERV)] = r.note;
    }
    *packet = recorded.encode();
    return true;
}

// Takes the invoices from first to first + size - 1 by the cheapest way that works: answered from
// the earlier check, as one transaction, or one by one. The caller must record the outcomes it
// gets even when a failure comes with them, since those invoices are committed.
BatchResult ReceiptGenerator::Run::generateBatch(qsizetype first, qsizetype size, const protocol::CallContext &context)
{
    BatchResult result;
    // One invoice not known as received is enough to send the whole batch through the transaction,
    // where the received ones are recognised again by the decision.
    bool allReceived = true;
    for (qsizetype place = first; place < first + size && allReceived; ++place)
        allReceived = receivedAtCheck.contains(int(place));
    if (allReceived) {
        InvoiceDecision outcome;
        outcome.verdict = Verdict::AlreadyReceived;
        result.outcomes.fill(outcome, size);
        return result;
    }
    QSqlError error;
    if (std::optional<QList<InvoiceDecision>> done = receiveBatch(first, size, &error)) {
        result.outcomes = std::move(*done);
        return result;
    }
    // Nothing of the batch stayed. Invoice by invoice, each in its own
    // transaction, finds the invoice that fails, keeps those before it, and
    // retries conflicts with other clerks' batches one invoice at a time.
    qCInfo(lcServer).noquote() << "GeraEntrada: batch from" << invoices.at(first).display()
                               << "taken invoice by invoice:" << describe(error);
    for (qsizetype i = first; i < first + size; ++i) {
        // The first invoice is tried whatever the clock says, so the pass always yields an outcome
        // or a failure. After a break the caller sees the same stop before its next batch and
        // reports it.
        if (i > first && (context.stopRequested() || context.expired()))
            break;
        for (int attemptNo = 1;; ++attemptNo) {
            if (std::optional<QList<InvoiceDecision>> done = receiveBatch(i, 1, &error)) {
                result.outcomes.append(done->first());
                break;
            }
            // Errors that a new try cannot cure end the request at once. Outcomes so far number i
            // - first, so failedAt is also the first invoice not handled.
            if (!set.isRetryable(error) || attemptNo == MaxAttempts) {
                result.failure = error;
                result.failedAt = i;
                return result;
            }
            qCInfo(lcServer).noquote() << "GeraEntrada:" << invoices.at(i).display() << "conflict, attempt" << attemptNo
                                       << describe(error);
            // The transaction of the failed try ended with receiveBatch, so none is open during
            // the wait.
            QThread::msleep(ulong(20 * attemptNo));
        }
    }
    return result;
}

// The batch read once under its locks, decided in memory, written at once.
// The storage tells what the positions of the proposed changes held (on
// PostgreSQL by making the changes, which locks the positions) and leaves
// the stock as the decision moves it. The batch is one transaction: a crash
// leaves each of its invoices whole or untouched.
std::optional<QList<InvoiceDecision>> ReceiptGenerator::Run::receiveBatch(qsizetype first, qsizetype size,
                                                                          QSqlError *error)
{
    const int from = int(first), to = int(first + size);
    // Local to this function: every early return below leaves without a commit, and the caller may
    // then take the same invoices again.
    Transaction tx(c);
    QList<ReceiptInvoice> batch;
    if (!tx.begin(error) || !set.readBatch(from, to, today, &batch, error))
        return std::nullopt;
    // Comes between reading and proposing, so that the stock changes already carry the counted
    // differences.
    if (!linesOf.isEmpty())
        applyLines(&batch);
    const BatchProposal proposal = proposeBatch(batch);
    std::vector<qint64> held;
    if (!set.holdStock(proposal.changes, &held, error))
        return std::nullopt;
    const BatchDecision decision = decideBatch(batch, proposal, held);
    // Called even when no invoice was accepted: where holding the stock already made the proposed
    // changes, those of the refused invoices have to be taken back.
    if (!set.applyStock(proposal.changes, held, decision, error))
        return std::nullopt;
    const bool anyGenerated = std::any_of(decision.invoices.cbegin(), decision.invoices.cend(),
                                          [](const InvoiceDecision &d) { return d.verdict == Verdict::Generated; });
    std::vector<qint64> entryNumbers;
    // With nothing generated, no receipt is written and entryNumbers stays empty, which is why the
    // register below is skipped under the same condition.
    if (anyGenerated
        && !set.write(from, batch, decision, processingBranch, operatorName, QDateTime::currentDateTimeUtc(),
                      &entryNumbers, error))
        return std::nullopt;
    if (anyGenerated && !linesOf.isEmpty() && !writeRegister(batch, decision, entryNumbers, error))
        return std::nullopt;
    if (!tx.commit(error))
        return std::nullopt;
    return decision.invoices;
}

// An already received invoice goes into the same packet as a new one, so a client that repeats a
// request after losing the answer sees it succeed. This touches only the packets in memory and is
// called after the invoice's outcome is settled.
void ReceiptGenerator::Run::record(const InvoiceKey &key, const InvoiceDecision &outcome)
{
    switch (outcome.verdict) {
    case Verdict::Generated:
    case Verdict::AlreadyReceived: {
        QVariantList &row = generated.newRow();
        row[generated.column(QStringLiteral("CDFILIAL"))] = key.branch;
        row[generated.column(QStringLiteral("NRLANCTONF"))] = key.entry;
        break;
    }
    case Verdict::SeriesNotRegistered:
    case Verdict::IrregularStock: {
        QVariantList &row = refused.newRow();
        row[refused.column(QStringLiteral("CDFILIAL"))] = key.branch;
        row[refused.column(QStringLiteral("NRLANCTONF"))] = key.entry;
        // The one error column carries either the fixed code for irregular stock or the series
        // that is not registered.
        row[refused.column(QStringLiteral("DSERRO"))] =
            outcome.verdict == Verdict::IrregularStock ? IrregularStockCode : outcome.series;
        anyRefused = true;
        break;
    }
    case Verdict::WithoutProfile:
        // One invoice can fill several rows here, one per item, so the row count logged at the end
        // is of items and not of invoices.
        for (const auto &[sequence, profile] : outcome.items) {
            QVariantList &row = withoutProfile.newRow();
            row[withoutProfile.column(QStringLiteral("CDFILIAL"))] = key.branch;
            row[withoutProfile.column(QStringLiteral("NRLANCTONF"))] = key.entry;
            row[withoutProfile.column(QStringLiteral("NRSEQITPROD"))] = sequence;
            row[withoutProfile.column(QStringLiteral("DSERRO"))] = profile;
        }
        anyRefused = true;
        break;
    }
}

ReceiptGenerator::ReceiptGenerator(DbConnection &connection, OperatorStore &operators, QDate today)
    : m_connection(connection), m_operators(operators), m_today(today)
{
}

ReceiptGenerator::~ReceiptGenerator() = default;

ReceiptAnswer ReceiptGenerator::run(const QByteArray &invoicePacket, const QByteArray &itemPacket,
                                    const QString &processingBranch, const QString &operatorName,
                                    const protocol::CallContext &context)
{
    return receive(invoicePacket, itemPacket, nullptr, processingBranch, operatorName, context);
}

// The packet goes on as a pointer, and the pointer being set marks the receipt as counted. An
// empty packet therefore still takes the counted path.
ReceiptAnswer ReceiptGenerator::runCounted(const QByteArray &invoicePacket, const QByteArray &itemPacket,
                                           const QByteArray &discrepancyPacket, const QString &processingBranch,
                                           const QString &operatorName, const protocol::CallContext &context)
{
    return receive(invoicePacket, itemPacket, &discrepancyPacket, processingBranch, operatorName, context);
}

// Common path of both kinds of receipt. Every return fills the packets first, so the client learns
// which invoices were handled even when the request stops half way.
ReceiptAnswer ReceiptGenerator::receive(const QByteArray &invoicePacket, const QByteArray &itemPacket,
                                        const QByteArray *discrepancyPacket, const QString &processingBranch,
                                        const QString &operatorName, const protocol::CallContext &context)
{
    Run run(m_connection, m_operators, m_today, processingBranch, operatorName);
    ReceiptAnswer answer;
    run.counted = discrepancyPacket != nullptr;
    bool accepted = false;
    // Encodes whatever has been recorded so far, so it must run after the last outcome is
    // recorded. The register is read back only for a request that passed its checks; otherwise, or
    // if that read fails, the packet is empty.
    auto packets = [&] {
        answer.generated = run.generated.encode();
        answer.withoutProfile = run.withoutProfile.encode();
        answer.refused = run.refused.encode();
        if (run.counted) {
            if (!accepted || !run.readRecorded(&answer.discrepancies))
                answer.discrepancies = emptyPacket(records::layouts::cdsDivergOk());
        }
    };

    QString why;
    // The order matters: the keys are read before they are matched, and the lines before they are
    // checked. The first step that fails sets the reason and the rest do not run.
    if (!run.readRequest(invoicePacket, itemPacket, &why)
        || (discrepancyPacket && !run.readLines(*discrepancyPacket, &why)) || !run.matchTables(context, &why)
        || !run.checkLines(&why)) {
        qCInfo(lcServer).noquote() << "GeraEntrada by" << operatorName << "refused:" << protocol::logText(why, 300);
        answer.text = QStringLiteral("Requisição recusada: %1. Nenhuma nota foi gerada.").arg(why);
        packets();
        return answer;
    }
    accepted = true;
    const qsizetype total = run.invoices.size();
    // Batches committed before the stop stay committed; the text tells how many invoices were
    // handled, and a repeated request reports those as already received.
    auto stopped = [&](qsizetype handled) {
        answer.text = QStringLiteral("%1: %2 de %3 notas tratadas; as demais não foram processadas.")
                          .arg(context.stopRequested() ? QStringLiteral("O servidor está sendo desligado")
                                                       : QStringLiteral("Tempo limite do servidor esgotado"))
                          .arg(handled)
                          .arg(total);
        qCInfo(lcServer).noquote() << "GeraEntrada by" << operatorName << "stopped after" << handled << "of" << total;
        packets();
        return answer;
    };
    qsizetype i = 0;
    while (i < total) {
        if (context.stopRequested() || context.expired())
            return stopped(i);
        // For 2500 invoices the batches are 100, 1000, 1000 and 400, the last cut to what is left.
        const qsizetype size = i == 0 ? FirstBatch : LargestBatch;
        const BatchResult batch = run.generateBatch(i, std::min(size, total - i), context);
        // The counter moves with each outcome and not by the batch size, since a batch may return
        // fewer. If a batch starting at 100 fails on its fourth invoice, three outcomes are
        // recorded and i stops at 103, equal to failedAt.
        for (const InvoiceDecision &outcome : batch.outcomes)
            run.record(run.invoices.at(i++), outcome);
        if (batch.failure) {
            const InvoiceKey &key = run.invoices.at(batch.failedAt);
            qCWarning(lcServer).noquote() << "GeraEntrada:" << key.display() << "failed:" << describe(*batch.failure);
            answer.text = QStringLiteral("Falha no banco de dados do servidor ao gerar a nota %1: %2 de %3 notas "
                                         "tratadas; as demais não foram processadas.")
                              .arg(key.display())
                              .arg(i)
                              .arg(total);
            packets();
            return answer;
        }
    }
    // ERRO means that at least one invoice was refused, while others of the same request may have
    // been received; the packets tell which.
    answer.text = run.anyRefused ? QStringLiteral("ERRO") : QStringLiteral("OK");
    qCInfo(lcServer).noquote() << "GeraEntrada by" << operatorName << "at" << processingBranch << ":" << total
                               << "invoices," << run.generated.rowCount() << "generated," << run.refused.rowCount()
                               << "refused," << run.withoutProfile.rowCount() << "items without profile";
    packets();
    return answer;
}

} // namespace server
