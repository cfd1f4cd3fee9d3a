#include "server/batchinsert.h"

namespace server {

namespace {

// SQLite's default limit on bound values is far above this; PostgreSQL's
// is 65535.
constexpr int MaxValuesPerStatement = 900;

} // namespace

BatchInsert::BatchInsert(DbConnection &connection, const QString &table, const QStringList &columns)
    : m_connection(connection), m_table(table), m_columns(columns),
      m_rowsPerStatement(std::max<int>(1, MaxValuesPerStatement / int(std::max<qsizetype>(1, columns.size()))))
{
}

QString BatchInsert::statement(int rows) const
{
    QStringList marks(m_columns.size(), QStringLiteral("?"));
    const QString one = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList values(rows, one);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(m_table, m_columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

bool BatchInsert::send(QSqlQuery &query, int rows, QString *error)
{
    for (int i = 0; i < rows * m_columns.size(); ++i)
        query.addBindValue(m_pending.at(i));
    if (!query.exec()) {
        *error = QStringLiteral("cannot insert into %1: %2").arg(m_table, describe(query.lastError()));
        return false;
    }
    m_pending.remove(0, rows * m_columns.size());
    return true;
}

bool BatchInsert::add(const QVariantList &row, QString *error)
{
    Q_ASSERT(row.size() == m_columns.size());
    m_pending.append(row);
    if (m_pending.size() < m_rowsPerStatement * m_columns.size())
        return true;
    if (!m_full) {
        m_full = std::make_unique<QSqlQuery>(m_connection.db());
        if (!m_full->prepare(statement(m_rowsPerStatement))) {
            *error = QStringLiteral("cannot prepare the insert into %1: %2").arg(m_table, describe(m_full->lastError()));
            return false;
        }
    }
    return send(*m_full, m_rowsPerStatement, error);
}

bool BatchInsert::flush(QString *error)
{
    const int rows = int(m_pending.size() / std::max<qsizetype>(1, m_columns.size()));
    if (rows == 0)
        return true;
    QSqlQuery rest(m_connection.db());
    if (!rest.prepare(statement(rows))) {
        *error = QStringLiteral("cannot prepare the insert into %1: %2").arg(m_table, describe(rest.lastError()));
        return false;
    }
    return send(rest, rows, error);
}

} // namespace server
