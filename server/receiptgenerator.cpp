/*
 * Receives transfer invoices for a client's request: checks the keys sent, moves the stock, writes
 * the entries and answers with three packets of results and a text. run() takes a Run object
 * through readRequest(), matchTables() and then one generateBatch() after another, recording the
 * outcomes in the packets. PostgreSQL first tries a batch as sets and falls back to invoices in
 * savepoints, the way SQLite takes from the start. Both ways apply the same rules in the same
 * order, so a rule changed in receiveAsSet() has to change in attempt() as well.
 */
#include "server/receiptgenerator.h"
#include "server/batchinsert.h"
#include "server/decimal.h"
#include "server/log.h"
#include "server/packetio.h"
#include "server/receiptset.h"

#include "protocol/logtext.h"
#include "records/layouts.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QThread>

#include <map>
#include <optional>
#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace server {

namespace {

// Counts the first try of a batch too: one with all its invoices, then up to three with a single
// invoice.
constexpr int MaxAttempts = 4;

// Names an invoice by sending branch and number, the pair by which the packets and the tables are
// matched.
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

// Found by QSet and QHash through argument lookup. It has to cover the same fields as operator==,
// since equal keys must hash alike.
size_t qHash(const InvoiceKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.branch, key.entry);
}

// Amounts as stored: quantity in thousandths, the values in hundredths.
struct Item
{
    QString sequence, product;
    qint64 quantity = 0, unitPrice = 0, total = 0, discount = 0;
    QString warehouse, location, lot, subLot;
};

// Generated and AlreadyReceived are answered alike, as done. The three refusals let the batch go
// on, while Failed ends it or has it tried again.
enum class Verdict { Generated, AlreadyReceived, SeriesNotRegistered, WithoutProfile, IrregularStock, Failed };

struct InvoiceOutcome
{
    // Starts as Failed, so a path in attempt() that returns with just an error set counts as a
    // failure.
    Verdict verdict = Verdict::Failed;
    QString series;                               // SeriesNotRegistered
    QList<QPair<QString, QString>> items;         // WithoutProfile: sequence, profile
    QSqlError error;                              // Failed
    // Set before the first write rather than after it, so that a refusal reached after any write
    // is undone by rolling back to the savepoint.
    bool wrote = false;                           // statements that change rows were run
};

// What a batch of invoices did: the outcomes of those committed, in order,
// and the failure that ended it early (at `failedAt`), if any.
struct BatchResult
{
    // Outcome k belongs to the invoice at the batch's first place plus k. There may be fewer than
    // asked for, and run() continues from where they end.
    QList<InvoiceOutcome> outcomes;
    std::optional<InvoiceOutcome> failure;
    qsizetype failedAt = -1;
    bool retry = false;
};

// Invoices received in one transaction, each inside a savepoint of its own:
// one commit for many invoices, and still each invoice all or nothing. A
// receipt dirties pages all over the stock table, and SQLite writes every
// dirty page to its log at each commit, so fewer commits weigh less
// (docs/benchmarks-server.md).
constexpr qsizetype InvoicesPerTransaction = 100;

} // namespace

// One request: the checked keys, the prepared statements and the result
// packets being built.
class ReceiptGenerator::Run
{
public:
    Run(DbConnection &connection, OperatorStore &operatorStore, QDate day, const QString &branch,
        const QString &requester)
        : c(connection), operators(operatorStore), today(day), processingBranch(branch),
          operatorName(requester), generated(records::layouts::cdsNotasOk()),
          withoutProfile(records::layouts::cdsSemVige()), refused(records::layouts::cdsIrrEsto())
    {
    }

    bool readRequest(const QByteArray &invoicePacket, const QByteArray &itemPacket, QString *why);
    bool matchTables(const protocol::CallContext &context, QString *why);
    bool prepare(QSqlError *error);
    BatchResult generateBatch(qsizetype first, qsizetype size, const protocol::CallContext &context);
    void record(const InvoiceKey &key, const InvoiceOutcome &outcome);

    // Has to stay ahead of the set, the queries and the inserts below: members are initialised in
    // the order of declaration, and theirs use this connection.
    DbConnection &c;
    OperatorStore &operators;
    QDate today;
    QString processingBranch;
    QString operatorName;
    // A place in this list is the number by which the set reads, the batches and receivedAtCheck
    // refer to an invoice, so the list must stay as it is once readRequest() has filled it.
    QList<InvoiceKey> invoices;                   // in the order sent, each once
    // Item sequences the client named per invoice. They are only compared with the stored ones; a
    // receipt takes its items from the tables, so leaving some out does not make it partial.
    QHash<InvoiceKey, QSet<QString>> sentItems;
    // Places of the invoices the check found received: nothing marks an
    // invoice pending again, so a batch of only those is answered from that
    // read, with no transaction and no lock.
    QSet<int> receivedAtCheck;
    PacketWriter generated;
    PacketWriter withoutProfile;
    PacketWriter refused;
    // Turns the final text from OK to ERRO, for missing profiles as well as for the other
    // refusals.
    bool anyRefused = false;

private:
    std::optional<BatchResult> receiveAsSet(qsizetype first, qsizetype size, QSqlError *error);
    BatchResult attemptBatch(qsizetype first, qsizetype size, const protocol::CallContext &context);
    InvoiceOutcome attempt(const InvoiceKey &key);
    bool savepoint(const QString &sql, QSqlError *error);
    bool lockInKeyOrder(qsizetype first, qsizetype size, QSqlError *error);

