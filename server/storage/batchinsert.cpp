/*
 * Gathers rows and writes them with INSERT statements of many rows each. add() appends a row to
 * one flat list of values and sends when a full statement is there; flush() sends the rest and
 * must be called after the last row, as the destructor does not. send() goes straight to sqlite3
 * or libpq when the connection has such a handle, and through QSqlQuery otherwise. Prepared
 * statements are kept for reuse, and returned rows go to m_onRow and m_onTexts. A failed send
 * drops the pending rows and leaves the reason in m_lastError and *error.
 */
#include "server/batchinsert.h"

#include <QDateTime>
#include <QLocale>
#include <QSqlRecord>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <vector>

namespace server {

// The rows per statement follow from the limit on values: a limit of 900 with 7 columns would give
// 128 rows, 896 values. It is at least 1, so a table wider than the limit still goes row by row.
BatchInsert::BatchInsert(DbConnection &connection, const QString &table, const QStringList &columns,
                         const QString &suffix)
    : m_connection(connection), m_table(table), m_columns(columns), m_suffix(suffix),
      m_rowsPerStatement(std::max<int>(1, MaxValuesPerStatement / int(std::max<qsizetype>(1, columns.size()))))
{
    // These handles belong to the connection; they are used here but not closed.
    m_sqlite = connection.sqlite();
    m_pg = connection.libpq();
}

// The connection must still be open here, since both kinds of statement are released through it.
// The QSqlQuery ones go with their shared pointers.
BatchInsert::~BatchInsert()
{
    for (sqlite3_stmt *s : std::as_const(m_sqliteStatements))
        sqlite3_finalize(s);
    // libpq's prepared statements live in the server's session and would stay there until it ends.
    for (const QByteArray &name : std::as_const(m_pgStatements))
        PQclear(PQexec(m_pg, ("DEALLOCATE " + name).constData()));
}

// Sends `rows` pending rows through libpq, values as text. *handled false means a value of a type
// with no case below, such as a double or a bool: nothing was sent, the rows are still pending,
// and send() falls back to QSqlQuery. With *handled true the result is final.
bool BatchInsert::sendPostgres(int rows, bool *handled, QString *error)
{
    constexpr Oid TimestampWithZone = 1184;
    const qsizetype values = qsizetype(rows) * m_columns.size();
    std::vector<QByteArray> texts(static_cast<size_t>(values));
    std::vector<const char *> pointers(size_t(values), nullptr);
    std::vector<int> lengths(size_t(values), 0);
    std::vector<Oid> types(size_t(m_columns.size()), 0);
    for (qsizetype i = 0; i < values; ++i) {
        const QVariant &v = m_pending.at(i);
        // A null QString inside a QVariant does not make the variant null in Qt 6, so it is asked
        // for separately. The pointer stays nullptr, which libpq sends as NULL; an empty but not
        // null text is sent as ''.
        if (v.isNull() || (v.typeId() == QMetaType::QString && static_cast<const QString *>(v.constData())->isNull()))
            continue;
        QByteArray &text = texts[size_t(i)];
        switch (v.typeId()) {
        case QMetaType::QString:
            text = static_cast<const QString *>(v.constData())->toUtf8();
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            text = QByteArray::number(v.toLongLong());
            break;
        case QMetaType::QDate:
            text = v.toDate().toString(Qt::ISODate).toLatin1();
            break;
        case QMetaType::QDateTime:
            // Sent in UTC with an explicit type: 12:00 at UTC-3 becomes 15:00:00.000Z. With type 0
            // the server would take the type from the column, and one without time zone ignores
            // the "Z".
            text = QLocale::c().toString(v.toDateTime().toUTC(), u"yyyy-MM-ddThh:mm:ss.zzz").toLatin1() + 'Z';
            types[size_t(i % m_columns.size())] = TimestampWithZone;
            break;
        default:
            *handled = false;
            return false;
        }
        // Points into `texts`, which was sized up front and is not touched again, so the pointer
        // holds until the statement has run.
        pointers[size_t(i)] = text.constData();
        lengths[size_t(i)] = int(text.size());
    }
    *handled = true;
    auto fail = [&](PGresult *r) {
        // The state is part of the result, so it must be read before PQclear(). A null result,
        // which libpq gives when out of memory, has none.
        const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        m_lastError = QSqlError(QStringLiteral("cannot insert"), QString::fromUtf8(PQerrorMessage(m_pg)).trimmed(),
                                QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
        PQclear(r);
        *error = QStringLiteral("cannot insert into %1: %2").arg(m_table, describe(m_lastError));
        m_pending.clear();
        return false;
    };
    // The key is the row count and each column's type, as both are fixed when a statement is
    // prepared: 2 rows of 3 columns with a time in the second give "2,0,1184,0".
    QByteArray shape = QByteArray::number(rows);
    for (Oid t : types)
        shape += ',' + QByteArray::number(t);
    QByteArray name = m_pgStatements.value(shape);
    if (name.isEmpty()) {
        // Shared by all instances, so that two of them on one connection do not choose the same
        // name.
        static std::atomic<quint64> counter{0};
        name = "qtr_batch_" + QByteArray::number(++counter);
        QString text = sql(rows);
        // "?" placeholders become "$1", "$2", ... (the statement holds no
        // other question mark: its text is made here).
        QString numbered;
        // Numbering runs on across rows: two rows of two columns become ($1, $2), ($3, $4), the
        // order in which the values are pending.
        int n = 0;
        for (QChar c : std::as_const(text)) {
            if (c == u'?')
                numbered += QLatin1Char('$') + QString::number(++n);
            else
                numbered += c;
        }
        std::vector<Oid> allTypes(static_cast<size_t>(values));
        for (qsizetype i = 0; i < values; ++i)
            allTypes[size_t(i)] = types[size_t(i % m_columns.size())];
        PGresult *r = PQprepare(m_pg, name.constData(), numbered.toUtf8().constData(), int(values), allTypes.data());
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            return fail(r);
        PQclear(r);
        m_pgStatements.insert(shape, name);
    }
    // The null formats mean that all parameters are text, and the last 0 asks for results as text,
    // which the parsing below relies on.
    PGresult *r = PQexecPrepared(m_pg, name.constData(), int(values), pointers.data(), lengths.data(), nullptr, 0);
    const ExecStatusType status = PQresultStatus(r);
    // Rows come back when the suffix asks for them, as with RETURNING; a plain insert ends with
    // PGRES_COMMAND_OK.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return fail(r);
    if (m_onRow && status == PGRES_TUPLES_OK) {
        for (int row = 0, count = PQntuples(r); row < count; ++row) {
            const char *v = PQgetvalue(r, row, 0);
            qint64 value = 0;
            // `value` stays 0 when the text is not a number, as with a NULL, which PQgetvalue()
            // gives as an empty text.
            std::from_chars(v, v + PQgetlength(r, row, 0), value);
            m_onRow(value);
        }
    }
    if (m_onTexts && status == PGRES_TUPLES_OK) {
        QStringList returned;
        for (int row = 0, count = PQntuples(r), columns = PQnfields(r); row < count; ++row) {
            returned.clear();
            for (int column = 0; column < columns; ++column)
                returned.append(QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column)));
            m_onTexts(returned);
        }
    }
    PQclear(r);
    m_pending.remove(0, values);
    return true;
}

