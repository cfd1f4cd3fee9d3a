/*
 * Builds an encoded packet in another layout from chosen rows of a fetched one, matching columns
 * by name.
 */
#include "benchpackets.h"

int columnOf(const records::Packet &packet, const QString &name)
{
    for (int i = 0; i < packet.fields.size(); ++i) {
        if (packet.fields.at(i).name == name)
            return i;
    }
    return -1;
}

QByteArray outbound(const records::Packet &from, const records::Layout &layout, const QSet<QString> &entries)
{
    records::Packet to;
    to.fields = layout.fields;
    const int entryColumn = columnOf(from, QStringLiteral("NRLANCTONF"));
    // Source column for each target field, looked up once rather than per row; -1 marks a field to
    // be sent as null.
    QList<int> source;
    for (const records::FieldDef &f : layout.fields)
        source << columnOf(from, f.name);
    for (const QVariantList &row : from.rows) {
        // Without an NRLANCTONF column the value reads as an empty string, so rows pass only if
        // entries holds one.
        if (!entries.contains(row.value(entryColumn).toString()))
            continue;
        QVariantList copy;
        for (int i : std::as_const(source))
            copy << (i >= 0 ? row.value(i) : QVariant());
        to.rows << copy;
    }
    return records::encodePacket(to);
}
