// The window's line in the host's status bar: how many invoices the list
// holds, how many are marked and what the marked ones are worth, or that a
// fetch found nothing.

#include "receipt/frmrecebremes.h"

#include "records/codes.h"
#include "records/decimal.h"
#include "records/fieldnames.h"

#include <QLocale>

namespace {

QString plural(qint64 count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromUtf8(count == 1 ? one : many));
}

} // namespace

void TfrmRecebRemes::watchCounts()
{
    // The source says nothing while the list's views are suspended and
    // refreshes once when they resume, so a walk over every invoice (mark
    // all, the confirmation's passes) is counted once, at its end.
    connect(dtsNotas, &records::DataSource::refreshed, this, &TfrmRecebRemes::updateCounts);
    connect(dtsNotas, &records::DataSource::rowChanged, this, &TfrmRecebRemes::updateCounts);
    connect(dtsNotas, &records::DataSource::stateChanged, this, &TfrmRecebRemes::updateCounts);
}

QString TfrmRecebRemes::countsText() const
{
    if (!cdsNotas->isOpen())
        return QString();
    const int rows = cdsNotas->recordCount();
    if (rows == 0)
        return QStringLiteral("Nenhuma nota pendente");
    qint64 marked = 0;
    qint64 cents = 0;
    markedTotals(&marked, &cents);
    return QStringLiteral("%1, %2, total marcado %3")
               .arg(plural(rows, "nota", "notas"), plural(marked, "marcada", "marcadas"),
                    reais(cents))
           + countingCountsText();
}

void TfrmRecebRemes::markedTotals(qint64 *marked, qint64 *cents) const
{
    const int marker = cdsNotas->fieldIndex(records::fields::IDMARCADO);
    const int value = cdsNotas->fieldIndex(records::fields::VRNOTAFISC);
    *marked = 0;
    records::Money total; // summed exactly, each value rounded as the server stores it
    for (int row = 0, rows = cdsNotas->recordCount(); row < rows; ++row) {
        if (cdsNotas->value(row, marker).toString() != records::marker::Marked)
            continue;
        ++*marked;
        if (const auto amount = records::Money::fromDouble(cdsNotas->value(row, value).toDouble()))
            total += *amount;
    }
    *cents = total.units();
}

QString TfrmRecebRemes::reais(qint64 cents)
{
    // The clerk's own notation, whatever the client's locale.
    return QStringLiteral("R$ %1")
        .arg(QLocale(QLocale::Portuguese, QLocale::Brazil)
                 .toString(records::Money::fromUnits(cents).toDouble(), 'f', 2));
}

void TfrmRecebRemes::updateCounts()
{
    setStatusText(countsText());
}
