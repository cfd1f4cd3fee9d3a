#pragma once

#include "server/database.h"
#include "server/entrynote.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlError>

namespace server {

// The statements of the entries' list and of the receiving note, plain
// bound reads on both databases; each in one snapshot. False with *error on
// a database error.

// The entries received by `receiving` at `from` or later and before `to`
// (instants; DTHRENTRADA is stored in UTC), of the invoice number `invoiceNumber` unless empty
// (leading zeros ignored on both sides), newest first, at most `limit`.
bool listEntries(DbConnection &c, const QString &receiving, const QDateTime &from, const QDateTime &to,
                 const QString &invoiceNumber, int limit, QList<EntrySummary> *entries, QSqlError *error);

// The notes of the entries `numbers` that exist, by number; `received` of
// each item is left for the caller (receivedIntoPlace).
bool readEntryNotes(DbConnection &c, const QList<qint64> &numbers, QHash<qint64, EntryNote> *notes, QSqlError *error);

// A timestamp column as the drivers give it back as text (PostgreSQL
// "2025-03-01 10:00:00.123", SQLite the ISO text Qt bound), as UTC; invalid
// for null or anything unreadable.
QDateTime utcTimestamp(const QVariant &text);

} // namespace server
