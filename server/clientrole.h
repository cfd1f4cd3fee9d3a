#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// The client programs' own PostgreSQL role (the host's lookups on the
// shared connection): it may log in, read FILIAL and TIPOOPERAC, and
// nothing else: not the operators, not stock, no writes. So a clerk's
// machine holds no credentials that pass the server's rules.
//
// Creates the role, or brings an existing one back to exactly that (its
// password set again, every other right on the schema's tables taken
// away); running it again changes nothing. The server's database user needs
// the CREATEROLE right. False with *error; the transaction is rolled back.
bool ensureClientRole(DbConnection &connection, const QString &role, const QString &password, QString *error);

} // namespace server
