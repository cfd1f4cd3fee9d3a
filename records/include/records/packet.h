#pragma once

#include "records/export.h"
#include "records/field.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace records {

// A decoded data packet: fields and rows, in the CBOR layout documented in
// docs/packet-format.md. Cells are QString (text), double (float, and
// date-time as OLE days) or a null QVariant.
struct QTR_RECORDS_EXPORT Packet
{
    QList<FieldDef> fields;
    QList<QVariantList> rows;
};

// Decodes a packet; never throws. A truncated, hostile or garbage input gives
// false and a message in *error; no allocation is sized by an unchecked
// length.
QTR_RECORDS_EXPORT bool decodePacket(const QByteArray &bytes, Packet *out, QString *error);
// Encodes fields and rows. A row shorter than the fields is padded with
// nulls, a longer one cut to them; in a float or date-time column a QDateTime
// or QDate is written as OLE days and a cell that is no number as null.
QTR_RECORDS_EXPORT QByteArray encodePacket(const Packet &packet);

} // namespace records
