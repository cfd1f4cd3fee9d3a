#pragma once

#include "server/database.h"
#include "server/receiptdecision.h"

#include <QDateTime>
#include <QList>
#include <QSqlError>
#include <QString>

#include <optional>
#include <vector>

namespace server {

// An entry as its reversal reads it, under its lock.
struct LockedEntry
{
    qint64 number = 0;
    QString branch, invoiceEntry, receiving; // the invoice's key, the receiving branch
    QDateTime at;                            // DTHRENTRADA, UTC
    bool reversed = false;
    // Of an entry reversed: its reversal, by whom and when.
    qint64 reversal = 0;
    QString reversedBy;
    QDateTime reversedAt;
};

// A move of an entry's receipt (MOVESTOQUE without a reversal).
struct EntryMove
{
    QString sequence;
    StockKey position;
    qint64 quantity = 0; // signed thousandths
};

// The reversal's statements, plain bound ones on both databases, inside the
// caller's Transaction. Every function returns false with *error on a
// database error. On PostgreSQL the invoice and then the entry are locked
// (FOR UPDATE), the invoice first as the receipt locks it, and the stock
// positions in key order by their conditional updates; on SQLite the
// transaction holds the database from its start.
class ReversalSet
{
public:
    explicit ReversalSet(DbConnection &connection) : c(connection) {}

    // The receiving branch of an entry, without a lock (for the rights
    // checked before the transaction); *found false for no such entry.
    bool receivingOf(qint64 entry, QString *receiving, bool *found, QSqlError *error);
    // The entry and its invoice locked; *found false for no such entry.
    bool lock(qint64 entry, LockedEntry *locked, bool *found, QSqlError *error);
    // The entry's own moves, in the order written.
    bool moves(qint64 entry, QList<EntryMove> *moves, QSqlError *error);
    // Gives each position its change (`changes` in key order, none zero):
    // the entry's moves undone. When one would go below zero, *shortOf names
    // it (what it holds, what it would give) and the caller rolls back. A
    // missing position holds nothing and is made for a change above zero.
    // PostgreSQL locks the entry's positions in key order in one read and
    // changes them in one statement; SQLite, whose writer holds the whole
    // database, steps through them with statements prepared once.
    struct Short
    {
        StockKey position;
        qint64 held = 0, change = 0;
    };
    bool applyChanges(qint64 entry, const std::vector<std::pair<StockKey, qint64>> &changes, std::optional<Short> *shortOf,
                      QSqlError *error);
    // The reversal record; *number its NRESTORNO.
    bool record(qint64 entry, const QString &who, const QString &reason, const QDateTime &now, qint64 *number, QSqlError *error);
    // The counter-move of each of the entry's moves, in their order, named
    // by the reversal; then the entry marked reversed, its invoice pending
    // again and its register rows closed as reversed. *conflict when the
    // entry or the invoice was not in the state the lock read.
    bool undo(const LockedEntry &entry, qint64 reversal, const QDateTime &now, bool *conflict, QSqlError *error);

private:
    bool applyPostgres(qint64 entry, const std::vector<std::pair<StockKey, qint64>> &changes, std::optional<Short> *shortOf,
                       QSqlError *error);
    bool applySqlite(const std::vector<std::pair<StockKey, qint64>> &changes, std::optional<Short> *shortOf, QSqlError *error);
    bool insertPosition(const StockKey &position, qint64 quantity, QSqlError *error);

    DbConnection &c;
};

} // namespace server
