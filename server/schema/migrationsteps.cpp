/*
 * Runs the SQL of migration steps and rebuilds a SQLite table whose constraints must change. The
 * rebuild reads the stored definition and indexes, edits the definition as text, and only then
 * touches the database, through runStatement, stopping at the first failure. It undoes nothing
 * itself, so the caller's transaction has to.
 */
#include "schema/migrationsteps.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace server {

bool runStatement(DbConnection &c, const QString &sql, QString *error)
{
    QSqlQuery q(c.db());
    if (q.exec(sql))
        return true;
    *error = QStringLiteral("%1: %2").arg(sql.left(60), describe(q.lastError()));
    return false;
}

bool rebuildSqlite(DbConnection &c, const QString &table, const QList<Rewrite> &rewrites, QString *error)
{
    const QString rebuilt = table + QStringLiteral("_NOVA");
    QString definition;
    QStringList indexes;
    {
        QSqlQuery q(c.db());
        // Indexes that SQLite makes for PRIMARY KEY and UNIQUE have null sql; they return with the
        // new definition.
        q.prepare(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL"));
        q.addBindValue(table);
        if (!q.exec()) {
            *error = QStringLiteral("cannot read the definition of %1: %2").arg(table, describe(q.lastError()));
            return false;
        }
        while (q.next()) {
            if (q.value(0).toString() == QLatin1String("table"))
                definition = q.value(1).toString();
            else if (q.value(0).toString() == QLatin1String("index"))
                indexes << q.value(1).toString();
        }
    }
    // The quotes are optional because SQLite stores a renamed table's name quoted, as after an
    // earlier rebuild.
    QList<Rewrite> all{
        {QStringLiteral("^CREATE TABLE \"?%1\"? \\(").arg(table), QStringLiteral("CREATE TABLE %1 (").arg(rebuilt)}};
    all += rewrites;
    for (const Rewrite &r : std::as_const(all)) {
        const QRegularExpression re(r.pattern, QRegularExpression::CaseInsensitiveOption);
        // Each pattern sees the text left by those before it. A table not found leaves the
        // definition empty, so the count is 0 and this refuses it too.
        if (definition.count(re) != 1) {
            *error = QStringLiteral("the definition of %1 is not the one this migration knows (%2)").arg(table, r.pattern);
            return false;
        }
        definition.replace(re, r.with);
    }
    // Only the old table's columns are named, so the copy does not depend on column order.
    const QSqlRecord record = c.db().record(table);
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    const QString list = columns.join(QStringLiteral(", "));
    if (!runStatement(c, definition, error)
        || !runStatement(c, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(rebuilt, list, table), error)
        || !runStatement(c, QStringLiteral("DROP TABLE %1").arg(table), error)
        || !runStatement(c, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuilt, table), error))
        return false;
    // Dropping the old table freed the index names, and their SQL names the table as it is called
    // after the rename.
    for (const QString &index : std::as_const(indexes)) {
        if (!runStatement(c, index, error))
            return false;
    }
    return true;
}

} // namespace server
