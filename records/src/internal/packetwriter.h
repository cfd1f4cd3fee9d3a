#pragma once

#include "records/field.h"

#include <QCborStreamWriter>

namespace records::internal {

// The packet layout (docs/packet-format.md): a map of four entries,
//   "format": "qtr-records", "version": 1,
//   "fields": [ {"name", "kind", "size", "fixed"} ... ],
//   "rows": [ [cell ...] ... ]
// written in that order; the caller writes `rows` cells after the header
// and then calls writePacketEnd.
inline const char *const PacketFormatTag = "qtr-records";
constexpr int PacketVersion = 1;

void writePacketStart(QCborStreamWriter &writer, const QList<FieldDef> &fields, quint64 rows);
void writePacketEnd(QCborStreamWriter &writer);

} // namespace records::internal
