#pragma once

// Small record sets for the engine's tests.

#include "records/datasource.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QStringList>

namespace fixtures {

// A layout with a key and a value of each kind, for tests that are not about
// the module's own layouts.
inline records::Layout keyed(QStringList indexFieldNames = {})
{
    using records::FieldDef;
    using records::FieldKind;
    records::Layout layout;
    layout.name = QStringLiteral("cdsTeste");
    FieldDef k;
    k.name = QStringLiteral("K");
    k.size = 10;
    FieldDef g;
    g.name = QStringLiteral("G");
    g.size = 4;
    FieldDef v;
    v.name = QStringLiteral("V");
    v.kind = FieldKind::Float;
    FieldDef t;
    t.name = QStringLiteral("T");
    t.kind = FieldKind::DateTime;
    layout.fields = {k, g, v, t};
    layout.indexFieldNames = std::move(indexFieldNames);
    return layout;
}

// Rows of keyed(): "key/group/value", e.g. "a/x/1"; the date is 45000 + value.
inline records::Packet keyedRows(const QStringList &rows)
{
    records::Packet packet;
    packet.fields = keyed().fields;
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char('/'));
        const double value = parts.value(2).toDouble();
        packet.rows.append({parts.value(0), parts.value(1), value, 45000 + value});
    }
    return packet;
}

// The key column of every row shown, in order, by a walk (which runs
// afterScroll like any walk).
inline QStringList walk(records::RecordSet &set, const QString &field = QStringLiteral("K"))
{
    QStringList keys;
    for (set.first(); !set.eof(); set.next())
        keys.append(set.fieldByName(field).asString());
    return keys;
}

// The same without moving the cursor: what a view reads.
inline QStringList shown(const records::RecordSet &set, int field = 0)
{
    QStringList keys;
    for (int r = 0; r < set.recordCount(); ++r)
        keys.append(set.value(r, field).toString());
    return keys;
}

// An item row of cdsItemProduto with the given key; the other fields get
// plausible values.
inline QVariantList itemRow(const QString &branch, const QString &entry, const QString &sequence)
{
    return {branch, entry, sequence, QStringLiteral("P") + sequence,
            QStringLiteral("0102003"), QStringLiteral("Produto ") + sequence,
            2.0, 10.5, 21.0, 0.0,
            QStringLiteral("ALM1"), QStringLiteral("LOC1"), QStringLiteral("L1"), QStringLiteral("S1"),
            QVariant()};
}

inline records::Packet items(const QList<QVariantList> &rows)
{
    records::Packet packet;
    packet.fields = records::layouts::cdsItemProduto().fields;
    packet.rows = rows;
    return packet;
}

// What a data source heard, in order: "state", "refresh", "row:N", "current:N".
class Listener : public QObject
{
public:
    explicit Listener(records::DataSource &source)
    {
        connect(&source, &records::DataSource::stateChanged, this,
                [this] { heard.append(QStringLiteral("state")); });
        connect(&source, &records::DataSource::refreshed, this,
                [this] { heard.append(QStringLiteral("refresh")); });
        connect(&source, &records::DataSource::rowChanged, this,
                [this](int row) { heard.append(QStringLiteral("row:%1").arg(row)); });
        connect(&source, &records::DataSource::currentRowChanged, this,
                [this](int row) { heard.append(QStringLiteral("current:%1").arg(row)); });
        connect(&source, &records::DataSource::suspendedChanged, this, [this](bool suspended) {
            heard.append(suspended ? QStringLiteral("suspended") : QStringLiteral("resumed"));
        });
    }
    QStringList take()
    {
        QStringList out = heard;
        heard.clear();
        return out;
    }
    QStringList heard;
};

} // namespace fixtures
