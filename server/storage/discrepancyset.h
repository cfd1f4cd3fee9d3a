#pragma once

#include "server/database.h"
#include "server/discrepancy.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

struct sqlite3;
struct pg_conn;

namespace server {

// A row of the discrepancy register (table DIVERGENCIA) as a counted
// receipt writes it and answers it.
struct RecordedDiscrepancy
{
    qint64 number = 0;                 // NRDIVERG; given by the database
    qint64 entryNumber = 0;            // NRENTRADA
    QString branch, entry, receiving, sequence, product, reason, note;
    qint64 quantity = 0, value = 0;    // thousandths, hundredths
};

// A row of the register as listed: the recorded row with its entry, who
// recorded it and when, and its state.
struct ListedDiscrepancy
{
    RecordedDiscrepancy row;
    QString operatorName, recordedAt;          // times "yyyy-MM-dd HH:mm:ss", UTC
    QString state;                             // "A" open, "L" settled, "E" closed by the entry's reversal
    QString settledBy, settledAt, settleNote;  // empty while open
};

// The storage of the register, beside the receipt's (storage/receiptset.h).
// The lines a receipt checks, writes and answers go through each
// database's own API, as the receipt's rows do: SQLite's, one statement a
// line (storage/sqlite/discrepancysetsqlite.cpp); libpq, all of a batch's
// lines in one statement (storage/postgres/discrepancysetpg.cpp). Listing
// and settling, a row or a page at a time, go through Qt's driver. Every
// function returns false with *error on a database error.
class DiscrepancySet
{
public:
    explicit DiscrepancySet(DbConnection &connection);

    // Sent quantity and unit price of each line's item found on the server,
    // by branch, entry and sequence.
    bool readItems(const QList<DiscrepancyLine> &lines, QHash<QStringList, CountedItem> *items, QSqlError *error);
    // The rows of received invoices, each beside its entry (entryNumber),
    // in the receipt's transaction.
    bool write(const QList<RecordedDiscrepancy> &rows, const QString &operatorName, const QDateTime &now,
               QSqlError *error);
    // The rows of the request's invoices (the receipt's request table), in
    // the request's order, then by item and reason.
    bool readOfRequest(QList<RecordedDiscrepancy> *rows, QSqlError *error);
    // The rows of invoices sent by `sending` (to `receiving` only, unless
    // empty) recorded on the days from `from` to `to` (UTC), by number.
    bool list(const QString &sending, const QString &receiving, QDate from, QDate to, QList<ListedDiscrepancy> *rows,
              QSqlError *error);

    enum class Settled { Done, NotFound, AlreadySettled, Reversed };
    // Settles the open row `number` by `who` with `note`; a row closed by
    // the reversal of its entry is not settled.
    bool settle(qint64 number, const QString &who, const QString &note, const QDateTime &now, Settled *outcome,
                QSqlError *error);

private:
    bool readItemsSqlite(const QList<QStringList> &keys, QHash<QStringList, CountedItem> *items, QSqlError *error);
    bool writeSqlite(const QList<RecordedDiscrepancy> &rows, const QString &operatorName, const QDateTime &now, QSqlError *error);
    bool readOfRequestSqlite(QList<RecordedDiscrepancy> *rows, QSqlError *error);
    bool readItemsPostgres(const QList<QStringList> &keys, QHash<QStringList, CountedItem> *items, QSqlError *error);
    bool writePostgres(const QList<RecordedDiscrepancy> &rows, const QString &operatorName, const QDateTime &now,
                       QSqlError *error);
    bool readOfRequestPostgres(QList<RecordedDiscrepancy> *rows, QSqlError *error);
    // The register's rows of the request's invoices, in the order readOfRequest gives.
    static QString requestRowsSql();

    DbConnection &c;
    sqlite3 *m_sqlite = nullptr;
    pg_conn *m_pg = nullptr;
};

} // namespace server
