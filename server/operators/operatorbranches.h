#pragma once

#include "server/database.h"

#include <QString>
#include <QStringList>

namespace server {

// Replaces the branches the operator may work on, inside the caller's
// transaction: every branch must exist (else *error names it and nothing is
// written), each is stored once, *stored gets them in the order given.
bool replaceOperatorBranches(DbConnection &connection, const QString &name, const QStringList &branches,
                             QStringList *stored, QString *error);

} // namespace server
