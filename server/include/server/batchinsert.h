#pragma once

#include "server/database.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
struct pg_conn;

namespace server {

// Inserts many rows into one table with multi-row INSERT statements (up to
// a few hundred values each, bound, never pasted). Rows are sent when a
// statement is full and by flush(). Statements are prepared once per row
// count and kept, so a caller that inserts similar batches again and again
// (one per invoice) prepares each shape once. The caller runs the inserts in
// its own transaction. On SQLite the values are bound through SQLite's own
// API, as Qt's driver binds them (texts, integers, doubles, date-times as
// ISO text with milliseconds, nulls) but in UTF-8 and without Qt's
// bookkeeping per value, which cost more than the inserts themselves. On
// PostgreSQL they go through libpq as parameters of a statement prepared
// once, in the forms Qt's driver writes them (texts, integers, dates, and
// date-times as UTC with time zone), instead of as literals in an EXECUTE
// text the server parses each time; rows with other kinds of values go
// through Qt SQL.
class BatchInsert
{
public:
    // `suffix` follows the VALUES list (an ON CONFLICT clause).
    BatchInsert(DbConnection &connection, const QString &table, const QStringList &columns,
                const QString &suffix = QString());
    ~BatchInsert();
    BatchInsert(const BatchInsert &) = delete;
    BatchInsert &operator=(const BatchInsert &) = delete;

    // `row` holds one value per column. False with *error on a database
    // error; the rows not yet sent are then dropped.
    bool add(const QVariantList &row, QString *error);
    bool flush(QString *error);
    // Drops the rows not yet sent (after a rollback).
    void discard() { m_pending.clear(); }
    // For a suffix with RETURNING one integer column: called with it on
    // every row a statement returns.
    void onReturnedValue(std::function<void(qint64)> handler) { m_onRow = std::move(handler); }
    // For a suffix with RETURNING several columns: called with them as
    // texts (an integer in decimal) on every row a statement returns.
    void onReturnedRow(std::function<void(const QStringList &)> handler) { m_onTexts = std::move(handler); }
    const QSqlError &lastSqlError() const { return m_lastError; }

private:
    QSqlQuery *statement(int rows, QString *error);
    bool send(int rows, QString *error);
    bool sendSqlite(int rows, QString *error);
    // False with *handled false when a value needs Qt's own formatting.
    bool sendPostgres(int rows, bool *handled, QString *error);
    QString sql(int rows) const;

    DbConnection &m_connection;
    QString m_table;
    QStringList m_columns;
    QString m_suffix;
    int m_rowsPerStatement;
    QHash<int, std::shared_ptr<QSqlQuery>> m_statements;
    QVariantList m_pending;
    std::function<void(qint64)> m_onRow;
    std::function<void(const QStringList &)> m_onTexts;
    sqlite3 *m_sqlite = nullptr;
    QHash<int, sqlite3_stmt *> m_sqliteStatements;
    pg_conn *m_pg = nullptr;
    QHash<QByteArray, QByteArray> m_pgStatements;   // row count and types -> prepared name
    QSqlError m_lastError;
};

// Most values one statement binds: SQLite's default limit is far above,
// PostgreSQL's is 65535.
inline constexpr int MaxValuesPerStatement = 900;

} // namespace server
