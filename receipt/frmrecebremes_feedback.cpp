// Feedback around the receipt confirmation, beside its own rule: a question
// before a large shipment goes, the run's counts for the status bar, the
// receiving entries the server generated and what it knows of each refusal,
// behind the outcome box's "Detalhes".

#include "receipt/frmrecebremes.h"

#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/presenter.h"
#include "host/remoteobject.h"

#include "records/codes.h"
#include "records/fieldnames.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSet>

// A failed DetalheEntrada call is reported only here, at info level; look here when the details
// lack entry numbers or shortfalls.
Q_LOGGING_CATEGORY(lcFeedback, "qtr.receipt.feedback")

namespace {

namespace fields = records::fields;
using Key = std::pair<QString, QString>;

// Lines listed per part of the details; the rest counted.
constexpr int listedLines = 200;

// Only exactly 1 takes the singular: 0 gives "0 notas".
QString plural(qsizetype count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? one : many));
}

QString keyText(const Key &key)
{
    return QStringLiteral("%1/%2").arg(key.first, key.second);
}

// The keys of a result set, in its order, once each.
QList<Key> keysOf(const records::RecordSet &set)
{
    // The list keeps the order of the rows and the set answers whether a key was seen. An invoice
    // with three refused items therefore comes out once, at its first row. A set that is not open
    // gives no keys.
    QList<Key> keys;
    if (!set.isOpen())
        return keys;
    QSet<Key> seen;
    const int branch = set.fieldIndex(fields::CDFILIAL);
    const int entry = set.fieldIndex(fields::NRLANCTONF);
    for (int row = 0, rows = set.recordCount(); row < rows; ++row) {
        const Key key{set.value(row, branch).toString(), set.value(row, entry).toString()};
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    return keys;
}

// With 250 items the first 200 are listed, followed by "... e mais 50"; with exactly 200 there is
// no closing line.
void appendListed(QStringList *lines, const QStringList &items)
{
    for (qsizetype i = 0; i < items.size() && i < listedLines; ++i)
        lines->append(items.at(i));
    if (items.size() > listedLines)
        lines->append(QStringLiteral("... e mais %1").arg(items.size() - listedLines));
}

} // namespace

// True means the confirmation may go on, either because no limit is exceeded or because the clerk
// agreed. A limit of zero or less is switched off, and with both off the invoices are not even
// totalled.
bool TfrmRecebRemes::askBeforeSending()
{
    const host::HostValues &values = host::hostValues();
    if (values.confirmAskAboveInvoices <= 0 && values.confirmAskAboveCents <= 0)
        return true;
    qint64 marked = 0;
    qint64 cents = 0;
    markedTotals(&marked, &cents);
    // The limit itself does not ask: with 10 set, 10 marked invoices pass and 11 bring the
    // question. The amount is compared in the same way, in cents, and either limit alone is
    // enough.
    const bool many = values.confirmAskAboveInvoices > 0 && marked > values.confirmAskAboveInvoices;
    const bool worth = values.confirmAskAboveCents > 0 && cents > values.confirmAskAboveCents;
    if (!many && !worth)
        return true;
    return host::presenter().ask(
        QStringLiteral("Serão recebidas %1, no total de %2. Confirma o recebimento?")
            .arg(plural(marked, "nota", "notas"), reais(cents)),
        QApplication::activeWindow());
}

