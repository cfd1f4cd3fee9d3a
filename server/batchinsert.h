#pragma once

#include "server/database.h"

#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace server {

// Inserts many rows into one table with multi-row INSERT statements (a few
// hundred values each, bound, never pasted), for loading data sets. Rows
// are sent when a statement is full and by flush(); the caller runs the
// whole load in its own transaction.
class BatchInsert
{
public:
    BatchInsert(DbConnection &connection, const QString &table, const QStringList &columns);
    BatchInsert(const BatchInsert &) = delete;
    BatchInsert &operator=(const BatchInsert &) = delete;

    // `row` holds one value per column. False with *error on a database error.
    bool add(const QVariantList &row, QString *error);
    bool flush(QString *error);

private:
    QString statement(int rows) const;
    bool send(QSqlQuery &query, int rows, QString *error);

    DbConnection &m_connection;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerStatement;
    std::unique_ptr<QSqlQuery> m_full;
    QVariantList m_pending;
};

} // namespace server
