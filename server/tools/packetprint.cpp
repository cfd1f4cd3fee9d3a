/*
 * Turns the values a server call answers into text for people and scripts: packets into an aligned
 * table, CSV or JSON, single values into words or JSON. The packet functions decode the bytes
 * themselves and report bytes they cannot decode each in its own form. Table and CSV share
 * displayFormats and cellText, while valueJson calls itself for lists and packetJson for byte
 * arrays. Nothing is kept between calls.
 */
#include "server/tools/packetprint.h"
#include "server/oledate.h"
#include "server/tools/refusalwords.h"

#include "protocol/value.h"
#include "records/displayformat.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace server {

namespace {

// The display format of each float field: the named layout's own, else the
// first layout that gives that field one (the outbound layouts carry none),
// so amounts and quantities read as the clerk's grids show them.
QHash<QString, QString> displayFormats(const QString &layoutName)
{
    // The order counts: when several layouts format the same field, the second pass below takes
    // the format from the one listed first.
    const QList<const records::Layout *> layouts{
        &records::layouts::cdsNotas(),    &records::layouts::cdsItemProduto(),  &records::layouts::cdsNotasAux(),
        &records::layouts::cdsItensAux(), &records::layouts::cdsNotasOk(),      &records::layouts::cdsSemVige(),
        &records::layouts::cdsIrrEsto(),  &records::layouts::cdsDivergOk(),     &records::layouts::cdsDivergencias(),
        &records::layouts::cdsTransito(), &records::layouts::cdsTransitoPares()};
    QHash<QString, QString> formats;
    // Without a layout name no format is looked up at all, and cellText falls back on its plain
    // form for floats.
    if (layoutName.isEmpty())
        return formats;
    // The named layout goes first so that its formats win. A name that matches none of the layouts
    // adds nothing here and leaves all fields to the next pass.
    for (const records::Layout *layout : layouts) {
        if (layout->name != layoutName)
            continue;
        for (const records::FieldDef &f : layout->fields) {
            if (!f.displayFormat.isEmpty())
                formats.insert(f.name, f.displayFormat);
        }
    }
    for (const records::Layout *layout : layouts) {
        for (const records::FieldDef &f : layout->fields) {
            // The contains check protects what is already there, both the named layout's formats
            // and those of layouts earlier in the list.
            if (!f.displayFormat.isEmpty() && !formats.contains(f.name))
                formats.insert(f.name, f.displayFormat);
        }
    }
    return formats;
}

QString cellText(const QVariant &cell, records::FieldKind kind, const QString &format = QString())
{
    if (!cell.isValid() || cell.isNull())
        return QString();
    switch (kind) {
    case records::FieldKind::DateTime: {
        // A day number that gives no date shows as an empty cell, the same as a null.
        const auto date = dateFromOle(cell.toDouble());
        return date ? date->toString(Qt::ISODate) : QString();
    }
    case records::FieldKind::Float:
        if (!format.isEmpty())
            return records::formatDisplayNumber(cell.toDouble(), format);
        // Rounds to three decimals and cuts the zeros at the end: 12.500 becomes 12.5 and 100.000
        // becomes 100. The three fixed decimals matter, because without a point the pattern would
        // eat the zeros of 100 itself.
        return QString::number(cell.toDouble(), 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    case records::FieldKind::Text:
        break;
    }
    return cell.toString();
}

} // namespace

QString packetTable(const QString &title, const QByteArray &bytes, const QString &layoutName)
{
    records::Packet packet;
    QString error;
    if (!records::decodePacket(bytes, &packet, &error))
        return QStringLiteral("%1: not a packet (%2)\n").arg(title, error);
    const QHash<QString, QString> formats = displayFormats(layoutName);
    // Refusals get their meaning in words as a last column.
    int errorColumn = -1;
    for (int c = 0; c < packet.fields.size(); ++c) {
        if (packet.fields.at(c).name == records::fields::DSERRO)
            errorColumn = c;
    }
    // Calling refusalWords without a code asks whether this layout has such words at all; only
    // then, and only with an error column present, is the REASON column added.
    const bool explained = errorColumn >= 0 && !refusalWords(layoutName, QString()).isEmpty();
    QList<QStringList> cells;
    QList<int> widths;
    QStringList header;
    for (const records::FieldDef &f : packet.fields) {
        header << f.name;
        widths << int(f.name.size());
    }
    if (explained) {
        header << QStringLiteral("REASON");
        widths << int(header.last().size());
    }
    // Texts are collected before anything is laid out, because each column's width is known only
    // after its last row. A row shorter than the field list gives empty cells.
    for (const QVariantList &row : packet.rows) {
        QStringList line;
        for (int c = 0; c < packet.fields.size(); ++c) {
            const records::FieldDef &f = packet.fields.at(c);
            const QString text = cellText(row.value(c), f.kind, formats.value(f.name));
            widths[c] = std::max(widths[c], int(text.size()));
            line << text;
        }
        if (explained) {
            line << refusalWords(layoutName, row.value(errorColumn).toString());
            widths.last() = std::max(widths.last(), int(line.last().size()));
        }
        cells << line;
    }
    auto format = [&](const QStringList &line) {
        QStringList padded;
        for (int c = 0; c < line.size(); ++c) {
            // The REASON column has no field definition, so the index is checked before the kind
            // is looked up; without that check at() would run past the fields.
            const bool right = c < packet.fields.size() && packet.fields.at(c).kind == records::FieldKind::Float;
            padded << (right ? line.at(c).rightJustified(widths.at(c)) : line.at(c).leftJustified(widths.at(c)));
        }
        return padded.join(QStringLiteral("  ")).trimmed();
    };
    QString out = QStringLiteral("%1 (%2 rows)\n").arg(title).arg(packet.rows.size());
    // A packet without fields has no columns to draw, so the title and row count are the whole
    // answer.
    if (packet.fields.isEmpty())
        return out;
    out += format(header) + u'\n';
    QStringList rule;
    for (int w : std::as_const(widths))
        rule << QString(w, u'-');
    out += rule.join(QStringLiteral("  ")) + u'\n';
    for (const QStringList &line : std::as_const(cells))
        out += format(line) + u'\n';
    return out;
}

QJsonValue packetJson(const QByteArray &bytes)
{
    records::Packet packet;
    QString error;
    // The failure is returned as an ordinary object, so valueJson can place it inside a larger
    // document where the packet would have been.
    if (!records::decodePacket(bytes, &packet, &error))
        return QJsonObject{{QStringLiteral("error"), error}};
    QJsonArray fields;
    for (const records::FieldDef &f : packet.fields)
        fields.append(QJsonObject{{QStringLiteral("name"), f.name},
                                  {QStringLiteral("kind"), records::kindName(f.kind)},
                                  {QStringLiteral("size"), f.size}});
    QJsonArray rows;
    for (const QVariantList &row : packet.rows) {
        QJsonArray line;
        for (int c = 0; c < packet.fields.size(); ++c) {
            const QVariant cell = row.value(c);
            if (!cell.isValid() || cell.isNull())
                line.append(QJsonValue::Null);
            else if (packet.fields.at(c).kind == records::FieldKind::DateTime)
                line.append(cellText(cell, records::FieldKind::DateTime));
            else if (packet.fields.at(c).kind == records::FieldKind::Float)
                line.append(cell.toDouble());
            else
                line.append(cell.toString());
        }
        rows.append(line);
    }
    return QJsonObject{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}};
}