// Sorts the result sets into received and refused invoices, sets the outcome text to their counts
// and returns the longer text for the details. The result sets must still hold the run's answer.
QString TfrmRecebRemes::confirmationFeedback()
{
    const QList<Key> generated = keysOf(*cdsNotasOk);
    const QSet<Key> generatedSet(generated.cbegin(), generated.cend());
    QList<Key> refused;
    QSet<Key> refusedSet;
    // An invoice can be in both refusal sets, or have several rows in one; it is counted once. One
    // that was also generated counts as received only.
    for (const records::RecordSet *set : {cdsIrrEsto, cdsSemVige}) {
        for (const Key &key : keysOf(*set)) {
            if (!generatedSet.contains(key) && !refusedSet.contains(key)) {
                refusedSet.insert(key);
                refused.append(key);
            }
        }
    }
    const QString counts = QStringLiteral("%1, %2")
                               .arg(plural(generated.size(), "recebida", "recebidas"),
                                    plural(refused.size(), "recusada", "recusadas"));
    setOutcomeText(counts);

    // What the server adds, when it is one that answers DetalheEntrada: an
    // older one, or a failure here, leaves the details to what the answer
    // itself said, and never fails the confirmation.
    QHash<Key, qint64> entries;
    QHash<Key, QString> shortfalls;
    if (host::hostValues().confirmServerDetails && (!generated.isEmpty() || !refused.isEmpty())) {
        QVariantList pairs;
        // Both elements of the braced list need the same pointer type, hence the cast of the list
        // that is not const.
        for (const QList<Key> *keys : {&generated, static_cast<const QList<Key> *>(&refused)}) {
            // Each pair is wrapped in a QVariant: appending a bare QVariantList would join its
            // elements to the outer list, and the pairs would be lost. The whole list is wrapped
            // again below to travel as one argument.
            for (const Key &key : *keys)
                pairs.append(QVariant(QVariantList{key.first, key.second}));
        }
        try {
            const QVariantList rows =
                netRecebRemes->AppServer().call(QStringLiteral("DetalheEntrada"), {QVariant(pairs)}).toList();
            for (const QVariant &row : rows) {
                const QVariantList cells = row.toList();
                // The cells are branch, entry, receiving entry and shortfall text; a row of any
                // other length is skipped rather than misread.
                if (cells.size() != 4)
                    continue;
                const Key key{cells.at(0).toString(), cells.at(1).toString()};
                // A null number is left out, so the lookup further down gives 0 and the invoice is
                // listed by its key alone.
                if (cells.at(2).isValid() && !cells.at(2).isNull())
                    entries.insert(key, cells.at(2).toLongLong());
                if (!cells.at(3).toString().isEmpty())
                    shortfalls.insert(key, cells.at(3).toString());
            }
        } catch (const host::Failure &e) {
            qCInfo(lcFeedback).noquote() << "DetalheEntrada:" << e.what();
        }
    }
    // Added to the numbers already held, so those from earlier confirmations of the same list
    // remain for receivingEntryOf.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        m_entryNumbers->insert(it.key(), it.value());

    QStringList lines{counts + QLatin1Char('.')};
    if (!generated.isEmpty()) {
        lines << QString() << QStringLiteral("Entradas geradas (filial/lançamento: entrada):");
        QStringList items;
        for (const Key &key : generated) {
            // A missing key gives 0, which stands for no known number.
            const qint64 number = entries.value(key);
            items << (number ? QStringLiteral("%1: %2").arg(keyText(key)).arg(number) : keyText(key));
        }
        appendListed(&lines, items);
    }
    if (!refused.isEmpty()) {
        // Reasons are gathered per invoice from both refusal sets, so one with a stock problem and
        // two items without a profile gets a single line with three reasons.
        QHash<Key, QStringList> reasons;
        const int stockBranch = cdsIrrEsto->fieldIndex(fields::CDFILIAL);
        const int stockEntry = cdsIrrEsto->fieldIndex(fields::NRLANCTONF);
        const int stockError = cdsIrrEsto->fieldIndex(fields::DSERRO);
        for (int row = 0, rows = cdsIrrEsto->recordCount(); row < rows; ++row) {
            const Key key{cdsIrrEsto->value(row, stockBranch).toString(), cdsIrrEsto->value(row, stockEntry).toString()};
            const QString error = cdsIrrEsto->value(row, stockError).toString();
            // The error field holds either this fixed text or the series that was refused, so any
            // other content is shown as a series.
            if (error == records::IrregularStockError) {
                // The server's shortfall text may have several lines; they are joined with
                // semicolons so that each invoice stays on one line and the limit in appendListed
                // holds.
                const QString known = shortfalls.value(key);
                reasons[key] << (known.isEmpty() ? QStringLiteral("o estoque ficaria irregular")
                                                 : QStringLiteral("o estoque ficaria irregular: %1")
                                                       .arg(known.split(QLatin1Char('\n')).join(QLatin1String("; "))));
            } else {
                reasons[key] << QStringLiteral("a série %1 não está cadastrada como Série de Documento de Entrada")
                                    .arg(error);
            }
        }
        const int itemBranch = cdsSemVige->fieldIndex(fields::CDFILIAL);
        const int itemEntry = cdsSemVige->fieldIndex(fields::NRLANCTONF);
        const int itemSequence = cdsSemVige->fieldIndex(fields::NRSEQITPROD);
        const int itemProfile = cdsSemVige->fieldIndex(fields::DSERRO);
        for (int row = 0, rows = cdsSemVige->recordCount(); row < rows; ++row) {
            const Key key{cdsSemVige->value(row, itemBranch).toString(), cdsSemVige->value(row, itemEntry).toString()};
            reasons[key] << QStringLiteral("o item %1 não tem versão vigente do perfil de análise %2")
                                .arg(cdsSemVige->value(row, itemSequence).toString(),
                                     cdsSemVige->value(row, itemProfile).toString());
        }
        lines << QString() << QStringLiteral("Recusadas (filial/lançamento: motivo):");
        QStringList items;
        for (const Key &key : refused)
            items << QStringLiteral("%1: %2").arg(keyText(key), reasons.value(key).join(QLatin1String("; ")));
        appendListed(&lines, items);
    }
    return lines.join(QLatin1Char('\n'));
}

// Gives 0 when no entry number is known for the invoice, as when the server's details were
// switched off or the call failed.
qint64 TfrmRecebRemes::receivingEntryOf(const QString &branch, const QString &entry) const
{
    return m_entryNumbers->value({branch, entry}, 0);
}

// The weak pointer is taken now, so m_entryNumbers must exist already. Later code must fill or
// clear that same map: another put in its place would not be cleared here.
void TfrmRecebRemes::watchEntryNumbers()
{
    // They belong to the list fetched, as the refused series do: a fetch
    // closes it first.
    connect(dtsNotas, &records::DataSource::stateChanged, this,
            [numbers = std::weak_ptr<QHash<Key, qint64>>(m_entryNumbers), list = cdsNotas] {
                const std::shared_ptr<QHash<Key, qint64>> held = numbers.lock();
                // Acts only when the list has closed; the opening that follows sends the same
                // signal and leaves the map alone.
                if (held && !list->isOpen())
                    held->clear();
            });
}
