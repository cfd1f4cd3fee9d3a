#include "server/tools/entryprint.h"

#include "protocol/value.h"
#include "records/oledate.h"

#include <QLocale>

namespace server {

namespace {

QString timeText(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<protocol::OleDate>())
        return QString();
    const QDateTime at = records::fromOleDate(value.value<protocol::OleDate>().days);
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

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
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], row.at(i).size());
    }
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

bool listOf(const QVariant &value, qsizetype size, QVariantList *list)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    *list = value.toList();
    return size < 0 || list->size() == size;
}

} // namespace

QString entriesTable(const QVariant &answer, QString *error)
{
    QVariantList parts, rows;
    if (!listOf(answer, 2, &parts) || !listOf(parts.at(0), -1, &rows)) {
        *error = QStringLiteral("not [rows, right]");
        return QString();
    }
    QList<QStringList> cells;
    for (const QVariant &r : std::as_const(rows)) {
        QVariantList e;
        if (!listOf(r, 12, &e)) {
            *error = QStringLiteral("a row is not of 12 values");
            return QString();
        }
        cells << QStringList{
            e.at(0).toString(),  e.at(1).toString(),
            e.at(2).toString(),  e.at(3).toString(),
            e.at(4).toString(),  e.at(5).toString(),
            timeText(e.at(6)),   e.at(7).toString(),
            number(e.at(8), 2),  e.at(9).toString(),
            e.at(10).toString(), e.at(11).toString() == QLatin1String("S") ? QStringLiteral("reversed") : QString()};
    }
    QString text =
        table({QStringLiteral("ENTRY"), QStringLiteral("SENDING"), QStringLiteral("NAME"), QStringLiteral("INVOICE"),
               QStringLiteral("NUMBER"), QStringLiteral("SERIES"), QStringLiteral("RECEIVED (UTC)"), QStringLiteral("OPERATOR"),
               QStringLiteral("VALUE"), QStringLiteral("ITEMS"), QStringLiteral("LINES"), QStringLiteral("STATE")},
              cells, {true, false, false, false, false, false, false, false, true, true, true, false});
    text += QStringLiteral("%1 entries (at most 5,000, newest first); this operator %2 reverse receipts\n")
                .arg(rows.size())
                .arg(parts.at(1).toString() == QLatin1String("S") ? QStringLiteral("may") : QStringLiteral("may not"));
    return text;
}

QString notesText(const QVariant &answer, QString *error)
{
    QVariantList notes;
    if (!listOf(answer, -1, &notes)) {
        *error = QStringLiteral("not a list of notes");
        return QString();
    }
    QString text;
    for (const QVariant &value : std::as_const(notes)) {
        QVariantList n, items;
        if (!listOf(value, 15, &n) || !listOf(n.at(14), -1, &items)) {
            *error = QStringLiteral("a note is not of 15 values");
            return QString();
        }
        text +=
            QStringLiteral("entry %1%2\n")
                .arg(n.at(0).toString(), n.at(13).toString() == QLatin1String("S") ? QStringLiteral(" (reversed)") : QString());
        text += QStringLiteral("  from %1 %2 to %3 %4, processed at %5 %6\n")
                    .arg(n.at(1).toString(), n.at(2).toString(), n.at(3).toString(), n.at(4).toString(), n.at(5).toString(),
                         n.at(6).toString());
        text += QStringLiteral("  invoice %1, number %2, series %3, value %4; received by %5 at %6 UTC\n")
                    .arg(n.at(9).toString(), n.at(10).toString(), n.at(11).toString(), number(n.at(12), 2), n.at(7).toString(),
                         timeText(n.at(8)));
        QList<QStringList> cells;
        for (const QVariant &i : std::as_const(items)) {
            QVariantList item, lines;
            if (!listOf(i, 8, &item) || !listOf(item.at(7), -1, &lines)) {
                *error = QStringLiteral("an item is not of 8 values");
                return QString();
            }
            cells << QStringList{item.at(0).toString(), item.at(1).toString(), item.at(2).toString(), number(item.at(3), 3),
                                 number(item.at(4), 3), number(item.at(5), 2), number(item.at(6), 2), QString()};
            for (const QVariant &l : std::as_const(lines)) {
                QVariantList line;
                if (!listOf(l, 5, &line)) {
                    *error = QStringLiteral("a line is not of 5 values");
                    return QString();
                }
                cells << QStringList{QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QString(),
                                     QStringLiteral("%1 %2 = %3 %4 (register %5)")
                                         .arg(line.at(0).toString(), number(line.at(1), 3), number(line.at(2), 2),
                                              line.at(3).toString(), line.at(4).toString())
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
