/*
 * Turns the answers of two remote calls into text for a terminal. Both go the same way: listOf
 * checks the number of parts, rowsOf decodes a packet and puts its cells in the layout's order,
 * the small formatters make texts of the cells, and table sets them out under titles. The two
 * public functions then read cells by fixed index, so a change in the field order of a layout must
 * be followed here. A failed step returns an empty text with the reason in *error.
 */
#include "server/tools/entryprint.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/oledate.h"
#include "records/packet.h"

#include <QHash>
#include <QLocale>

namespace server {

namespace {

// Gives an empty cell for a null, for a value that is not a double and for a date out of range.
// For example, 45663.5 reads 2025-01-06 12:00:00.
QString timeText(const QVariant &value)
{
    if (value.typeId() != QMetaType::Double)
        return QString();
    const QDateTime at = records::fromOleDate(value.toDouble());
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Whole numbers may arrive as doubles, and QString::number would print a large one as 1.23457e+06;
// the cast gives 1234567. It drops a fraction and makes a null 0. notesText also builds its keys
// with it.
QString whole(const QVariant &value)
{
    return QString::number(qint64(value.toDouble()));
}

// Follows the default locale, so 1234.5 with two decimals is 1,234.50 in an English one. A null
// prints as zero, not as an empty cell.
QString number(const QVariant &value, int decimals)
{
    return QLocale().toString(value.toDouble(), 'f', decimals);
}

// Columns left-aligned, numbers right-aligned (those flagged).
QString table(const QStringList &titles, const QList<QStringList> &rows, const QList<bool> &right)
{
    QList<qsizetype> widths;
    for (const QString &t : titles)
        widths << t.size();
    // A column is as wide as its longest text, title included: ENTRY over 1234567 takes seven
    // characters.
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row.at(i).size());
    }
    // Looks up a width for each cell, so a row may have fewer cells than there are titles but not
    // more. A column without a flag in right counts as left-aligned.
    const auto line = [&](const QStringList &cells) {
        QStringList out;
        for (qsizetype i = 0; i < cells.size(); ++i)
            out << (right.value(i) ? cells.at(i).rightJustified(widths[i]) : cells.at(i).leftJustified(widths[i]));
        return out.join(QStringLiteral("  ")).trimmed() + u'\n';
    };
    QString text = line(titles);
    for (const QStringList &row : rows)
        text += line(row);
    return text;
}

// A negative size accepts a list of any length. *list is filled even when the length is wrong, so
// use it only after true.
bool listOf(const QVariant &value, qsizetype size, QVariantList *list)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    *list = value.toList();
    return size < 0 || list->size() == size;
}

// A packet of an answer in `layout`: its rows with the cells in the layout's
// order, whatever order the packet has its fields in.
bool rowsOf(const QVariant &value, const records::Layout &layout, QList<QVariantList> *rows, QString *error)
{
    records::Packet packet;
    if (value.typeId() != QMetaType::QByteArray || !records::decodePacket(value.toByteArray(), &packet, error)) {
        // A value that is not a byte array never reaches decodePacket, which leaves *error as the
        // caller passed it; it has to come in empty for this text to be given.
        if (error->isEmpty())
            *error = QStringLiteral("not a packet");
        *error = layout.name + QStringLiteral(": ") + *error;
        return false;
    }
    // For each field of the layout, its column in the packet: with a layout of A, B and a packet
    // of B, A this becomes 1, 0. Fields the layout does not have are ignored.
    QList<int> columns;
    for (const records::FieldDef &field : layout.fields) {
        int column = -1;
        // Does not stop at a match, so of two fields with the same name the last one counts.
        for (qsizetype i = 0; i < packet.fields.size(); ++i) {
            if (records::sameFieldName(packet.fields.at(i).name, field.name))
                column = int(i);
        }
        if (column < 0) {
            *error = QStringLiteral("%1: no field %2").arg(layout.name, field.name);
            return false;
        }
        columns << column;
    }
    // Cleared only now that nothing more can fail, so after a refusal *rows still holds what it
    // held before.
    rows->clear();
    for (const QVariantList &row : std::as_const(packet.rows)) {
        QVariantList cells;
        for (const int column : std::as_const(columns))
            cells << row.at(column);
        rows->append(cells);
    }
    return true;
}

} // namespace

