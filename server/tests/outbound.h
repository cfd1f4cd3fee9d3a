#pragma once

// Outbound packets as a client would send them: the layouts of cdsNotasAux
// and cdsItensAux, keys as given, every other cell a stand-in value (the
// server must not read them).

#include "records/layouts.h"
#include "records/packet.h"

#include <QStringList>

inline QVariant standIn(const records::FieldDef &field, const QMap<QString, QString> &texts)
{
    if (texts.contains(field.name))
        return texts.value(field.name);
    switch (field.kind) {
    case records::FieldKind::Text:
        return QString();
    case records::FieldKind::Float:
        return 999.0;
    case records::FieldKind::DateTime:
        return 45000.0;
    }
    return {};
}

// Keys as "branch/entry".
inline QByteArray invoicesPacket(const QStringList &keys)
{
    records::Packet p;
    p.fields = records::layouts::cdsNotasAux().fields;
    for (const QString &key : keys) {
        const QStringList k = key.split(u'/');
        QVariantList row;
        for (const auto &f : p.fields)
            row << standIn(f, {{QStringLiteral("CDFILIAL"), k.value(0)}, {QStringLiteral("NRLANCTONF"), k.value(1)}});
        p.rows << row;
    }
    return records::encodePacket(p);
}

// Keys as "branch/entry/sequence".
inline QByteArray itemsPacket(const QStringList &keys)
{
    records::Packet p;
    p.fields = records::layouts::cdsItensAux().fields;
    for (const QString &key : keys) {
        const QStringList k = key.split(u'/');
        QVariantList row;
        for (const auto &f : p.fields)
            row << standIn(f, {{QStringLiteral("CDFILIAL"), k.value(0)},
                               {QStringLiteral("NRLANCTONF"), k.value(1)},
                               {QStringLiteral("NRSEQITPROD"), k.value(2)},
                               {QStringLiteral("CDPRODUTO"), QStringLiteral("FAKE")}});
        p.rows << row;
    }
    return records::encodePacket(p);
}