QJsonValue valueJson(const QVariant &value)
{
    const int id = value.metaType().id();
    if (!value.isValid())
        return QJsonValue::Null;
    // Any byte array is taken for a packet; one that is not shows up as packetJson's error object.
    if (id == QMetaType::QByteArray)
        return packetJson(value.toByteArray());
    if (id == qMetaTypeId<protocol::OleDate>()) {
        const auto date = dateFromOle(value.value<protocol::OleDate>().days);
        return date ? QJsonValue(date->toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
    }
    if (id == QMetaType::QVariantList) {
        QJsonArray array;
        // The recursion lets packets, dates and further lists inside a list take the same forms as
        // at the top level.
        for (const QVariant &v : value.toList())
            array.append(valueJson(v));
        return array;
    }
    if (id == QMetaType::QString)
        return value.toString();
    return QJsonValue::fromVariant(value);
}

QString valueText(const QVariant &value)
{
    const int id = value.metaType().id();
    if (!value.isValid())
        return QStringLiteral("(null)");
    if (id == qMetaTypeId<protocol::OleDate>()) {
        const auto date = dateFromOle(value.value<protocol::OleDate>().days);
        return date ? date->toString(Qt::ISODate) : QStringLiteral("(no date)");
    }
    // Only the size is given, as a packet's contents are packetTable's work.
    if (id == QMetaType::QByteArray)
        return QStringLiteral("(packet of %1 bytes)").arg(value.toByteArray().size());
    return value.toString();
}

// A success ends in a line break at the least, so an empty result means failure and callers may
// test for just that.
QString packetCsv(const QByteArray &bytes, const QString &layoutName, QString *error)
{
    records::Packet packet;
    if (!records::decodePacket(bytes, &packet, error))
        return QString();
    const QHash<QString, QString> formats = displayFormats(layoutName);
    auto quoted = [](QString text) {
        if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
            return text;
        // Quotes inside are doubled before the outer pair is added: 3" pipe comes out as "3""
        // pipe".
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + text + u'"';
    };
    QStringList lines;
    QStringList header;
    for (const records::FieldDef &f : std::as_const(packet.fields))
        header << quoted(f.name);
    lines << header.join(u',');
    for (const QVariantList &row : std::as_const(packet.rows)) {
        QStringList cells;
        for (qsizetype c = 0; c < packet.fields.size(); ++c) {
            const records::FieldDef &f = packet.fields.at(c);
            const QVariant cell = row.value(c);
            if (f.kind == records::FieldKind::Float && cell.isValid() && !cell.isNull()) {
                const QString format = formats.value(f.name);
                const qsizetype point = format.indexOf(u'.');
                // The decimals are the characters after the point in the format: "#,##0.00" has 8
                // characters with the point at index 5, so 8 - 5 - 1 = 2. QString::number writes a
                // point in any locale and no grouping, so the number needs no quotes.
                const int decimals = point < 0 ? 0 : int(format.size() - point - 1);
                cells << QString::number(cell.toDouble(), 'f', decimals);
                continue;
            }
            cells << quoted(cellText(cell, f.kind));
        }
        lines << cells.join(u',');
    }
    return lines.join(u'\n') + u'\n';
}

} // namespace server
