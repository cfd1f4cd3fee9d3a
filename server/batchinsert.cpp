/*
 * Buffers rows as one flat list of values and writes them with multi-row INSERT statements,
 * keeping one prepared statement for each row count it has sent. add() sends when a full
 * statement's worth is waiting, and flush() sends the shorter remainder, so a load has to end with
 * flush(). When Qt's driver exposes an SQLite handle the statements go straight through SQLite's C
 * interface, otherwise through QSqlQuery. Both paths share m_pending: success removes the values
 * sent, failure empties it, so a failed load cannot be resumed from this object.
 */
#include "server/batchinsert.h"

#include <QDateTime>
#include <QSqlDriver>

#include <sqlite3.h>

namespace server {

BatchInsert::BatchInsert(DbConnection &connection, const QString &table, const QStringList &columns,
                         const QString &suffix)
    : m_connection(connection), m_table(table), m_columns(columns), m_suffix(suffix),
      m_rowsPerStatement(std::max<int>(1, MaxValuesPerStatement / int(std::max<qsizetype>(1, columns.size()))))
{
    // The handle's type name is checked before the cast, since constData() gives an untyped
    // pointer to the stored sqlite3*, hence the extra indirection.
    if (!connection.isPostgres()) {
        const QVariant handle = connection.db().driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_sqlite = *static_cast<sqlite3 *const *>(handle.constData());
    }
}

// SQLite wants every statement finalized before its connection closes, so this object has to be
// destroyed while the connection is still open.
BatchInsert::~BatchInsert()
{
    for (sqlite3_stmt *s : std::as_const(m_sqliteStatements))
        sqlite3_finalize(s);
}

// Two columns A and B with rows = 2 give "INSERT INTO T (A, B) VALUES (?, ?), (?, ?)". Table,
// columns and suffix are inserted as they stand, so they must already be valid SQL.
QString BatchInsert::sql(int rows) const
{
    const QStringList marks(m_columns.size(), QStringLiteral("?"));
    const QString one = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3%4")
        .arg(m_table, m_columns.join(QStringLiteral(", ")), QStringList(rows, one).join(QStringLiteral(", ")),
             m_suffix.isEmpty() ? QString() : QLatin1Char(' ') + m_suffix);
}

bool BatchInsert::sendSqlite(int rows, QString *error)
{
    // The extended code tells constraint failures apart, for example 2067 for a unique key and 787
    // for a foreign key.
    auto fail = [&](const char *what) {
        m_lastError = QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(m_sqlite)), QSqlError::StatementError,
                                QString::number(sqlite3_extended_errcode(m_sqlite)));
        *error = QStringLiteral("cannot insert into %1: %2").arg(m_table, describe(m_lastError));
        m_pending.clear();
        return false;
    };
    sqlite3_stmt *stmt = m_sqliteStatements.value(rows);
    if (!stmt) {
        const QByteArray text = sql(rows).toUtf8();
        if (sqlite3_prepare_v3(m_sqlite, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            return fail("prepare");
        m_sqliteStatements.insert(rows, stmt);
    }
    const qsizetype values = qsizetype(rows) * m_columns.size();
    QList<QByteArray> texts;        // alive until the statement has run
    texts.reserve(values);
    for (qsizetype i = 0; i < values; ++i) {
        const QVariant &v = m_pending.at(i);
        // SQLite numbers parameters from 1, row after row: with 3 columns, the second row's first
        // value is i = 3 and goes to parameter 4.
        const int at = int(i) + 1;
        int rc;
        // In Qt 6 a QVariant holding a null QString is not itself null, so that case is tested
        // separately. An empty but non-null string is stored as empty text.
        if (v.isNull() || (v.typeId() == QMetaType::QString && static_cast<const QString *>(v.constData())->isNull())) {
            rc = sqlite3_bind_null(stmt, at);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::Bool:
                rc = sqlite3_bind_int(stmt, at, v.toInt());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(stmt, at, v.toDouble());
                break;
            // Unsigned values above 2147483647 would not fit sqlite3_bind_int, so they take the
            // 64-bit call.
            case QMetaType::UInt:
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(stmt, at, v.toLongLong());
                break;
            case QMetaType::QDateTime:
                texts.append(v.toDateTime().toString(Qt::ISODateWithMs).toUtf8());
                // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so the
                // bytes must outlive the step below.
                rc = sqlite3_bind_text(stmt, at, texts.last().constData(), int(texts.last().size()), SQLITE_STATIC);
                break;
            default:
                texts.append(v.toString().toUtf8());
                rc = sqlite3_bind_text(stmt, at, texts.last().constData(), int(texts.last().size()), SQLITE_STATIC);
                break;
            }
        }
        if (rc != SQLITE_OK) {
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return fail("bind");
        }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (m_onRow)
            m_onRow(sqlite3_column_int64(stmt, 0));
    }
    // Resetting readies the cached statement for its next use, and clearing drops its pointers
    // into texts before that list is destroyed.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE)
        return fail("step");
    m_pending.remove(0, values);
    return true;
}

QSqlQuery *BatchInsert::statement(int rows, QString *error)
{
    auto found = m_statements.constFind(rows);
    if (found != m_statements.cend())
        return found->get();
    auto query = std::make_shared<QSqlQuery>(m_connection.db());
    if (!query->prepare(sql(rows))) {
        m_lastError = query->lastError();
        *error = QStringLiteral("cannot prepare the insert into %1: %2").arg(m_table, describe(m_lastError));
        return nullptr;
    }
    m_statements.insert(rows, query);
    return query.get();
}

bool BatchInsert::send(int rows, QString *error)
{
    if (m_sqlite)
        return sendSqlite(rows, error);
    QSqlQuery *query = statement(rows, error);
    if (!query) {
        m_pending.clear();
        return false;
    }
    const qsizetype values = qsizetype(rows) * m_columns.size();
    for (qsizetype i = 0; i < values; ++i)
        query->addBindValue(m_pending.at(i));
    if (!query->exec()) {
        m_lastError = query->lastError();
        *error = QStringLiteral("cannot insert into %1: %2").arg(m_table, describe(m_lastError));
        m_pending.clear();
        return false;
    }
    if (m_onRow) {
        while (query->next())
            m_onRow(query->value(0).toLongLong());
    }
    // Releases the result set so the cached query can be executed again.
    query->finish();
    m_pending.remove(0, values);
    return true;
}

// A row of the wrong length would shift every value after it into the wrong column; the assertion
// catches that in debug builds only.
bool BatchInsert::add(const QVariantList &row, QString *error)
{
    Q_ASSERT(row.size() == m_columns.size());
    m_pending.append(row);
    if (m_pending.size() < qsizetype(m_rowsPerStatement) * m_columns.size())
        return true;
    return send(m_rowsPerStatement, error);
}

// Since add() sends at the full count, fewer than m_rowsPerStatement rows can be waiting here.
// With none waiting it succeeds without touching the database.
bool BatchInsert::flush(QString *error)
{
    const int rows = int(m_pending.size() / std::max<qsizetype>(1, m_columns.size()));
    return rows == 0 || send(rows, error);
}

} // namespace server
