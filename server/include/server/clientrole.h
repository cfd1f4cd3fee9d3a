#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// The client programs' own PostgreSQL role (the host's lookups on the
// shared connection): it may log in, read FILIAL and TIPOOPERAC, and
// nothing else: not the operators, not stock, no writes. So a clerk's
// machine holds no credentials that pass the server's rules.
//
// Creates the role, or brings an existing one back to exactly that: its
// password set again (sent as a SCRAM-SHA-256 verifier, never in the
// clear), at most `connectionLimit` connections, no settings of its own, no
// memberships, no default privileges given to it, no rights in any schema
// of the database beyond those two tables, and our database's CONNECT taken
// from PUBLIC. Running it again changes nothing. The server's database user
// needs CREATEROLE only (a superuser is needed only to take SUPERUSER,
// REPLICATION or BYPASSRLS away, which the message says). False with *error;
// a right another role gave and ours cannot take back is named.
bool ensureClientRole(DbConnection &connection, const QString &role, const QString &password, int connectionLimit,
                      QString *error);

} // namespace server