    // SQLite prepares before the first batch, PostgreSQL at the first batch that falls back, and
    // this keeps later ones from preparing again.
    bool prepared = false;
    // One name is enough: attemptBatch() releases a savepoint before it sets the next.
    const QString setSavepoint = QStringLiteral("SAVEPOINT QTR_NOTA");
    const QString rollbackSavepoint = QStringLiteral("ROLLBACK TO SAVEPOINT QTR_NOTA");
    const QString releaseSavepoint = QStringLiteral("RELEASE SAVEPOINT QTR_NOTA");

    ReceiptSet set{c};
    QSqlQuery lockInvoice{c.db()};
    QSqlQuery findSeries{c.db()};
    QSqlQuery findProfiles{c.db()};
    QSqlQuery readItems{c.db()};
    QSqlQuery insertEntry{c.db()};
    QSqlQuery markReceived{c.db()};
    // The rows of one receipt go in a few multi-row statements each. Stock
    // changes are added to the positions (created when missing) and the new
    // quantities come back, so one statement both moves and checks the stock;
    // adding rather than setting lets two receipts that create the same new
    // position at once both count.
    BatchInsert stockChanges{c, QStringLiteral("ESTOQUE"),
                             {QStringLiteral("CDFILIAL"), QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"),
                              QStringLiteral("CDPRODUTO"), QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE"),
                              QStringLiteral("QTESTOQUE")},
                             QStringLiteral("ON CONFLICT (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ,"
                                            " NRSUBLOTE) DO UPDATE SET QTESTOQUE = ESTOQUE.QTESTOQUE + EXCLUDED.QTESTOQUE"
                                            " RETURNING QTESTOQUE")};
    BatchInsert entryItems{c, QStringLiteral("ITEMENTRADA"),
                           {QStringLiteral("NRENTRADA"), QStringLiteral("NRSEQITPROD"), QStringLiteral("CDPRODUTO"),
                            QStringLiteral("QTITEMPROD"), QStringLiteral("VRUNITITEM"), QStringLiteral("VRTOTAITEM"),
                            QStringLiteral("VRDESCITEM"), QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"),
                            QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE")}};
    BatchInsert stockMoves{c, QStringLiteral("MOVESTOQUE"),
                           {QStringLiteral("NRENTRADA"), QStringLiteral("NRSEQITPROD"), QStringLiteral("CDFILIAL"),
                            QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"), QStringLiteral("CDPRODUTO"),
                            QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE"), QStringLiteral("QTMOVESTQ"),
                            QStringLiteral("DTHRMOVESTQ")}};
};

// Fills invoices and sentItems from the two packets, without looking at the database. The quick
// reading and the slow one below apply the same checks to the keys, so keep them in step.
bool ReceiptGenerator::Run::readRequest(const QByteArray &invoicePacket, const QByteArray &itemPacket, QString *why)
{
    PacketReader invoiceRows(records::layouts::cdsNotasAux());
    PacketReader itemRows(records::layouts::cdsItensAux());
    // Only the keys are read, straight from the bytes; a packet that reading
    // does not take whole is decoded below, which says why.
    QStringList invoiceKeys, itemKeys;
    // Both readings must succeed before anything is stored, so the slow way starts with empty
    // lists. The cells lie flat, two per invoice and three per item: the second item begins at
    // cell 3.
    if (invoiceRows.readTexts(invoicePacket, {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}, &invoiceKeys)
        && itemRows.readTexts(itemPacket,
                              {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD")},
                              &itemKeys)) {
        QSet<InvoiceKey> seen;
        for (qsizetype r = 0; r < invoiceKeys.size() / 2; ++r) {
            const InvoiceKey key{invoiceKeys.at(2 * r), invoiceKeys.at(2 * r + 1)};
            if (key.branch.isEmpty() || key.entry.isEmpty()) {
                *why = QStringLiteral("a nota da linha %1 não tem chave").arg(r + 1);
                return false;
            }
            // A repeated invoice keeps its first place and is neither received nor answered twice.
            if (!seen.contains(key)) {
                seen.insert(key);
                invoices.append(key);
            }
        }
        for (qsizetype r = 0; r < itemKeys.size() / 3; ++r) {
            const InvoiceKey key{itemKeys.at(3 * r), itemKeys.at(3 * r + 1)};
            const QString &sequence = itemKeys.at(3 * r + 2);
            // Works only because all invoices have been gone through first; the two packets need
            // not follow the same order.
            if (!seen.contains(key)) {
                *why = QStringLiteral("o item %1 da nota %2 não pertence a nenhuma nota enviada").arg(sequence, key.display());
                return false;
            }
            sentItems[key].insert(sequence);
        }
        return true;
    }
    QString detail;
    // A refusal here carries the reason. A packet that decodes after all is read cell by cell into
    // the same two lists.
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

// Checks the request against the database before any receipt is written: each invoice exists, the
// operator has the right to its receiving branch, and the items named are stored. The first fault
// refuses the whole request. The keys loaded into the set here are what receiveAsSet() later works
// from.
bool ReceiptGenerator::Run::matchTables(const protocol::CallContext &context, QString *why)
{
    QSqlError error;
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
    ReadSnapshot snapshot(c);
    QHash<int, QString> receivingOf;
    QHash<int, QSet<QString>> sequencesOf;
    // Runs in this order by short circuit. The sequences are read only when the client named
    // items, and receivedAtCheck is filled along the way for generateBatch().
    if (!snapshot.begin(&error) || !set.readReceiving(&receivingOf, &receivedAtCheck, &error)
        || (!sentItems.isEmpty() && !set.readSequences(&sequencesOf, &error)))
        return dbFail(error);
    if (stopped())
        return false;
    // Remembers the answer per receiving branch, so 500 invoices for two branches cost two
    // lookups.
    QHash<QString, bool> rights;
    for (int place = 0; place < invoices.size(); ++place) {
        const InvoiceKey &key = invoices.at(place);
        const auto found = receivingOf.constFind(place);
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
        // An invoice for which no items were sent is accepted as it is.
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

// Prepares the statements of the one-by-one way. Their select lists are read by column number in
// attempt(), so a change of order here needs one there.
bool ReceiptGenerator::Run::prepare(QSqlError *error)
{
    // Keeps the invoice row locked until the transaction ends, so what attempt() reads from it
    // still holds when it writes. SQLite has no such clause.
    const QString forUpdate = c.isPostgres() ? QStringLiteral(" FOR UPDATE") : QString();
    // The profile query sums the versions in force and keeps the profiles where that is 0: one
    // version that ended yesterday and one that starts tomorrow both count 0, so the item is
    // listed. The final update matches only a row still marked N, which lets attempt() see from
    // the row count whether the mark was its own.
    const std::pair<QSqlQuery *, QString> statements[] = {
        {&lockInvoice, QStringLiteral("SELECT NRNOTAFISC, CDSERIE, VRNOTAFISC, CDFILIRECE, IDRECEBIDA FROM NOTATRANSF"
                                      " WHERE CDFILIAL = :F AND NRLANCTONF = :N") + forUpdate},
        {&findSeries, QStringLiteral("SELECT 1 FROM SERIEENTRADA WHERE CDFILIAL = :F AND CDSERIE = :S")},
        // Items whose product has a version-controlled profile of which no
        // version is in force on the day.
        {&findProfiles, QStringLiteral("SELECT I.NRSEQITPROD, P.CDPERFANAL"
                                       " FROM ITEMNOTATRANSF I JOIN PERFANALPROD P ON P.CDPRODUTO = I.CDPRODUTO"
                                       " WHERE I.CDFILIAL = :F AND I.NRLANCTONF = :N AND P.IDCONTVERS = 'S'"
                                       " GROUP BY I.NRSEQITPROD, P.CDPERFANAL"
                                       " HAVING SUM(CASE WHEN P.DTINIVIGE <= :D1"
                                       " AND (P.DTFIMVIGE IS NULL OR P.DTFIMVIGE >= :D2) THEN 1 ELSE 0 END) = 0"
                                       " ORDER BY I.NRSEQITPROD, P.CDPERFANAL")},
        {&readItems, QStringLiteral("SELECT NRSEQITPROD, CDPRODUTO, QTITEMPROD, VRUNITITEM, VRTOTAITEM, VRDESCITEM,"
                                    " CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE"
                                    " FROM ITEMNOTATRANSF WHERE CDFILIAL = :F AND NRLANCTONF = :N ORDER BY NRSEQITPROD")},
        {&insertEntry, QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR,"
                                      " DTHRENTRADA, NRNOTAFISC, CDSERIE, VRNOTAFISC)"
                                      " VALUES (:F, :N, :R, :PR, :O, :T, :NF, :S, :V) RETURNING NRENTRADA")},
        {&markReceived, QStringLiteral("UPDATE NOTATRANSF SET IDRECEBIDA = 'S'"
                                       " WHERE CDFILIAL = :F AND NRLANCTONF = :N AND IDRECEBIDA = 'N'")},
    };
    for (const auto &[query, sql] : statements) {
        if (!query->prepare(sql)) {
            *error = query->lastError();
            return false;
        }
    }
    prepared = true;
    return true;
}

// Savepoint statements are not prepared: PostgreSQL prepares queries and
// data changes only.
bool ReceiptGenerator::Run::savepoint(const QString &sql, QSqlError *error)
{
    QSqlQuery q(c.db());
    if (q.exec(sql))
        return true;
    *error = q.lastError();
    return false;
}

// Handles invoices from place first on and may return fewer outcomes than size, with or without a
// failure; the caller goes on from there.
BatchResult ReceiptGenerator::Run::generateBatch(qsizetype first, qsizetype size, const protocol::CallContext &context)
{
    // On PostgreSQL the whole batch as sets first; when that meets any
    // failure, nothing of it stays and the invoices go one by one, which
    // finds the invoice that fails, keeps those before it and retries
    // conflicts. SQLite runs in-process, where a statement per invoice costs
    // no round trip: there the sets measured slower than the savepoints
    // (docs/benchmarks-server.md).
    BatchResult result;
    // A single pending invoice sends the whole batch through the normal way, which finds the
    // received ones again by itself.
    bool allReceived = true;
    for (qsizetype place = first; place < first + size && allReceived; ++place)
        allReceived = receivedAtCheck.contains(int(place));
    if (allReceived) {
        InvoiceOutcome outcome;
        outcome.verdict = Verdict::AlreadyReceived;
        result.outcomes.fill(outcome, size);
        return result;
    }
    if (c.isPostgres()) {
        QSqlError error;
        if (std::optional<BatchResult> done = receiveAsSet(first, size, &error))
            return *done;
        qCInfo(lcServer).noquote() << "GeraEntrada: batch from" << invoices.at(first).display()
                                   << "taken invoice by invoice:" << describe(error);
        // The statements of one invoice are prepared only when a batch
        // needs them.
        if (!prepared && !prepare(&error)) {
            // Without statements no invoice of this batch can be taken, so the failure is laid on
            // its first one.
            InvoiceOutcome outcome;
            outcome.error = error;
            result.failure = outcome;
            result.failedAt = first;
            return result;
        }
    }
    for (int attemptNo = 1; attemptNo <= MaxAttempts; ++attemptNo) {
        result = attemptBatch(first, size, context);
        // Leaves on success, and on a failure that is no conflict. Once a conflict has cut size to
        // 1, a successful retry returns one outcome, and the next call starts a new batch at the
        // invoice after it.
        if (!result.failure || result.failure->verdict != Verdict::Failed || !result.retry)
            return result;
        qCInfo(lcServer).noquote() << "GeraEntrada: batch from" << invoices.at(first).display() << "conflict, attempt"
                                   << attemptNo << describe(result.failure->error);
        // Concurrent batches may lock the same rows in other orders: the
        // retry takes one invoice at a time, as its own transaction would.
        size = 1;
        // Waits longer each time, 20 ms after the first conflict and 40 after the second, to give
        // the other transaction time to finish.
        QThread::msleep(ulong(20 * attemptNo));
    }
    return result;
}

// Runs the invoices in one transaction, with a savepoint around each. A receipt or a refusal goes
// on to the next invoice, a failure of one invoice commits those before it, and a conflict drops
// the whole transaction.
BatchResult ReceiptGenerator::Run::attemptBatch(qsizetype first, qsizetype size, const protocol::CallContext &context)
{
    BatchResult result;
    auto fail = [&](const QSqlError &error, qsizetype at) {
        InvoiceOutcome outcome;
        outcome.error = error;
        result.failure = outcome;
        result.failedAt = at;
        result.retry = isRetryable(error, c.isPostgres());
        return result;
    };
    Transaction tx(c);
    QSqlError error;
    if (!tx.begin(&error))
        return fail(error, first);
    // A single invoice needs no ordering: attempt() locks its row itself.
    if (c.isPostgres() && size > 1 && !lockInKeyOrder(first, size, &error))
        return fail(error, first);
    for (qsizetype i = first; i < first + size; ++i) {
        // Not asked for the first invoice, so a batch that has begun tries at least one. Those
        // done before the stop are committed below.
        if (i > first && (context.stopRequested() || context.expired()))
            break;
        if (!savepoint(setSavepoint, &error))
            return fail(error, i);
        InvoiceOutcome outcome = attempt(invoices.at(i));
        if (outcome.verdict == Verdict::Failed) {
            // The retry starts again from the batch's first place, so nothing of this transaction
            // may stay.
            if (isRetryable(outcome.error, c.isPostgres())) {
                tx.rollback();
                return fail(outcome.error, i);
            }
            // The invoices before this one stay done, as each in its own
            // transaction would have.
            if (!savepoint(rollbackSavepoint, &error) || !savepoint(releaseSavepoint, &error) || !tx.commit(&error))
                return fail(error, first);
            // Comes with the outcomes of the invoices before it, which the commit above has made
            // lasting.
            result.failure = outcome;
            result.failedAt = i;
            return result;
        }
        // Only a generated invoice keeps what it wrote: a refusal for stock
        // has moved positions, and an entry found written meanwhile failed
        // a statement. The refusals found before any write need no rollback.
        if (outcome.verdict != Verdict::Generated && outcome.wrote && !savepoint(rollbackSavepoint, &error))
            return fail(error, i);
        // Needed after a rollback as well, because ROLLBACK TO undoes the work but leaves the
        // savepoint standing.
        if (!savepoint(releaseSavepoint, &error))
            return fail(error, i);
        result.outcomes.append(outcome);
    }
    if (!tx.commit(&error)) {
        // Without the commit none of the gathered outcomes can be reported as done.
        result.outcomes.clear();
        return fail(error, first);
    }
    return result;
}

// Each invoice of the batch decided in request order by the same rules, in
// memory, from one read per table; then one write per table for those
// generated. An invoice refused for stock leaves the positions as the
// earlier invoices of the batch left them, as if rolled back to its own
// savepoint. The batch is one transaction: a crash leaves each of its
// invoices whole or untouched.
std::optional<BatchResult> ReceiptGenerator::Run::receiveAsSet(qsizetype first, qsizetype size, QSqlError *error)
{
    // The range is half open: first 100 and size 50 cover places 100 to 149.
    const int from = int(first), to = int(first + size);
    Transaction tx(c);
    QList<SetInvoice> locked;
    if (!tx.begin(error) || !set.lockInvoices(from, to, &locked, error))
        return std::nullopt;
    // A missing row would leave a null in byPlace, so the loop over the places relies on this
    // count.
    if (locked.size() != size) {
        *error = QSqlError(QStringLiteral("invoice vanished"), QString(), QSqlError::UnknownError);
        return std::nullopt;
    }
    std::vector<const SetInvoice *> byPlace(size_t(size), nullptr);
    bool anyPending = false;
    for (const SetInvoice &invoice : std::as_const(locked)) {
        byPlace[size_t(invoice.ordinal - from)] = &invoice;
        anyPending = anyPending || (!invoice.received && invoice.seriesKnown);
    }
    QHash<int, QList<std::pair<QString, QString>>> gaps;
    QList<SetItem> items;
    if (anyPending && (!set.readProfileGaps(from, to, today, &gaps, error) || !set.readItems(from, to, &items, error)))
        return std::nullopt;

    // The rules of each invoice but stock; the stock changes of those left,
    // each candidate's by the place of its position among all the batch's.
    BatchResult result;
    std::map<StockKey, qint64> allChanges;
    std::vector<std::vector<std::pair<const StockKey *, qint64>>> changesOf(static_cast<size_t>(size));
    QList<int> candidates;
    // Walks the items once alongside the places, which needs them sorted by ordinal. The items of
    // a refused invoice are passed over too, or the next invoice would find the wrong ones in
    // front.
    qsizetype nextItem = 0;
    for (int place = from; place < to; ++place) {
        const SetInvoice &invoice = *byPlace[size_t(place - from)];
        const qsizetype itemsFrom = nextItem;
        while (nextItem < items.size() && items.at(nextItem).ordinal == place)
            ++nextItem;
        InvoiceOutcome outcome;
        if (invoice.received) {
            outcome.verdict = Verdict::AlreadyReceived;
        } else if (!invoice.seriesKnown) {
            outcome.verdict = Verdict::SeriesNotRegistered;
            outcome.series = invoice.series;
        } else if (const auto gap = gaps.constFind(place); gap != gaps.cend()) {
            outcome.verdict = Verdict::WithoutProfile;
            // Keeps the first profile of each item, as attempt() does, and relies on the gaps of
            // an item standing together.
            for (const auto &[sequence, profile] : *gap) {
                if (outcome.items.isEmpty() || outcome.items.last().first != sequence)
                    outcome.items.append({sequence, profile});
            }
        } else {
            const QString &branch = invoices.at(place).branch;
            std::map<StockKey, qint64> changes;
            for (qsizetype i = itemsFrom; i < nextItem; ++i) {
                const SetItem &item = items.at(i);
                // A quantity of 3000 leaves the sending branch's transit position and enters the
                // item's position at the receiving branch. Items that share a position add up
                // under one key.
                changes[{branch, TransitWarehouse, invoice.receiving, item.product, item.lot, item.subLot}] -= item.quantity;
                changes[{invoice.receiving, item.warehouse, item.location, item.product, item.lot, item.subLot}] += item.quantity;
            }
            // A position whose ins and outs cancel within the invoice is not tested for it.
            std::erase_if(changes, [](const auto &change) { return change.second == 0; });
            auto &mine = changesOf[size_t(place - from)];
            mine.reserve(changes.size());
            for (const auto &[position, change] : changes) {
                // Map nodes keep their address while others are inserted, so the pointer to the
                // key stays good as a handle for the position in the whole batch.
                const auto at = allChanges.try_emplace(position, 0).first;
                at->second += change;
                mine.emplace_back(&at->first, change);
            }
            outcome.verdict = Verdict::Generated;
            candidates.append(place);
        }
        result.outcomes.append(outcome);
    }
    // Only refusals are left, so nothing has been written and the commit just ends the
    // transaction.
    if (candidates.isEmpty())
        return tx.commit(error) ? std::optional(result) : std::nullopt;

    // The stock moved for every candidate at once, which also locks the
    // positions; what they held before follows from what they hold after.
    // Then each candidate in request order against what the ones before it
    // left: one that would take a position below zero is refused and its
    // changes are taken back out.
    std::vector<qint64> held;
    // The savepoint comes before the move so that the second pass below can take it back. The move
    // fills held with one quantity per position, in the order of allChanges.
    if (!savepoint(setSavepoint, error) || !set.moveStock(allChanges, &held, error))
        return std::nullopt;
    std::unordered_map<const StockKey *, size_t> indexOf;
    indexOf.reserve(allChanges.size());
    for (const auto &[position, change] : allChanges) {
        const size_t index = indexOf.size();
        indexOf.emplace(&position, index);
        // Taking the change back out gives the earlier stock: 5000 held and 6000 taken return
        // -1000, and -1000 + 6000 is 5000 again.
        held[index] -= change;
    }
    const std::vector<qint64> before = held;
    std::vector<qint64> accepted(held.size(), 0);
    std::vector<bool> moved(held.size(), false);
    QList<int> toWrite;
    // From here held is a running balance. With 5000 in a position and two candidates taking 3000
    // each, the first leaves 2000 and the second would leave -1000, so it is refused, and a later
    // one taking 2000 still passes.
    for (int place : std::as_const(candidates)) {
        std::vector<std::pair<size_t, qint64>> changes;
        changes.reserve(changesOf[size_t(place - from)].size());
        for (const auto &[position, change] : changesOf[size_t(place - from)])
            changes.emplace_back(indexOf.at(position), change);
        const bool below = std::any_of(changes.cbegin(), changes.cend(), [&held](const auto &change) {
            return held[change.first] + change.second < 0;
        });
        if (below) {
            result.outcomes[place - from].verdict = Verdict::IrregularStock;
            continue;
        }
        for (const auto &[index, change] : changes) {
            held[index] += change;
            accepted[index] += change;
            // Needed beside accepted, because changes of several invoices can cancel to 0 on a
            // position that they still move.
            moved[index] = true;
        }
        toWrite.append(place);
    }
    // If no candidate was refused, the first move already left the right stock and the second is
    // left out.
    if (toWrite.size() != candidates.size()) {
        // Only the positions the generated invoices move, from what they
        // held: a concurrent change in between shows as a difference and
        // sends the batch invoice by invoice.
        std::map<StockKey, qint64> again;
        std::vector<size_t> indexes;
        size_t index = 0;
        for (const auto &[position, change] : allChanges) {
            if (moved[index]) {
                // Iterating in key order makes the hint at the end exact and keeps indexes in step
                // with the quantities that moveStock() returns.
                again.emplace_hint(again.end(), position, accepted[index]);
                indexes.push_back(index);
            }
            ++index;
        }
        std::vector<qint64> now;
        if (!savepoint(rollbackSavepoint, error) || !set.moveStock(again, &now, error))
            return std::nullopt;
        for (size_t i = 0; i < indexes.size(); ++i) {
            // The earlier stock and the accepted change predict the result: 5000 and -3000 give
            // 2000. Rolling back to the savepoint gave up the row locks taken by the first move,
            // so another transaction may have changed the stock since.
            if (now[i] != before[indexes[i]] + accepted[indexes[i]]) {
                *error = QSqlError(QStringLiteral("stock changed while the batch was checked"), QString(),
                                   QSqlError::UnknownError);
                return std::nullopt;
            }
        }
    }
    if (!toWrite.isEmpty()
        && !set.write(toWrite, processingBranch, operatorName, QDateTime::currentDateTimeUtc(), error))
        return std::nullopt;
    if (!tx.commit(error))
        return std::nullopt;
    return result;
}

// Clients confirming the same invoices send them in their own orders. Taken
// in request order, two batches would each hold an invoice the other waits
// for, and every such deadlock costs PostgreSQL's detection time and a
// retry. Taken in one order for all, the second batch waits for the first
// and goes on. SQLite's writers take the whole database at begin.
bool ReceiptGenerator::Run::lockInKeyOrder(qsizetype first, qsizetype size, QSqlError *error)
{
    // Points into invoices instead of sorting that list, whose order must stay because places
    // depend on it.
    std::vector<const InvoiceKey *> keys;
    keys.reserve(size_t(size));
    for (qsizetype i = first; i < first + size; ++i)
        keys.push_back(&invoices.at(i));
    std::sort(keys.begin(), keys.end(), [](const InvoiceKey *a, const InvoiceKey *b) {
        return std::tie(a->branch, a->entry) < std::tie(b->branch, b->entry);
    });
    for (const InvoiceKey *key : keys) {
        lockInvoice.bindValue(QStringLiteral(":F"), key->branch);
        lockInvoice.bindValue(QStringLiteral(":N"), key->entry);
        if (!lockInvoice.exec()) {
            *error = lockInvoice.lastError();
            lockInvoice.finish();
            return false;
        }
        // Only the lock is wanted. finish() frees the statement for attempt(), which runs it again
        // to read the row, while the lock lasts until the transaction ends.
        lockInvoice.finish();
    }
    return true;
}

// Receives one invoice inside the caller's transaction and savepoint. It first goes through the
// refusals that need no write, then moves the stock, and writes the entry, its items and the
// movements only if no position fell below zero. It never rolls back itself: the verdict and wrote
// tell attemptBatch() what to undo.
InvoiceOutcome ReceiptGenerator::Run::attempt(const InvoiceKey &key)
{
    InvoiceOutcome outcome;
    auto failed = [&](QSqlQuery &q) {
        outcome.verdict = Verdict::Failed;
        outcome.error = q.lastError();
        q.finish();
        return outcome;
    };
    lockInvoice.bindValue(QStringLiteral(":F"), key.branch);
    lockInvoice.bindValue(QStringLiteral(":N"), key.entry);
    if (!lockInvoice.exec())
        return failed(lockInvoice);
    if (!lockInvoice.next()) {
        lockInvoice.finish();
        // matchTables() found the row earlier, so it has gone since. The verdict is still Failed
        // here.
        outcome.error = QSqlError(QStringLiteral("invoice vanished"), QString(), QSqlError::UnknownError);
        return outcome;
    }
    const QString invoiceNumber = lockInvoice.value(0).toString();
    const QString series = lockInvoice.value(1).toString();
    const qint64 invoiceTotal = lockInvoice.value(2).toLongLong();
    const QString receiving = lockInvoice.value(3).toString();
    // Read again inside the transaction, since another request may have received the invoice after
    // matchTables() looked.
    const bool received = lockInvoice.value(4).toString() == QLatin1String("S");
    lockInvoice.finish();
    if (received) {
        outcome.verdict = Verdict::AlreadyReceived;
        return outcome;
    }

    // The series must be registered for the branch that receives, not for the one that sent.
    findSeries.bindValue(QStringLiteral(":F"), receiving);
    findSeries.bindValue(QStringLiteral(":S"), series);
    if (!findSeries.exec())
        return failed(findSeries);
    const bool seriesKnown = findSeries.next();
    findSeries.finish();
    if (!seriesKnown) {
        outcome.verdict = Verdict::SeriesNotRegistered;
        outcome.series = series;
        return outcome;
    }

    findProfiles.bindValue(QStringLiteral(":F"), key.branch);
    findProfiles.bindValue(QStringLiteral(":N"), key.entry);
    findProfiles.bindValue(QStringLiteral(":D1"), today);
    findProfiles.bindValue(QStringLiteral(":D2"), today);
    if (!findProfiles.exec())
        return failed(findProfiles);
    while (findProfiles.next()) {
        const QString sequence = findProfiles.value(0).toString();
        // The query sorts by item and profile, so comparing with the last entry is enough: item 1
        // with A and B keeps A.
        if (outcome.items.isEmpty() || outcome.items.last().first != sequence)
            outcome.items.append({sequence, findProfiles.value(1).toString()});
    }
    findProfiles.finish();
    if (!outcome.items.isEmpty()) {
        outcome.verdict = Verdict::WithoutProfile;
        return outcome;
    }

    QList<Item> items;
    readItems.bindValue(QStringLiteral(":F"), key.branch);
    readItems.bindValue(QStringLiteral(":N"), key.entry);
    if (!readItems.exec())
        return failed(readItems);
    while (readItems.next()) {
        Item item;
        item.sequence = readItems.value(0).toString();
        item.product = readItems.value(1).toString();
        item.quantity = readItems.value(2).toLongLong();
        item.unitPrice = readItems.value(3).toLongLong();
        item.total = readItems.value(4).toLongLong();
        item.discount = readItems.value(5).toLongLong();
        item.warehouse = readItems.value(6).toString();
        item.location = readItems.value(7).toString();
        item.lot = readItems.value(8).toString();
        item.subLot = readItems.value(9).toString();
        items.append(item);
    }
    readItems.finish();

    // Net change per position, in thousandths, applied in key order so that
    // two receipts touching the same positions lock them in the same order.
    std::map<StockKey, qint64> changes;
    // Two items of 2000 in the same product, lot and sub-lot become one change of -4000 on the
    // transit position, which is then tested as a whole.
    for (const Item &item : std::as_const(items)) {
        changes[{key.branch, TransitWarehouse, receiving, item.product, item.lot, item.subLot}] -= item.quantity;
        changes[{receiving, item.warehouse, item.location, item.product, item.lot, item.subLot}] += item.quantity;
    }
    // Positions are written in key order, so two receipts touching the same
    // positions lock them in the same order (no deadlock on PostgreSQL).
    QString why;
    qint64 lowest = 0;
    outcome.wrote = true;
    // An earlier attempt may have returned between add() and flush(), and its rows must not go out
    // with this invoice.
    stockChanges.discard();
    // The handler refers to this call's own variable, so it has to be set anew in each call before
    // rows are added.
    stockChanges.onReturnedValue([&lowest](qint64 quantity) { lowest = std::min(lowest, quantity); });
    for (const auto &[position, change] : changes) {
        // Writing a change of 0 would lock the position, or create it, for nothing.
        if (change == 0)
            continue;
        if (!stockChanges.add({position.branch, position.warehouse, position.location, position.product, position.lot,
                               position.subLot, change},
                              &why)) {
            outcome.error = stockChanges.lastSqlError();
            return outcome;
        }
    }
    // The last quantities come back with the flush, so lowest can be judged only after it.
    if (!stockChanges.flush(&why)) {
        outcome.error = stockChanges.lastSqlError();
        return outcome;
    }
    // lowest started at 0, so a negative value means that some position ended below zero; a
    // position emptied to exactly 0 passes.
    if (lowest < 0) {
        outcome.verdict = Verdict::IrregularStock;    // the caller rolls the moves back to its savepoint
        return outcome;
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    insertEntry.bindValue(QStringLiteral(":F"), key.branch);
    insertEntry.bindValue(QStringLiteral(":N"), key.entry);
    insertEntry.bindValue(QStringLiteral(":R"), receiving);
    insertEntry.bindValue(QStringLiteral(":PR"), processingBranch);
    insertEntry.bindValue(QStringLiteral(":O"), operatorName);
    insertEntry.bindValue(QStringLiteral(":T"), now);
    insertEntry.bindValue(QStringLiteral(":NF"), invoiceNumber);
    insertEntry.bindValue(QStringLiteral(":S"), series);
    insertEntry.bindValue(QStringLiteral(":V"), invoiceTotal);
    if (!insertEntry.exec()) {
        // A unique violation is taken to mean that another request wrote the entry first. The
        // stock moved above is then undone by the caller, because wrote is set.
        if (isUniqueViolation(insertEntry.lastError(), c.isPostgres())) {
            insertEntry.finish();
            outcome.verdict = Verdict::AlreadyReceived;
            return outcome;
        }
        return failed(insertEntry);
    }
    if (!insertEntry.next())
        return failed(insertEntry);
    const qint64 entry = insertEntry.value(0).toLongLong();
    insertEntry.finish();

    entryItems.discard();
    stockMoves.discard();
    for (const Item &item : std::as_const(items)) {
        if (!entryItems.add({entry, item.sequence, item.product, item.quantity, item.unitPrice, item.total,
                             item.discount, item.warehouse, item.location, item.lot, item.subLot},
                            &why)) {
            outcome.error = entryItems.lastSqlError();
            return outcome;
        }
        const qint64 q = item.quantity;
        const StockKey from{key.branch, TransitWarehouse, receiving, item.product, item.lot, item.subLot};
        const StockKey to{receiving, item.warehouse, item.location, item.product, item.lot, item.subLot};
        // Movements are written per item and in full, unlike the stock changes, which are summed:
        // an item of 3000 gives one row of -3000 and one of 3000.
        for (const auto &[position, signedQuantity] : {std::pair{from, -q}, std::pair{to, q}}) {
            if (!stockMoves.add({entry, item.sequence, position.branch, position.warehouse, position.location,
                                 position.product, position.lot, position.subLot, signedQuantity, now},
                                &why)) {
                outcome.error = stockMoves.lastSqlError();
                return outcome;
            }
        }
    }
    if (!entryItems.flush(&why)) {
        outcome.error = entryItems.lastSqlError();
        return outcome;
    }
    if (!stockMoves.flush(&why)) {
        outcome.error = stockMoves.lastSqlError();
        return outcome;
    }

    markReceived.bindValue(QStringLiteral(":F"), key.branch);
    markReceived.bindValue(QStringLiteral(":N"), key.entry);
    if (!markReceived.exec())
        return failed(markReceived);
    // With no row changed the mark was no longer N, and the failure makes the caller undo all that
    // was written above.
    if (markReceived.numRowsAffected() != 1) {
        outcome.error = QSqlError(QStringLiteral("invoice was received meanwhile"), QString(), QSqlError::UnknownError);
        return outcome;
    }
    outcome.verdict = Verdict::Generated;
    return outcome;
}

// Turns an outcome into rows of the three result packets. Each row reference is used up before the
// next newRow() call on its packet, which may move the row.
void ReceiptGenerator::Run::record(const InvoiceKey &key, const InvoiceOutcome &outcome)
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
        row[refused.column(QStringLiteral("DSERRO"))] =
            outcome.verdict == Verdict::IrregularStock ? IrregularStockCode : outcome.series;
        anyRefused = true;
        break;
    }
    case Verdict::WithoutProfile:
        // One invoice may give several rows, so the row count of this packet is a count of items.
        for (const auto &[sequence, profile] : outcome.items) {
            QVariantList &row = withoutProfile.newRow();
            row[withoutProfile.column(QStringLiteral("CDFILIAL"))] = key.branch;
            row[withoutProfile.column(QStringLiteral("NRLANCTONF"))] = key.entry;
            row[withoutProfile.column(QStringLiteral("NRSEQITPROD"))] = sequence;
            row[withoutProfile.column(QStringLiteral("DSERRO"))] = profile;
        }
        anyRefused = true;
        break;
    // Leaves no row: run() names a failed invoice in the answer's text.
    case Verdict::Failed:
        break;
    }
}

ReceiptGenerator::ReceiptGenerator(DbConnection &connection, OperatorStore &operators, QDate today)
    : m_connection(connection), m_operators(operators), m_today(today)
{
}

ReceiptGenerator::~ReceiptGenerator() = default;

// Fills the text and all three packets on each way out, even when the request is refused. OK and
// ERRO are given only when all invoices were handled; the other texts say why the run ended and,
// once batches have begun, how far it came.
ReceiptAnswer ReceiptGenerator::run(const QByteArray &invoicePacket, const QByteArray &itemPacket,
                                    const QString &processingBranch, const QString &operatorName,
                                    const protocol::CallContext &context)
{
    Run run(m_connection, m_operators, m_today, processingBranch, operatorName);
    ReceiptAnswer answer;
    auto packets = [&] {
        answer.generated = run.generated.encode();
        answer.withoutProfile = run.withoutProfile.encode();
        answer.refused = run.refused.encode();
    };

    QString why;
    // The order matters: matchTables() works on the lists that readRequest() fills. At this point
    // no invoice has been received.
    if (!run.readRequest(invoicePacket, itemPacket, &why) || !run.matchTables(context, &why)) {
        qCInfo(lcServer).noquote() << "GeraEntrada by" << operatorName << "refused:" << protocol::logText(why, 300);
        answer.text = QStringLiteral("Requisição recusada: %1. Nenhuma nota foi gerada.").arg(why);
        packets();
        return answer;
    }
    // PostgreSQL works its batches as sets and prepares the statements of
    // one invoice only for a batch that falls back to them.
    QSqlError error;
    if (!m_connection.isPostgres() && !run.prepare(&error)) {
        qCWarning(lcServer).noquote() << "GeraEntrada: cannot prepare:" << describe(error);
        answer.text = QStringLiteral("Requisição recusada: falha no banco de dados do servidor. Nenhuma nota foi gerada.");
        packets();
        return answer;
    }

    const qsizetype total = run.invoices.size();
    // Work done before a stop stays: handled counts the invoices whose outcomes are already in the
    // packets.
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
        // The last batch takes what is left: 250 invoices are asked for as 100, 100 and 50.
        const BatchResult batch = run.generateBatch(i, std::min(InvoicesPerTransaction, total - i), context);
        // i moves on by the outcomes returned, not by the size asked for, so a batch that ended
        // early is continued at its next invoice.
        for (const InvoiceOutcome &outcome : batch.outcomes)
            run.record(run.invoices.at(i++), outcome);
        if (batch.failure) {
            const InvoiceKey &key = run.invoices.at(batch.failedAt);
            qCWarning(lcServer).noquote() << "GeraEntrada:" << key.display() << "failed:" << describe(batch.failure->error);
            answer.text = QStringLiteral("Falha no banco de dados do servidor ao gerar a nota %1: %2 de %3 notas "
                                         "tratadas; as demais não foram processadas.")
                              .arg(key.display())
                              .arg(i)
                              .arg(total);
            packets();
            return answer;
        }
    }
    // AlreadyReceived does not count as refused, so repeating a request that went through is
    // answered with OK.
    answer.text = run.anyRefused ? QStringLiteral("ERRO") : QStringLiteral("OK");
    qCInfo(lcServer).noquote() << "GeraEntrada by" << operatorName << "at" << processingBranch << ":" << total
                               << "invoices," << run.generated.rowCount() << "generated," << run.refused.rowCount()
                               << "refused," << run.withoutProfile.rowCount() << "items without profile";
    packets();
    return answer;
}

} // namespace server
