#pragma once

// The anchor of getNotas on SQLite: the same rows read by the same
// statements through SQLite's own API, every column fetched (texts as
// bytes, amounts as integers), no packet built.

#include "server/database.h"
#include "server/getnotas.h"

struct sqlite3;

// The plain read itself on an open SQLite handle; returns the bytes and
// integers seen, so the reads cannot be left out.
qint64 plainReadSqlite(sqlite3 *db, const server::InvoiceFilter &filter);

// Milliseconds of one plain read inside a read snapshot; -1 when it saw
// nothing (a wrong filter).
double plainReadSqliteMs(server::DbConnection &c, const server::InvoiceFilter &filter);
