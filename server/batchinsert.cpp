#include "server/batchinsert.h"

namespace server {

BatchInsert::BatchInsert(DbConnection &connection, const QString &table, const QStringList &columns,
                         const QString &suffix)
    : m_connection(connection), m_table(table), m_columns(columns), m_suffix(suffix),
      m_rowsPerStatement(std::max<int>(1, MaxValuesPerStatement / int(std::max<qsizetype>(1, columns.size()))))
{
}

QSqlQuery *BatchInsert::statement(int rows, QString *error)
{
    auto found = m_statements.constFind(rows);
    if (found != m_statements.cend())
        return found->get();
    const QStringList marks(m_columns.size(), QStringLiteral("?"));
    const QString one = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3%4")
                            .arg(m_table, m_columns.join(QStringLiteral(", ")),
                                 QStringList(rows, one).join(QStringLiteral(", ")),
                                 m_suffix.isEmpty() ? QString() : QLatin1Char(' ') + m_suffix);
    auto query = std::make_shared<QSqlQuery>(m_connection.db());
    if (!query->prepare(sql)) {
        m_lastError = query->lastError();
        *error = QStringLiteral("cannot prepare the insert into %1: %2").arg(m_table, describe(m_lastError));
        return nullptr;
    }
    m_statements.insert(rows, query);
    return query.get();
}

bool BatchInsert::send(int rows, QString *error)
{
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
            m_onRow(*query);
    }
    query->finish();
    m_pending.remove(0, values);
    return true;
}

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
    const int rows = int(m_pending.size() / std::max<qsizetype>(1, m_columns.size()));
    return rows == 0 || send(rows, error);
}

} // namespace server
