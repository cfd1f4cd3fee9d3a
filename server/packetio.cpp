/*
 * Builds record packets row by row and reads received ones against the layout that the caller
 * expects. A reader has two routes: load() decodes the whole packet and text() then fetches cells
 * one by one with a reason for each refusal, while readTexts() pulls chosen text columns from the
 * bytes and answers only yes or no. A caller can try the quick route first and turn to load() when
 * it says no. Both match field names letter for letter and refuse control characters, so a rule
 * changed in one route belongs in the other too.
 */
#include "server/packetio.h"
#include "server/wiretext.h"

#include "records/recordset.h"

#include <QCborStreamReader>

namespace server {

PacketWriter::PacketWriter(const records::Layout &layout) : m_layout(layout)
{
    m_packet.fields = layout.fields;
}

// Appends a row of invalid variants, one per layout field, and hands out a reference into the row
// list. Fill the row before the next call, because appending may move the rows and end the
// reference.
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
    // Maps each layout field to its column in the packet, which may order its fields otherwise or
    // carry extra ones. A layout of A, B and a packet of B, X, A give 2, 0.
    QList<int> columns;
    for (const records::FieldDef &field : m_layout.fields) {
        int found = -1;
        for (int i = 0; i < packet.fields.size(); ++i) {
            if (packet.fields.at(i).name == field.name) {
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
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        // With each row as wide as the packet's field list, a mapped column is always inside the
        // row when text() looks it up.
        if (packet.rows.at(r).size() != packet.fields.size()) {
            *error = QStringLiteral("row %1 has %2 cells for %3 fields").arg(r + 1).arg(packet.rows.at(r).size()).arg(packet.fields.size());
            return false;
        }
    }
    // Stored only after all checks, so a refused packet leaves the reader with what it held
    // before.
    m_packet = std::move(packet);
    m_columnOfField = columns;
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
    // A size of 0 sets no limit; otherwise the length counts UTF-16 units, so a character outside
    // the basic plane takes two.
    const int size = m_layout.fields.at(field).size;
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

namespace {

bool readCborText(QCborStreamReader &reader, QString *out)
{
    if (!reader.isString())
        return false;
    out->clear();
    for (auto chunk = reader.readString(); chunk.status != QCborStreamReader::EndOfString; chunk = reader.readString()) {
        if (chunk.status != QCborStreamReader::Ok)
            return false;
        *out += chunk.data;
    }
    return true;
}

// The names and kinds the packet's fields are declared with, as written
// (a record set matches them without regard to letter case, load() does
// not). False when the bytes do not get that far.
bool declaredFields(const QByteArray &bytes, QList<std::pair<QString, QString>> *fields)
{
    QCborStreamReader reader(bytes);
    if (!reader.isMap() || !reader.enterContainer())
        return false;
    while (reader.hasNext()) {
        QString key;
        if (!readCborText(reader, &key))
            return false;
        if (key != QLatin1String("fields")) {
            // Field declarations have to come before the rows, or the answer is no. Other keys are
            // skipped with their values, nested up to 16 levels.
            if (key == QLatin1String("rows") || !reader.next(16))
                return false;
            continue;
        }
        if (!reader.isArray() || !reader.enterContainer())
            return false;
        while (reader.hasNext()) {
            if (!reader.isMap() || !reader.enterContainer())
                return false;
            std::pair<QString, QString> field;
            while (reader.hasNext()) {
                QString name;
                if (!readCborText(reader, &name))
                    return false;
                QString *into = name == QLatin1String("name") ? &field.first
                                : name == QLatin1String("kind") ? &field.second
                                                                : nullptr;
                if (into && reader.isString() ? !readCborText(reader, into) : !reader.next(16))
                    return false;
            }
            if (!reader.leaveContainer())
                return false;
            fields->append(field);
        }
        return true;
    }
    return false;
}

} // namespace

bool PacketReader::readTexts(const QByteArray &bytes, const QStringList &fieldNames, QStringList *cells) const
{
    QList<std::pair<QString, QString>> declared;
    if (!declaredFields(bytes, &declared))
        return false;
    // All layout fields are compared, not just those asked for, because load() refuses a packet
    // over any of them.
    for (const records::FieldDef &field : m_layout.fields) {
        const auto found = std::find_if(declared.cbegin(), declared.cend(),
                                        [&](const auto &d) { return d.first == field.name; });
        if (found == declared.cend() || found->second != records::kindName(field.kind))
            return false;
    }
    // The record set's reader is the one decodePacket() uses, with the
    // sizes of the fields read checked as text() checks them.
    records::Layout keys;
    for (const QString &name : fieldNames) {
        const int at = m_layout.indexOf(name);
        if (at < 0 || m_layout.fields.at(at).kind != records::FieldKind::Text)
            return false;
        keys.fields.append(m_layout.fields.at(at));
    }
    records::RecordSet set(keys);
    QString why;
    if (!set.loadPacket(bytes, &why))
        return false;
    QList<records::Field> fields;
    for (int i = 0; i < keys.fields.size(); ++i)
        fields.append(set.field(i));
    // Cells go in flat, row after row in the order of fieldNames: two names and three rows give
    // six cells. A refusal part way leaves the earlier cells in the list, so it counts only when
    // the answer is true.
    cells->clear();
    cells->reserve(qsizetype(set.recordCount()) * fields.size());
    for (set.first(); !set.eof(); set.next()) {
        for (const records::Field &field : std::as_const(fields)) {
            if (field.isNull())
                return false;
            QString text = field.asString();
            if (controlCharacterAt(text) >= 0)
                return false;
            cells->append(std::move(text));
        }
    }
    return true;
}

} // namespace server
