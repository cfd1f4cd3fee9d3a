#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QString>
#include <QStringList>

struct pg_conn;

namespace server {

// Rows for PostgreSQL's COPY FROM STDIN in its text format: fields
// separated by tabs, rows ended by newlines, a backslash, tab, newline or
// carriage return inside a value escaped, so any text arrives as it was.
class CopyRows
{
public:
    // False (the row left unfinished) for a text holding a NUL character,
    // which no PostgreSQL text can hold.
    bool addText(const QString &value);
    void addInteger(qint64 value);
    void endRow();
    const QByteArray &data() const { return m_data; }
    bool isEmpty() const { return m_data.isEmpty(); }
    void clear() { m_data.clear(); m_fieldsInRow = 0; }
    void reserve(qsizetype bytes) { m_data.reserve(bytes); }

private:
    void separate();
    bool addEscaped(const QString &value);
    QByteArray m_data;
    int m_fieldsInRow = 0;
};

// Sends `rows` into `table` (`columns` in the rows' order) on the
// connection, outside or inside the caller's transaction. False with *error
// (the server's message and SQLSTATE) when the server refuses them; the
// connection is then ready for the next statement.
bool copyInto(pg_conn *connection, const QString &table, const QStringList &columns, const CopyRows &rows,
              QSqlError *error);

} // namespace server
