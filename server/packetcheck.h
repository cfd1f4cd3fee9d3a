#pragma once

#include "records/field.h"

#include <QByteArray>
#include <QString>

namespace server {

// A packet from a client checked against the layout it must have, on its
// bytes and before any row is built from them: every field of the layout
// present with its kind, at most `maxRows` rows, each with one cell per
// field. Refused at the first fault, so a packet of millions of empty rows
// (or of rows of a layout nobody asked for) costs nothing but its bytes.
// False with *error naming the fault (rows counted from 1). A packet whose
// bytes are broken passes here: decoding it says how.
bool checkPacketShape(const QByteArray &bytes, const records::Layout &layout, qsizetype maxRows, QString *error);

} // namespace server
