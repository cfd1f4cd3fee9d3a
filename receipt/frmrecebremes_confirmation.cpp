// Receipt confirmation: the marked invoices and their items go to the
// application server, and its outcomes come back into the lists.

#include "receipt/frmrecebremes.h"

#include "module/modulestate.h"

#include "host/busy.h"
#include "host/callarg.h"
#include "host/errors.h"
#include "host/guards.h"
#include "host/hostcontext.h"
#include "host/methodanswer.h"
#include "host/presenter.h"
#include "host/remoteobject.h"

#include "records/codes.h"
#include "records/fieldnames.h"
#include "records/rowcopy.h"

#include <QApplication>
#include <QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lcConfirmation, "qtr.receipt.confirmation")

namespace {

namespace fields = records::fields;

// The fields copied into the outbound sets, in the order they are copied.
const QStringList invoiceCopy = {
    fields::CDFILIAL,   fields::NRLANCTONF, fields::DTENTRSAID, fields::NRNOTAFISC,
    fields::CDSERIE,    fields::VRNOTAFISC, fields::CDFILIRECE, fields::CDFILIEMIT,
    fields::DTEMISSAO,  fields::CDTIPOOPER, fields::CDEMPRESA,
};
const QStringList itemCopy = {
    fields::CDFILIAL,   fields::NRLANCTONF,   fields::NRSEQITPROD,  fields::CDPRODUTO,
    fields::CDARVPROD,  fields::NMPRODUTO,    fields::QTITEMPROD,   fields::VRUNITITEM,
    fields::VRTOTAITEM, fields::VRDESCITEM,   fields::CDALMOXARIFE, fields::CDLOCALESTOQ,
    fields::NRLOTEESTQ, fields::NRSUBLOTE,
};

struct InvoiceKey
{
    QString branch;
    QString entry;

    friend bool operator==(const InvoiceKey &, const InvoiceKey &) = default;
};

// The key fields of a set, looked up once per run.
struct InvoiceKeyFields
{
    explicit InvoiceKeyFields(records::RecordSet &set)
        : branch(set.fieldByName(fields::CDFILIAL)), entry(set.fieldByName(fields::NRLANCTONF))
    {
    }
    InvoiceKey read() const { return {branch.asString(), entry.asString()}; }

    records::Field branch;
    records::Field entry;
};

QString invoiceFilterOf(const InvoiceKey &key)
{
    return records::invoiceKeyFilter(key.branch, key.entry);
}

// A result row naming an invoice or item the lists do not hold: the server
// answers only for what it was sent, so this is a fault to be seen in the
// log, not something for the clerk to act on.
void logUnnamed(const records::RecordSet &result, const char *what, const QString &key)
{
    qCWarning(lcConfirmation).noquote()
        << QStringLiteral("GeraEntrada: a row of %1 names %2 the lists do not hold (%3); "
                          "nothing was changed for it")
               .arg(result.objectName(), QLatin1String(what), key);
}

} // namespace

