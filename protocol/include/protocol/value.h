#pragma once

#include "protocol/export.h"

#include <QMetaType>
#include <QVariant>

namespace protocol {

// A date argument or answer element: an OLE Automation date, days since
// 30 December 1899 (0 = no date). Kept apart from plain numbers so that a
// method can tell a date from a number.
struct QTR_PROTOCOL_EXPORT OleDate
{
    double days = 0;
    friend bool operator==(OleDate a, OleDate b) { return a.days == b.days; }
};

// Values a call carries, as QVariants:
//   QString                 text
//   double, qint64, int     number
//   protocol::OleDate       date
//   QByteArray              data packet (records/packet.h)
//   QVariantList            array (answers are arrays of these)
//   QVariant()              null / empty
QTR_PROTOCOL_EXPORT bool isWireValue(const QVariant &value);

} // namespace protocol

Q_DECLARE_METATYPE(protocol::OleDate)
