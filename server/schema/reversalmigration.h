#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// Schema version 7, the part SQL text alone cannot write once for both
// databases: an entry may be reversed (ENTRADA.IDESTORNADA), so the source
// invoice's uniqueness holds over live entries only (the unique index
// ENTRADA_ORIGEM_VIVA instead of the constraint ENTRADA_ORIGEM), and a
// register row may be closed as reversed (IDSITUACAO 'E'), one open or
// settled row per invoice line (the unique index DIVERGENCIA_LINHA over
// rows not reversed instead of the constraint). PostgreSQL alters the two
// tables in place; SQLite, which cannot drop a table's constraint, rebuilds
// them under their own definitions with those parts changed (its caller
// runs this with foreign keys off and checks them afterwards). Runs inside
// the caller's transaction.
bool allowReversedEntries(DbConnection &connection, QString *error);

} // namespace server
