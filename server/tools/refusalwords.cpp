/*
 * Turns a refusal row's packet name and error code into a sentence by exact comparison, with a
 * null string for an unrecognised packet.
 */
#include "server/tools/refusalwords.h"

#include "records/codes.h"

namespace server {

QString refusalWords(const QString &packetName, const QString &errorCode)
{
    if (packetName == QLatin1String("cdsIrrEsto")) {
        if (errorCode == records::IrregularStockError)
            return QStringLiteral("refused: receiving it would leave the stock irregular");
        // Any other code is quoted as the series itself.
        return QStringLiteral("refused: series %1 is not registered for the receiving branch").arg(errorCode);
    }
    if (packetName == QLatin1String("cdsSemVige"))
        return QStringLiteral("refused: the item has no valid analysis profile");
    return QString();
}

} // namespace server
