#pragma once

#include "records/export.h"
#include "records/field.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace records {

// What a program that takes packets from outside (the server) reads of them
// straight from their bytes, by the rules of docs/packet-format.md: the
// reader a record set loads with, field names matched as sameFieldName()
// matches them.

// A packet checked against the layout it must have, before any row is
// built from it: every field of the layout present with its kind (extra
// fields are allowed), at most `maxRows` rows, each with one cell per field
// of the packet. Refused at the first fault,
// so a packet of millions of empty rows (or of rows of a layout nobody
// asked for) costs nothing but its bytes. False with *error naming the
// fault (rows counted from 1). A packet whose bytes are broken passes here:
// decoding it says how.
QTR_RECORDS_EXPORT bool checkPacketShape(const QByteArray &bytes, const Layout &layout, qsizetype maxRows,
                                         QString *error);

// The cells of the text fields `fieldNames` of `layout`, every row's in the
// order of `fieldNames`, row after row, with no variant per cell: the keys of
// a request. True only when the packet is whole, declares every field of the
// layout with its kind, and each of those cells is a text (not null) within
// its field's size; otherwise false with *error (when given) saying why.
QTR_RECORDS_EXPORT bool readTextCells(const QByteArray &bytes, const Layout &layout, const QStringList &fieldNames,
                                      QStringList *cells, QString *error = nullptr);

} // namespace records
