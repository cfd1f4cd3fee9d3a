/*
 * Decodes an answer packet once, on construction, and then finds its cells by field name through
 * column(), so tests don't depend on the order of the fields.
 */
#pragma once

// Reading answer packets in tests: cells by field name.

#include "records/packet.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

struct DecodedPacket
{
    bool ok = false;
    QString error;
    records::Packet packet;

    // A failed decoding doesn't throw: `ok` turns false and `error` is there for the reason, so
    // check `ok` before trusting the cells.
    explicit DecodedPacket(const QByteArray &bytes) { ok = records::decodePacket(bytes, &packet, &error); }

    int column(const QString &field) const
    {
        for (int i = 0; i < packet.fields.size(); ++i) {
            if (packet.fields.at(i).name == field)
                return i;
        }
        return -1;
    }
    qsizetype rows() const { return packet.rows.size(); }
    // An unknown field (column -1) or a row out of range gives an invalid QVariant, which text()
    // turns into an empty string.
    QVariant cell(qsizetype row, const QString &field) const { return packet.rows.value(row).value(column(field)); }
    QString text(qsizetype row, const QString &field) const { return cell(row, field).toString(); }
    // Each row's values of the fields given, joined by "/".
    QStringList keys(const QStringList &fields) const
    {
        QStringList out;
        for (qsizetype r = 0; r < rows(); ++r) {
            QStringList parts;
            for (const QString &f : fields)
                parts << text(r, f);
            out << parts.join(u'/');
        }
        return out;
    }
    QStringList fieldNames() const
    {
        QStringList names;
        for (const auto &f : packet.fields)
            names << f.name;
        return names;
    }
};