// Two rows of columns A and B give "INSERT INTO T (A, B) VALUES (?, ?), (?, ?)", then the suffix.
// Table, columns and suffix go in unquoted as they stand and must hold no "?", which
// sendPostgres() would number as a parameter.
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
    auto fail = [&](const char *what) {
        m_lastError = QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(m_sqlite)), QSqlError::StatementError,
                                QString::number(sqlite3_extended_errcode(m_sqlite)));
        *error = QStringLiteral("cannot insert into %1: %2").arg(m_table, describe(m_lastError));
        m_pending.clear();
        return false;
    };
    // One statement is kept per row count: the full size that add() sends, and each remainder that
    // flush() has met.
    sqlite3_stmt *stmt = m_sqliteStatements.value(rows);
    if (!stmt) {
        const QByteArray text = sql(rows).toUtf8();
        // The persistent flag tells SQLite that the statement will be kept and used many times.
        if (sqlite3_prepare_v3(m_sqlite, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            return fail("prepare");
        m_sqliteStatements.insert(rows, stmt);
    }
    const qsizetype values = qsizetype(rows) * m_columns.size();
    QList<QByteArray> texts;        // alive until the statement has run
    texts.reserve(values);
    for (qsizetype i = 0; i < values; ++i) {
        const QVariant &v = m_pending.at(i);
        const int at = int(i) + 1;
        int rc;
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
            case QMetaType::UInt:
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(stmt, at, v.toLongLong());
                break;
            case QMetaType::QDateTime:
                texts.append(v.toDateTime().toString(Qt::ISODateWithMs).toUtf8());
                rc = sqlite3_bind_text(stmt, at, texts.last().constData(), int(texts.last().size()), SQLITE_STATIC);
                break;
            default:
                // Anything else goes in as QVariant's text, a QDate as "2024-03-05".
                texts.append(v.toString().toUtf8());
                rc = sqlite3_bind_text(stmt, at, texts.last().constData(), int(texts.last().size()), SQLITE_STATIC);
                break;
            }
        }
        if (rc != SQLITE_OK) {
            // The statement stays in the cache, so it must be left ready for the next batch even
            // though this one failed.
            sqlite3_reset(stmt);
            sqlite3_clear_bindings(stmt);
            return fail("bind");
        }
    }
    int rc;
    // Stepping goes on until SQLITE_DONE even if no one wants the returned rows. `rc` is tested
    // after the reset below, so the statement is reusable either way.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (m_onRow)
            m_onRow(sqlite3_column_int64(stmt, 0));
        if (m_onTexts) {
            QStringList returned;
            for (int column = 0, columns = sqlite3_column_count(stmt); column < columns; ++column) {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
                returned.append(QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
            }
            m_onTexts(returned);
        }
    }
    sqlite3_reset(stmt);
    // The bindings point into `texts`, which ends with this call, so they are dropped here.
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE)
        return fail("step");
    m_pending.remove(0, values);
    return true;
}

