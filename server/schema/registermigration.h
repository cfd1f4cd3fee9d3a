#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// Schema version 8: a register row refers to the item of its entry
// (DIVERGENCIA (NRENTRADA, NRSEQITPROD) to ITEMENTRADA's key,
// DIVERGENCIA_ITEM) instead of four references of its own to the entry, the
// invoice, the receiving branch and the product. Every line of a counted
// receipt is written with its entry and that entry's items, whose own
// references hold the invoice, the branches and the product, so the one
// reference says more (the line is about an item the entry holds) at a
// quarter of the checks: on PostgreSQL each reference is a check per row
// written. A row whose item its entry does not hold is named and the
// migration refused. PostgreSQL alters the table in place; SQLite rebuilds
// it (its caller runs this with foreign keys off and checks them
// afterwards), its checks of the reason and the state written as
// comparisons. Runs inside the caller's transaction.
bool tieRegisterToEntryItems(DbConnection &connection, QString *error);

} // namespace server
