/*
 * Builds and reads row packets against a records::Layout. The writer takes its fields from the
 * layout and hands out rows to fill; the reader must have load() succeed before number() and
 * text() can find cells, because load() works out which packet column serves each layout field.
 * readTexts() stands apart: it decodes its own bytes and leaves the loaded packet alone.
 */
#include "server/packetio.h"
#include "session/wiretext.h"

#include "records/packetcheck.h"

namespace server {

PacketWriter::PacketWriter(const records::Layout &layout) : m_layout(layout)
{
    m_packet.fields = layout.fields;
}

// The reference points into the packet's row list, so fill the row before asking for the next one:
// another append may move the rows.
QVariantList &PacketWriter::newRow()
{
    m_packet.rows.append(QVariantList(m_layout.fields.size()));
    return m_packet.rows.last();
}

QByteArray emptyPacket(const records::Layout &layout)
{
    return PacketWriter(layout).encode();
}

bool PacketReader::load(const QByteArray &bytes, QString *error)
{
    records::Packet packet;
    QString why;
    if (!records::decodePacket(bytes, &packet, &why)) {
        *error = why;
        return false;
    }
    // Holds the packet column for each layout field, in layout order. A layout of A, B read from a
    // packet with B, X, A gives 2, 0; the extra X is ignored, and of two columns with the same
    // name the first is used.
    QList<int> columns;
    for (const records::FieldDef &field : m_layout.fields) {
        int found = -1;
        for (int i = 0; i < packet.fields.size(); ++i) {
            if (records::sameFieldName(packet.fields.at(i).name, field.name)) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            *error = QStringLiteral("field %1 is missing").arg(field.name);
            return false;
        }
        if (packet.fields.at(found).kind != field.kind) {
            *error = QStringLiteral("field %1 is %2, not %3")
                         .arg(field.name, records::kindName(packet.fields.at(found).kind), records::kindName(field.kind));
            return false;
        }
        columns << found;
    }
    // number() and text() index cells without checking the row's width, so a short row must be
    // refused here.
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        if (packet.rows.at(r).size() != packet.fields.size()) {
            *error = QStringLiteral("row %1 has %2 cells for %3 fields").arg(r + 1).arg(packet.rows.at(r).size()).arg(packet.fields.size());
            return false;
        }
    }
    // Members change only after every check has passed, so a failed load keeps the earlier packet
    // and its columns.
    m_packet = std::move(packet);
    m_columnOfField = columns;
    return true;
}

bool PacketReader::number(qsizetype row, const QString &fieldName, double *value, QString *error) const
{
    const int field = m_layout.indexOf(fieldName);
    if (field < 0 || row < 0 || row >= m_packet.rows.size()) {
        *error = QStringLiteral("no field %1 in row %2").arg(fieldName).arg(row + 1);
        return false;
    }
    const QVariant cell = m_packet.rows.at(row).at(m_columnOfField.at(field));
    // The stored type decides, not whether the value converts: the text "12" is refused, and so is
    // an empty variant.
    const int type = cell.metaType().id();
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int
        && type != QMetaType::ULongLong) {
        *error = QStringLiteral("row %1: %2 is not a number").arg(row + 1).arg(fieldName);
        return false;
    }
    *value = cell.toDouble();
    return true;
}

bool PacketReader::text(qsizetype row, const QString &fieldName, QString *value, QString *error) const
{
    const int field = m_layout.indexOf(fieldName);
    if (field < 0 || row < 0 || row >= m_packet.rows.size()) {
        *error = QStringLiteral("no field %1 in row %2").arg(fieldName).arg(row + 1);
        return false;
    }
    const QVariant cell = m_packet.rows.at(row).at(m_columnOfField.at(field));
    if (cell.metaType().id() != QMetaType::QString) {
        *error = QStringLiteral("row %1: %2 is not a text").arg(row + 1).arg(fieldName);
        return false;
    }
    const QString s = cell.toString();
    const int size = m_layout.fields.at(field).size;
    // A size of zero or less sets no limit.
    if (size > 0 && s.size() > size) {
        *error = QStringLiteral("row %1: %2 is longer than %3 characters").arg(row + 1).arg(fieldName).arg(size);
        return false;
    }
    if (const qsizetype at = controlCharacterAt(s); at >= 0) {
        *error = QStringLiteral("row %1: %2 %3").arg(row + 1).arg(fieldName, controlCharacterText(s, at));
        return false;
    }
    *value = s;
    return true;
}

bool PacketReader::readTexts(const QByteArray &bytes, const QStringList &fieldNames, QStringList *cells) const
{
    // Texts are gathered apart, so *cells stays untouched on failure.
    QStringList read;
    if (!records::readTextCells(bytes, m_layout, fieldNames, &read))
        return false;
    for (const QString &text : std::as_const(read)) {
        if (controlCharacterAt(text) >= 0)
            return false;
    }
    *cells = std::move(read);
    return true;
}

} // namespace server