// The query stays owned by m_statements. One that fails to prepare is not kept, so the next call
// tries again.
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

// Writes the first `rows` pending rows by the first path that fits. The values leave m_pending
// after success, or all of it is cleared on failure, so a failed batch is not sent again.
bool BatchInsert::send(int rows, QString *error)
{
    if (m_sqlite)
        return sendSqlite(rows, error);
    if (m_pg) {
        bool handled = false;
        const bool sent = sendPostgres(rows, &handled, error);
        if (handled)
            return sent;
    }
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
    if (m_onTexts) {
        while (query->next()) {
            QStringList texts;
            for (int column = 0, columns = query->record().count(); column < columns; ++column)
                texts.append(query->value(column).toString());
            m_onTexts(texts);
        }
    }
    // Ends the result but keeps the query prepared for the next batch of this size.
    query->finish();
    m_pending.remove(0, values);
    return true;
}

// True means the row is pending or written. An error may be about rows added earlier, as the whole
// batch is sent at once. At 128 rows per statement, 300 rows make two sends here and leave 44 for
// flush().
bool BatchInsert::add(const QVariantList &row, QString *error)
{
    Q_ASSERT(row.size() == m_columns.size());
    m_pending.append(row);
    if (m_pending.size() < qsizetype(m_rowsPerStatement) * m_columns.size())
        return true;
    return send(m_rowsPerStatement, error);
}

bool BatchInsert::flush(QString *error)
{
    // add() appends whole rows, so the division is exact; the max() avoids dividing by zero
    // without columns. With nothing pending this is true and the database is not touched.
    const int rows = int(m_pending.size() / std::max<qsizetype>(1, m_columns.size()));
    return rows == 0 || send(rows, error);
}

} // namespace server
