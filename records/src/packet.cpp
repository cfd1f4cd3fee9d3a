/*
 * Turns packet bytes into a Packet held in memory and back. For decoding, PacketReader drives a
 * PacketSink, which gathers the cells of one row and hands the row over at its end; encoding
 * writes the header, one CBOR array per row and the closing part through a stream writer into a
 * byte array.
 */
#include "records/packet.h"

#include "internal/appenddevice.h"
#include "internal/packetreader.h"
#include "internal/packetwriter.h"

#include <QCborStreamWriter>

namespace records {

namespace {

// Collects a packet into memory as decodePacket promises it.
class PacketSink
{
public:
    explicit PacketSink(Packet &out) : m_out(out) {}

    bool columns(const QList<FieldDef> &fields, quint64 rowsHint, std::vector<bool> *, QString *)
    {
        m_out.fields = fields;
        m_out.rows.reserve(qsizetype(rowsHint));
        m_row.reserve(fields.size());
        return true;
    }
    // The cell methods ignore the column number and append, so a cell lands under its field only
    // when cells arrive in column order with none left out; that is why null() appends an empty
    // QVariant.
    bool text(int, const char *data, qsizetype size, QString *)
    {
        m_row.append(QString::fromUtf8(data, size));
        return true;
    }
    bool number(int, double value, QString *)
    {
        m_row.append(value);
        return true;
    }
    bool null(int, QString *)
    {
        m_row.append(QVariant());
        return true;
    }
    qsizetype byteLimit(int) const { return 0; } // the packet's own sizes are not enforced
    bool endRow(QString *)
    {
        m_out.rows.append(std::move(m_row));
        m_row = QVariantList();
        m_row.reserve(m_out.fields.size());
        return true;
    }

private:
    Packet &m_out;
    QVariantList m_row;
};

} // namespace

bool decodePacket(const QByteArray &bytes, Packet *out, QString *error)
{
    // Decoding goes into a local packet, so a failed read leaves *out as it was. Both pointers may
    // be null.
    Packet decoded;
    PacketSink sink(decoded);
    internal::PacketReader reader(bytes);
    QString message;
    if (!reader.read(sink, &message)) {
        if (error)
            *error = message;
        return false;
    }
    if (out)
        *out = std::move(decoded);
    return true;
}

QByteArray encodePacket(const Packet &packet)
{
    QByteArray out;
    internal::AppendDevice device(out);
    QCborStreamWriter writer(&device);
    const qsizetype columns = packet.fields.size();
    internal::writePacketStart(writer, packet.fields, quint64(packet.rows.size()));
    for (const QVariantList &row : packet.rows) {
        writer.startArray(quint64(columns));
        for (qsizetype c = 0; c < columns; ++c) {
            // The row's array was announced with one entry per field: a short row is filled up
            // with nulls and surplus cells are not written.
            const QVariant cell = c < row.size() ? row.at(c) : QVariant();
            if (cell.isNull() || !cell.isValid()) {
                writer.appendNull();
            } else if (packet.fields.at(c).kind == FieldKind::Text) {
                writer.append(cell.toString());
            } else if (cell.typeId() == QMetaType::QDateTime) {
                // Dates become day counts from 30 December 1899: 1 January 1900 at 18:00 is
                // written as 2.75.
                writer.append(toOleDate(cell.toDateTime()));
            } else if (cell.typeId() == QMetaType::QDate) {
                writer.append(toOleDate(cell.toDate()));
            } else {
                bool ok = false;
                const double value = cell.toDouble(&ok);
                if (ok)
                    writer.append(value);
                else
                    writer.appendNull();
            }
        }
        writer.endArray();
    }
    internal::writePacketEnd(writer);
    writer.setDevice(nullptr);
    device.finish();
    return out;
}

} // namespace records