// An answer without entries still gives the titles and the closing line, so an empty text from
// here means failure.
QString entriesTable(const QVariant &answer, QString *error)
{
    QVariantList parts;
    QList<QVariantList> rows;
    if (!listOf(answer, 2, &parts)) {
        *error = QStringLiteral("not [entries, right]");
        return QString();
    }
    if (!rowsOf(parts.at(0), records::layouts::cdsEntradas(), &rows, error))
        return QString();
    QList<QStringList> cells;
    for (const QVariantList &e : std::as_const(rows)) {
        // The indexes are positions in cdsEntradas, 0 to 11, and the cells stand in the order of
        // the titles below.
        cells << QStringList{
            whole(e.at(0)),     e.at(1).toString(),
            e.at(2).toString(), e.at(3).toString(),
            e.at(4).toString(), e.at(5).toString(),
            timeText(e.at(6)),  e.at(7).toString(),
            number(e.at(8), 2), whole(e.at(9)),
            whole(e.at(10)),    e.at(11).toString() == QLatin1String("S") ? QStringLiteral("reversed") : QString()};
    }
    QString text =
        table({QStringLiteral("ENTRY"), QStringLiteral("SENDING"), QStringLiteral("NAME"), QStringLiteral("INVOICE"),
               QStringLiteral("NUMBER"), QStringLiteral("SERIES"), QStringLiteral("RECEIVED (UTC)"), QStringLiteral("OPERATOR"),
               QStringLiteral("VALUE"), QStringLiteral("ITEMS"), QStringLiteral("LINES"), QStringLiteral("STATE")},
              cells, {true, false, false, false, false, false, false, false, true, true, true, false});
    // The limit and the order are only stated here: the rows are printed as they came, neither cut
    // nor sorted. The answer's second part is a plain text, and anything but "S" reads as may not.
    text += QStringLiteral("%1 entries (at most 5,000, newest first); this operator %2 reverse receipts\n")
                .arg(rows.size())
                .arg(parts.at(1).toString() == QLatin1String("S") ? QStringLiteral("may") : QStringLiteral("may not"));
    return text;
}

// The three packets joined as the client joins them: items after their
// entry, lines after their item.
QString notesText(const QVariant &answer, QString *error)
{
    QVariantList parts;
    QList<QVariantList> entries, items, lines;
    if (!listOf(answer, 3, &parts)) {
        *error = QStringLiteral("not [entries, items, lines]");
        return QString();
    }
    if (!rowsOf(parts.at(0), records::layouts::cdsNotaEntradas(), &entries, error)
        || !rowsOf(parts.at(1), records::layouts::cdsNotaItens(), &items, error)
        || !rowsOf(parts.at(2), records::layouts::cdsNotaDivergencias(), &lines, error))
        return QString();
    // Indexes into items and lines by key, so that each entry finds its own without a search
    // through all. A line of item 0001 in entry 12 is under "12/0001". The lists keep the packet's
    // order.
    QHash<QString, QList<qsizetype>> itemsOf, linesOf;
    for (qsizetype i = 0; i < items.size(); ++i)
        itemsOf[whole(items.at(i).at(0))] << i;
    for (qsizetype i = 0; i < lines.size(); ++i)
        linesOf[whole(lines.at(i).at(0)) + u'/' + lines.at(i).at(1).toString()] << i;
    // Stays empty when there are no entries, which is also what a failure returns; the caller
    // tells them apart by *error.
    QString text;
    for (const QVariantList &n : std::as_const(entries)) {
        text += QStringLiteral("entry %1%2\n")
                    .arg(whole(n.at(0)), n.at(13).toString() == QLatin1String("S") ? QStringLiteral(" (reversed)") : QString());
        text += QStringLiteral("  from %1 %2 to %3 %4, processed at %5 %6\n")
                    .arg(n.at(1).toString(), n.at(2).toString(), n.at(3).toString(), n.at(4).toString(), n.at(5).toString(),
                         n.at(6).toString());
        text += QStringLiteral("  invoice %1, number %2, series %3, value %4; received by %5 at %6 UTC\n")
                    .arg(n.at(9).toString(), n.at(10).toString(), n.at(11).toString(), number(n.at(12), 2), n.at(7).toString(),
                         timeText(n.at(8)));
        QList<QStringList> cells;
        // An entry without items gets an empty list from value() and prints the titles alone.
        for (const qsizetype i : itemsOf.value(whole(n.at(0)))) {
            const QVariantList &item = items.at(i);
            cells << QStringList{item.at(1).toString(), item.at(2).toString(), item.at(3).toString(), number(item.at(4), 3),
                                 number(item.at(5), 3), number(item.at(6), 2), number(item.at(7), 2), QString()};
            // The key must be built just as in linesOf above, or the discrepancies would silently
            // be left out.
            for (const qsizetype l : linesOf.value(whole(item.at(0)) + u'/' + item.at(1).toString())) {
                const QVariantList &line = lines.at(l);
                // A discrepancy takes a row of its own after its item, and an item may have
                // several. simplified() closes the double space that an empty part leaves in the
                // text.
                cells << QStringList{QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QStringLiteral("%1 %2 = %3 %4 (register %5)")
                                         .arg(line.at(2).toString(), number(line.at(3), 3), number(line.at(4), 2),
                                              line.at(5).toString(), whole(line.at(6)))
                                         .simplified()};
            }
        }
        text +=
            table({QStringLiteral("ITEM"), QStringLiteral("PRODUCT"), QStringLiteral("NAME"), QStringLiteral("SENT"),
                   QStringLiteral("RECEIVED"), QStringLiteral("UNIT"), QStringLiteral("TOTAL"), QStringLiteral("DISCREPANCY")},
                  cells, {false, false, false, true, true, true, true, false});
        text += u'\n';
    }
    return text;
}

} // namespace server
