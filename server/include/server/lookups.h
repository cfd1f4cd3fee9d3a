#pragma once

#include "server/database.h"

#include "protocol/server.h"

#include <QString>
#include <QVariantList>

namespace server {

// The host's two lookups, served beside getNotas and GeraEntrada so that a
// clerk's machine needs no database credentials of its own. Read-only; any
// active logged-in operator may read them (the branches are every branch,
// as the sending branch of a transfer need not be one of the operator's).
// The statements are the module's own, with the values bound.
//
//   getFiliais(P_CDFILIAL, P_TCDFILIAL)  branches: CDFILIAL, NMFILIAL where
//       CDFILIAL = P_CDFILIAL or P_TCDFILIAL = 'T', by CDFILIAL; each
//       argument a text or null (null matches nothing, as in SQL)
//   getTiposOperacao()                   transfer types ('S', 'L'):
//       CDTIPOOPER, NMTIPOOPER, by CDTIPOOPER
//
// The answer is a data packet of those fields; the arguments go back as
// they came.
inline const QString BranchLookupMethod = QStringLiteral("getFiliais");
inline const QString OperationTypeLookupMethod = QStringLiteral("getTiposOperacao");

bool isLookupMethod(const QString &method);

// Runs one of them for `operatorName`. Refusals: bad-arguments (count or
// kind), denied (the operator is not active), server (the database failed;
// details logged).
protocol::Reply runLookup(DbConnection &connection, const QString &operatorName, const QString &method,
                          const QVariantList &arguments);

} // namespace server
