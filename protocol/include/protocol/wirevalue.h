#pragma once

#include "protocol/export.h"

#include <QCborValue>

class QCborStreamWriter;
#include <QString>
#include <QVariant>

namespace protocol {

// CBOR tag that marks an OLE Automation date (days since 30 December 1899)
// on the wire; the tagged item is a double or an integer. Taken from the
// first-come-first-served range; 0x4F4C45 spells "OLE".
inline constexpr quint64 OleDateTag = 0x4F4C45;

// Deepest nesting of arrays inside one value (an answer is one level).
inline constexpr int MaxValueDepth = 8;

// Value <-> CBOR, for the kinds listed in protocol/value.h. Texts become CBOR
// text, integers CBOR integers, doubles CBOR floats, dates the tagged number,
// packets byte strings, lists arrays, null CBOR null. Anything else (booleans,
// maps, other tags, QDate, ...) is refused with a message naming the kind;
// *out is left untouched on failure.
QTR_PROTOCOL_EXPORT bool toCbor(const QVariant &value, QCborValue *out, QString *error);
QTR_PROTOCOL_EXPORT bool fromCbor(const QCborValue &value, QVariant *out, QString *error);

// Writes a wire value (isWireValue() true) as toCbor() then
// QCborValue::toCbor() would, item by item: a large packet is copied once.
QTR_PROTOCOL_EXPORT void writeWireValue(QCborStreamWriter &writer, const QVariant &value);

// A short name of a value's kind for error messages ("text", "date", ...).
QTR_PROTOCOL_EXPORT QString wireKindName(const QVariant &value);

} // namespace protocol
