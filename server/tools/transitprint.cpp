/*
 * Renders one transit list either as three aligned text tables or as a single CSV. Both walk the
 * invoices, then the pairs, then the bands; the overall total heads the table text but closes the
 * CSV. Amounts are integers in hundredths and take two routes: through a double and the display
 * format for the table, through integer arithmetic for the CSV.
 */
#include "server/tools/transitprint.h"
#include "server/decimal.h"

#include "records/displayformat.h"

#include <QStringList>

namespace server {

namespace {

// The double makes this fit for display only; hundredthsText keeps every digit.
QString money(qint64 value)
{
    return records::formatDisplayNumber(doubleFromUnits(value, MoneyScale), QStringLiteral("#,##0.00"));
}

// Columns left-aligned, numbers (marked by `right`) right-aligned.
QString aligned(const QList<QStringList> &rows, const QList<bool> &right)
{
    // One entry per flag in `right`, so no row may have more cells than there are flags. The
    // heading is an ordinary row and counts towards the widths.
    QList<qsizetype> width(right.size(), 0);
    for (const QStringList &row : rows) {
        for (int c = 0; c < row.size(); ++c)
            width[c] = std::max(width[c], row[c].size());
    }
    QString text;
    for (const QStringList &row : rows) {
        QStringList cells;
        for (int c = 0; c < row.size(); ++c)
            cells << (right[c] ? row[c].rightJustified(width[c]) : row[c].leftJustified(width[c]));
        // trimmed() cuts both ends, so the first column has to be left-aligned and filled, or the
        // row would slide left.
        text += cells.join(QStringLiteral("  ")).trimmed() + u'\n';
    }
    return text;
}

} // namespace

QString hundredthsText(qint64 value)
{
    const bool negative = value < 0;
    // Negated as unsigned, because the lowest qint64 has no positive counterpart.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    // The sign is written separately since the whole part can be zero: -5 gives magnitude 5, whole
    // part 0 and remainder 5 padded to 05.
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString transitTable(const TransitList &list)
{
    QString text = QStringLiteral("in transit on %1: %2 invoices, %3, %4 items\n\n")
                       .arg(list.today.toString(Qt::ISODate))
                       .arg(list.total.invoices)
                       .arg(money(list.total.value))
                       .arg(list.total.items);
    QList<QStringList> rows{{QStringLiteral("SENDING"), QStringLiteral("RECEIVING"), QStringLiteral("ENTRY"),
                             QStringLiteral("NUMBER"), QStringLiteral("SERIES"), QStringLiteral("EXIT"),
                             QStringLiteral("DAYS"), QStringLiteral("VALUE"), QStringLiteral("ITEMS")}};
    for (const TransitInvoice &i : list.invoices)
        rows.append({i.sending, i.receiving, i.entry, i.number, i.series, i.exit.toString(Qt::ISODate),
                     QString::number(i.ageDays), money(i.value), QString::number(i.items)});
    // One flag per column in heading order; the last three are numbers.
    text += aligned(rows, {false, false, false, false, false, false, true, true, true});

    QList<QStringList> pairs{{QStringLiteral("SENDING"), QStringLiteral("RECEIVING"), QStringLiteral("INVOICES"),
                              QStringLiteral("VALUE"), QStringLiteral("ITEMS")}};
    for (const TransitTotal &p : list.pairs)
        pairs.append({p.sending, p.receiving, QString::number(p.invoices), money(p.value), QString::number(p.items)});
    text += QStringLiteral("\nper pair of branches\n") + aligned(pairs, {false, false, true, true, true});

    QList<QStringList> bands{{QStringLiteral("DAYS"), QStringLiteral("INVOICES"), QStringLiteral("VALUE"),
                              QStringLiteral("ITEMS")}};
    for (const TransitTotal &b : list.bands)
        bands.append({b.band, QString::number(b.invoices), money(b.value), QString::number(b.items)});
    text += QStringLiteral("\nper age in days\n") + aligned(bands, {false, true, true, true});
    return text;
}

QString transitCsv(const TransitList &list)
{
    // Twelve columns, and every kind of record below fills or blanks all twelve, so a column's
    // position means the same in each.
    QString text = QStringLiteral("ROW;SENDING;RECEIVING;ENTRY;NUMBER;SERIES;EXIT;DAYS;BAND;INVOICES;VALUE;ITEMS\n");
    // No field of ours holds a separator, a quote or a line break: codes and
    // numbers only.
    for (const TransitInvoice &i : list.invoices)
        text += QStringList{QStringLiteral("invoice"), i.sending, i.receiving, i.entry, i.number, i.series,
                            i.exit.toString(Qt::ISODate), QString::number(i.ageDays),
                            transitBandName(transitBand(i.ageDays)), QStringLiteral("1"), hundredthsText(i.value),
                            QString::number(i.items)}.join(u';') + u'\n';
    // Six blanks, ENTRY to BAND, keep the counts under INVOICES, VALUE and ITEMS.
    for (const TransitTotal &p : list.pairs)
        text += QStringList{QStringLiteral("pair"), p.sending, p.receiving, {}, {}, {}, {}, {}, {},
                            QString::number(p.invoices), hundredthsText(p.value), QString::number(p.items)}.join(u';')
                + u'\n';
    // Seven blanks, so that the band's name falls under BAND, where the invoice records carry
    // theirs.
    for (const TransitTotal &b : list.bands)
        text += QStringList{QStringLiteral("band"), {}, {}, {}, {}, {}, {}, {}, b.band, QString::number(b.invoices),
                            hundredthsText(b.value), QString::number(b.items)}.join(u';') + u'\n';
    // The total repeats amounts already given above, so a reader who sums a column must first
    // choose one kind of row.
    text += QStringList{QStringLiteral("total"), {}, {}, {}, {}, {}, {}, {}, {}, QString::number(list.total.invoices),
                        hundredthsText(list.total.value), QString::number(list.total.items)}.join(u';') + u'\n';
    return text;
}

} // namespace server
