/*
 * Writes the opening and closing of a CBOR record packet around rows the caller streams itself:
 * writePacketStart returns with the outer map and the rows array still open, and writePacketEnd
 * closes both on the same writer.
 */
#include "internal/packetwriter.h"

namespace records::internal {

void writePacketStart(QCborStreamWriter &writer, const QList<FieldDef> &fields, quint64 rows)
{
    writer.startMap(4);
    writer.append(QLatin1StringView("format"));
    writer.append(QLatin1StringView(PacketFormatTag));
    writer.append(QLatin1StringView("version"));
    writer.append(PacketVersion);
    writer.append(QLatin1StringView("fields"));
    writer.startArray(quint64(fields.size()));
    for (const FieldDef &def : fields) {
        writer.startMap(4);
        writer.append(QLatin1StringView("name"));
        writer.append(def.name);
        writer.append(QLatin1StringView("kind"));
        writer.append(kindName(def.kind));
        writer.append(QLatin1StringView("size"));
        // Only a text field carries its size, a negative one written as 0; other kinds get 0
        // whatever def.size holds.
        writer.append(def.kind == FieldKind::Text ? qint64(std::max(def.size, 0)) : qint64(0));
        writer.append(QLatin1StringView("fixed"));
        writer.append(def.fixed);
        writer.endMap();
    }
    writer.endArray();
    writer.append(QLatin1StringView("rows"));
    writer.startArray(rows);
}

void writePacketEnd(QCborStreamWriter &writer)
{
    writer.endArray();
    writer.endMap();
}

} // namespace records::internal