void TfrmRecebRemes::sbtConfirmaClick(QObject *Sender)
{
    if (!sbtConfirma->Enabled())
        return;

    // The outer block's clean-up: the suspensions still in force end first,
    // then the busy indicator goes (the guards are destroyed in reverse).
    host::BusyGuard busy;
    std::optional<host::ControlsGuard> suspended;

    if (cdsNotas->recordCount() <= 0)
        return;
    if (!askBeforeSending())
        return;

    QVariant vrRetorno = QVariantList{QVariant(), QVariant(), QVariant(), QVariant()};
    host::ShowBusy(frmRecebRemes, serverCallBusyKind, msgPadrao->TextOf(QStringLiteral("Gera_Nota")));

    for (records::RecordSet *set : {cdsNotasAux, cdsItensAux, cdsNotasOk, cdsSemVige, cdsIrrEsto}) {
        if (!set->isOpen())
            set->createDataSet();
        set->emptyDataSet();
    }

    suspended.emplace(std::initializer_list<records::RecordSet *>{cdsNotas, cdsItemProduto});

    // Every marked invoice with its items. The item walk sees what the
    // after-scroll filter leaves (this invoice's items), and the key test
    // copies exactly those in any case.
    // Each field read and written in its own kind (Field::assignFrom), so
    // that an empty date or number goes as 0; the fields are looked up once.
    records::RowCopy invoiceFields(*cdsNotas, *cdsNotasAux, invoiceCopy);
    records::RowCopy itemFields(*cdsItemProduto, *cdsItensAux, itemCopy);
    records::Field marker = cdsNotas->fieldByName(fields::IDMARCADO);
    const InvoiceKeyFields invoiceKey(*cdsNotas);
    const records::Field itemBranch = cdsItemProduto->fieldByName(fields::CDFILIAL);
    const records::Field itemEntry = cdsItemProduto->fieldByName(fields::NRLANCTONF);
    int marked = 0;
    QList<std::pair<QString, QString>> markedKeys; // whose counting lines go with them
    cdsNotas->first();
    while (!cdsNotas->eof()) {
        if (marker.asString() == records::marker::Marked) {
            cdsNotasAux->insert();
            invoiceFields.run();
            cdsNotasAux->post();

            cdsItemProduto->first();
            while (!cdsItemProduto->eof()) {
                if (itemBranch.sameText(invoiceKey.branch) && itemEntry.sameText(invoiceKey.entry)) {
                    cdsItensAux->insert();
                    itemFields.run();
                    cdsItensAux->post();
                }
                cdsItemProduto->next();
            }
            ++marked;
            const InvoiceKey key = invoiceKey.read();
            markedKeys.append({key.branch, key.entry});
        }
        cdsNotas->next();
    }

    {
        host::BusyGuard hiddenOnFailure(host::BusyGuard::Hide::OnFailure);

        if (marked < 1)
            host::ShowErrorAndAbort(msgPadrao->TextOf(QStringLiteral("N_Marcado")));

        InvoiceKey last; // the invoice last treated by pass 1 or pass 3
        // With a counting line among the marked invoices, the counted
        // receipt: the same packets, the lines, the same answer and a fifth
        // element. Without, the plain receipt exactly.
        QByteArray lines;
        const bool counted = countedConfirmation(markedKeys, &lines);
        if (!counted) {
            vrRetorno = netRecebRemes->AppServer().call(
                QStringLiteral("GeraEntrada"), {cdsNotasAux->data(), cdsItensAux->data(),
                                                host::ProcessingBranch(), host::CurrentOperator()});
        } else {
            try {
                vrRetorno = netRecebRemes->AppServer().call(
                    QStringLiteral("GeraEntradaConferida"),
                    {cdsNotasAux->data(), cdsItensAux->data(), lines, host::ProcessingBranch(),
                     host::CurrentOperator()});
            } catch (const host::UnknownMethod &e) {
                // An older server did nothing; the lines stay for another try.
                throw host::Failure(e.message(), olderServerText());
            }
        }
        const QString method =
            counted ? QStringLiteral("GeraEntradaConferida") : QStringLiteral("GeraEntrada");
        // Element 0: "OK", "ERRO" or the server's own text; 1 to 3: packets;
        // 4, counted only: the discrepancies recorded.
        const host::MethodAnswer answer =
            counted ? host::MethodAnswer(method, vrRetorno, 5, {1, 2, 3, 4})
                    : host::MethodAnswer(method, vrRetorno, 4, {1, 2, 3});
        answer.load(1, *cdsNotasOk, QStringLiteral("das notas geradas"));
        answer.load(2, *cdsSemVige, QStringLiteral("dos itens sem perfil de análise vigente"));
        answer.load(3, *cdsIrrEsto, QStringLiteral("das notas recusadas"));
        if (counted)
            answer.load(4, *cdsDivergOk, QStringLiteral("das divergências registradas"));

        records::Field invoiceStatus = cdsNotas->fieldByName(fields::STATUS);
        records::Field itemStatus = cdsItemProduto->fieldByName(fields::STATUS);
        const InvoiceKeyFields generatedKey(*cdsNotasOk);
        const InvoiceKeyFields refusedKey(*cdsIrrEsto);
        const records::Field refusal = cdsIrrEsto->fieldByName(fields::DSERRO);
        const InvoiceKeyFields withoutProfileKey(*cdsSemVige);
        const records::Field withoutProfileItem = cdsSemVige->fieldByName(fields::NRSEQITPROD);

        suspended->suspend();
        cdsNotas->setFiltered(false);
        cdsItemProduto->setFiltered(false);

        // Pass 1, generated invoices: marker "G", status "O" on the invoice
        // and on all its items (once for consecutive rows of one invoice).
        for (cdsNotasOk->first(); !cdsNotasOk->eof(); cdsNotasOk->next()) {
            const InvoiceKey named = generatedKey.read();
            cdsNotas->setFilter(invoiceFilterOf(named));
            cdsNotas->setFiltered(true);
            if (cdsNotas->isEmpty()) {
                logUnnamed(*cdsNotasOk, "an invoice", invoiceFilterOf(named));
                cdsNotas->setFiltered(false);
                continue;
            }
            cdsNotas->edit();
            marker.setAsString(records::marker::Generated);
            invoiceStatus.setAsString(records::invoiceStatus::Generated);
            cdsNotas->post();
            if (invoiceKey.read() == last) {
                cdsNotas->setFiltered(false);
                continue;
            }
            last = invoiceKey.read();
            cdsItemProduto->setFilter(invoiceFilterOf(last));
            cdsItemProduto->setFiltered(true);
            cdsItemProduto->first();
            while (!cdsItemProduto->eof()) {
                cdsItemProduto->edit();
                itemStatus.setAsString(records::itemStatus::Generated);
                cdsItemProduto->next(); // stores the change, the last item's too
            }
            cdsItemProduto->setFiltered(false);
            cdsNotas->setFiltered(false);
        }

        // Pass 2, refused invoices: "I" for stock, else "S" with the series.
        // The series is also kept per invoice, so that each refused invoice
        // explains itself with its own series and not the run's last one.
        for (cdsIrrEsto->first(); !cdsIrrEsto->eof(); cdsIrrEsto->next()) {
            const InvoiceKey named = refusedKey.read();
            cdsNotas->setFilter(invoiceFilterOf(named));
            cdsNotas->setFiltered(true);
            if (cdsNotas->isEmpty()) {
                logUnnamed(*cdsIrrEsto, "an invoice", invoiceFilterOf(named));
                cdsNotas->setFiltered(false);
                continue;
            }
            cdsNotas->edit();
            const QString error = refusal.asString();
            if (error == records::IrregularStockError) {
                invoiceStatus.setAsString(records::invoiceStatus::IrregularStock);
                m_refusedSeries->remove({named.branch, named.entry});
            } else {
                invoiceStatus.setAsString(records::invoiceStatus::SeriesNotRegistered);
                stSerie = error;
                m_refusedSeries->insert({named.branch, named.entry}, error);
            }
            cdsNotas->post();
            cdsNotas->setFiltered(false);
        }

        // Pass 3, items without a valid analysis profile: "V" on the item,
        // "X" on its invoice unless it is the invoice last treated.
        for (cdsSemVige->first(); !cdsSemVige->eof(); cdsSemVige->next()) {
            const InvoiceKey named = withoutProfileKey.read();
            const QString sequence = withoutProfileItem.asString();
            cdsItemProduto->setFilter(records::itemKeyFilter(named.branch, named.entry, sequence));
            cdsItemProduto->setFiltered(true);
            if (cdsItemProduto->isEmpty()) {
                logUnnamed(*cdsSemVige, "an item",
                           records::itemKeyFilter(named.branch, named.entry, sequence));
                cdsItemProduto->setFiltered(false);
                continue;
            }
            cdsItemProduto->edit();
            itemStatus.setAsString(records::itemStatus::NoValidProfile);
            cdsItemProduto->post();
            if (named == last) {
                cdsItemProduto->setFiltered(false);
                continue;
            }
            last = named;
            cdsNotas->setFilter(invoiceFilterOf(last));
            cdsNotas->setFiltered(true);
            if (cdsNotas->isEmpty()) {
                logUnnamed(*cdsSemVige, "an invoice", invoiceFilterOf(last));
            } else {
                cdsNotas->edit();
                invoiceStatus.setAsString(records::invoiceStatus::ItemWithoutProfile);
                cdsNotas->post();
            }
            cdsNotas->setFiltered(false);
            cdsItemProduto->setFiltered(false);
        }

        const QStringList recorded = counted ? keepRecordedDiscrepancies() : QStringList();

        // One level only: the grids show the new codes once the outcome
        // message is closed, when the outer clean-up ends the first level.
        suspended->resume();
        cdsNotas->first();

        // The same messages, with the run's counts, entries and refusals
        // behind "Detalhes" (and the discrepancies recorded).
        QString details = confirmationFeedback();
        details += countingFeedback(recorded); // after: it adds to the outcome line
        const QString outcome = answer.at(0).toString();
        if (outcome == QLatin1String("OK")) {
            host::presenter().showMessage(host::Presenter::Kind::Information,
                                          msgPadrao->TextOf(QStringLiteral("Lan_Sucesso")), details,
                                          QApplication::activeWindow());
        } else {
            host::presenter().showMessage(
                host::Presenter::Kind::Error,
                outcome == QLatin1String("ERRO") ? msgPadrao->TextOf(QStringLiteral("Erro_Rece")) : outcome,
                details, QApplication::activeWindow());
            throw host::SilentAbort();
        }
    }
}

QString TfrmRecebRemes::refusedSeriesOf(const QString &branch, const QString &entry) const
{
    return m_refusedSeries->value({branch, entry}, stSerie);
}

void TfrmRecebRemes::watchRefusedSeries()
{
    connect(dtsNotas, &records::DataSource::stateChanged, this,
            [series = std::weak_ptr<RefusedSeries>(m_refusedSeries), list = cdsNotas] {
                const std::shared_ptr<RefusedSeries> held = series.lock();
                if (held && !list->isOpen())
                    held->clear();
            });
}
