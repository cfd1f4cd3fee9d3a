#include "server/tools/packetprint.h"
#include "server/oledate.h"

#include "protocol/value.h"
#include "records/packet.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace server {

namespace {

QString cellText(const QVariant &cell, records::FieldKind kind)
{
    if (!cell.isValid() || cell.isNull())
        return QString();
    switch (kind) {
    case records::FieldKind::DateTime: {
        const auto date = dateFromOle(cell.toDouble());
        return date ? date->toString(Qt::ISODate) : QString();
    }
    case records::FieldKind::Float:
        return QString::number(cell.toDouble(), 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    case records::FieldKind::Text:
        break;
    }
    return cell.toString();
}

} // namespace

QString packetTable(const QString &title, const QByteArray &bytes)
{
    records::Packet packet;
    QString error;
    if (!records::decodePacket(bytes, &packet, &error))
        return QStringLiteral("%1: not a packet (%2)\n").arg(title, error);
    QList<QStringList> cells;
    QList<int> widths;
    QStringList header;
    for (const records::FieldDef &f : packet.fields) {
        header << f.name;
        widths << int(f.name.size());
    }
    for (const QVariantList &row : packet.rows) {
        QStringList line;
        for (int c = 0; c < packet.fields.size(); ++c) {
            const QString text = cellText(row.value(c), packet.fields.at(c).kind);
            widths[c] = std::max(widths[c], int(text.size()));
            line << text;
        }
        cells << line;
    }
    auto format = [&](const QStringList &line) {
        QStringList padded;
        for (int c = 0; c < line.size(); ++c) {
            const bool right = packet.fields.at(c).kind == records::FieldKind::Float;
            padded << (right ? line.at(c).rightJustified(widths.at(c)) : line.at(c).leftJustified(widths.at(c)));
        }
        return padded.join(QStringLiteral("  ")).trimmed();
    };
    QString out = QStringLiteral("%1 (%2 rows)\n").arg(title).arg(packet.rows.size());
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
    if (id == QMetaType::QByteArray)
        return packetJson(value.toByteArray());
    if (id == qMetaTypeId<protocol::OleDate>()) {
        const auto date = dateFromOle(value.value<protocol::OleDate>().days);
        return date ? QJsonValue(date->toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
    }
    if (id == QMetaType::QVariantList) {
        QJsonArray array;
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
    if (id == QMetaType::QByteArray)
        return QStringLiteral("(packet of %1 bytes)").arg(value.toByteArray().size());
    return value.toString();
}

} // namespace server
