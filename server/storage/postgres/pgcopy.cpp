/*
 * Builds rows as text for PostgreSQL's COPY in memory, then loads them into a table with one
 * command. A row takes one add call per column, in column order, and is closed by endRow; copyInto
 * then sends the whole buffer over libpq and hands a failure back as a QSqlError.
 */
#include "server/pgcopy.h"

#include <libpq-fe.h>

namespace server {

void CopyRows::separate()
{
    if (m_fieldsInRow++ > 0)
        m_data += '\t';
}

// False means the text holds a NUL, which COPY's text format cannot carry; the buffer is then as
// it was before the call.
bool CopyRows::addText(const QString &value)
{
    // Most texts are codes in plain ASCII with nothing to escape: copied
    // straight in; any other text takes the general path from the start.
    const qsizetype before = m_data.size();
    const int fieldsBefore = m_fieldsInRow;
    separate();
    const qsizetype start = m_data.size();
    m_data.resize(start + value.size());
    char *out = m_data.data() + start;
    for (const QChar ch : value) {
        const char16_t u = ch.unicode();
        if (u >= 0x80 || u == '\\' || u == '\t' || u == '\n' || u == '\r' || u == 0) {
            // Both the bytes and the field count go back, so that addEscaped's own separate()
            // writes the tab again, and only once.
            m_data.truncate(before);
            m_fieldsInRow = fieldsBefore;
            return addEscaped(value);
        }
        *out++ = char(u);
    }
    return true;
}

bool CopyRows::addEscaped(const QString &value)
{
    if (value.contains(QChar(0)))
        return false;
    separate();
    const QByteArray utf8 = value.toUtf8();
    m_data.reserve(m_data.size() + utf8.size());
    // Going byte by byte is enough: in UTF-8 the bytes of a non-ASCII character are all 0x80 or
    // above, so none is mistaken for a character to escape.
    for (char ch : utf8) {
        switch (ch) {
        case '\\': m_data += "\\\\"; break;
        case '\t': m_data += "\\t"; break;
        case '\n': m_data += "\\n"; break;
        case '\r': m_data += "\\r"; break;
        default: m_data += ch; break;
        }
    }
    return true;
}

void CopyRows::addInteger(qint64 value)
{
    separate();
    m_data += QByteArray::number(value);
}

void CopyRows::endRow()
{
    m_data += '\n';
    m_fieldsInRow = 0;
}

bool copyInto(pg_conn *connection, const QString &table, const QStringList &columns, const CopyRows &rows,
              QSqlError *error)
{
    auto failed = [&](PGresult *r) {
        const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        *error = QSqlError(QStringLiteral("cannot copy into %1").arg(table),
                           QString::fromUtf8(PQerrorMessage(connection)).trimmed(), QSqlError::StatementError,
                           QString::fromLatin1(state ? state : ""));
        // The SQLSTATE points into the result, so it is copied into the error before this frees
        // it.
        PQclear(r);
        // Whatever else the server sends for this command is read and dropped.
        while (PGresult *rest = PQgetResult(connection))
            PQclear(rest);
        return false;
    };
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QStringLiteral(", "))).toUtf8();
    PGresult *r = PQexec(connection, sql.constData());
    if (PQresultStatus(r) != PGRES_COPY_IN)
        return failed(r);
    PQclear(r);
    const QByteArray &data = rows.data();
    if (PQputCopyData(connection, data.constData(), int(data.size())) != 1 || PQputCopyEnd(connection, nullptr) != 1)
        return failed(nullptr);
    r = PQgetResult(connection);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        return failed(r);
    PQclear(r);
    // libpq counts the command as finished only once PQgetResult returns null.
    while (PGresult *rest = PQgetResult(connection))
        PQclear(rest);
    return true;
}

} // namespace server
