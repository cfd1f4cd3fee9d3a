#pragma once

#include <QString>

namespace server {

// What a row of a confirmation's refusal packets means, in words for the
// administrator: cdsIrrEsto rows (DSERRO "IrreEsto", or the code of the
// series to register) and cdsSemVige rows (an item without a valid analysis
// profile). An empty text for any other packet.
QString refusalWords(const QString &packetName, const QString &errorCode);

} // namespace server
