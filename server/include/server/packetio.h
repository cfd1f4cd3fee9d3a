#pragma once

#include "records/field.h"
#include "records/packet.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace server {

// Builds a packet in a layout: rows start all null and cells are set by
// column. Cells are QString for texts and double for floats and date-times
// (OLE days).
class PacketWriter
{
public:
    explicit PacketWriter(const records::Layout &layout);

    int column(const QString &fieldName) const { return m_layout.indexOf(fieldName); }
    QVariantList &newRow();
    qsizetype rowCount() const { return m_packet.rows.size(); }
    void reserve(qsizetype rows) { m_packet.rows.reserve(rows); }
    QByteArray encode() const { return records::encodePacket(m_packet); }

private:
    const records::Layout &m_layout;
    records::Packet m_packet;
};

// An empty packet in a layout.
QByteArray emptyPacket(const records::Layout &layout);

// A packet from a client, checked against a layout: it must carry every
// field of the layout with the same kind (extra fields are ignored, as a
// record set loading it would; names match whatever their letter case, by
// records::sameFieldName). Cells are then read by the layout's field names.
class PacketReader
{
public:
    explicit PacketReader(const records::Layout &layout) : m_layout(layout) {}

    // False with *error when the bytes are no packet or miss a field.
    bool load(const QByteArray &bytes, QString *error);
    qsizetype rowCount() const { return m_packet.rows.size(); }
    // A text cell of a layout field; false when the cell is not a text
    // within the field's size (*error says which row and field).
    bool text(qsizetype row, const QString &fieldName, QString *value, QString *error) const;
    // A number cell of a layout field; false when the cell is no number.
    bool number(qsizetype row, const QString &fieldName, double *value, QString *error) const;

    // The cells of the text fields `fieldNames` of every row, row after row,
    // read straight from the bytes with no variant per cell (by
    // records::readTextCells, which matches names as load() does). True only when
    // load() would take the packet and text() would give every one of those
    // cells; otherwise false, without saying why (load() and text() do).
    bool readTexts(const QByteArray &bytes, const QStringList &fieldNames, QStringList *cells) const;

private:
    const records::Layout &m_layout;
    records::Packet m_packet;
    QList<int> m_columnOfField;          // layout field -> packet column
};

} // namespace server
