#include "schema/reversalmigration.h"

#include "storage/schemadialect.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>

namespace server {

namespace {

bool run(DbConnection &c, const QString &sql, QString *error)
{
    QSqlQuery q(c.db());
    if (q.exec(sql))
        return true;
    *error = QStringLiteral("%1: %2").arg(sql.left(60), describe(q.lastError()));
    return false;
}

// What one table's definition changes into: each pattern must match
// exactly once, or the table is not the one this migration knows.
struct Rewrite
{
    QString pattern, with;
};

// SQLite's way to drop a table constraint: a new table under the old
// definition rewritten, the rows copied, the old table dropped, the new one
// renamed, its own indexes made again. Columns the rewrite adds take their
// defaults.
bool rebuildSqlite(DbConnection &c, const QString &table, const QList<Rewrite> &rewrites, QString *error)
{
    const QString rebuilt = table + QStringLiteral("_NOVA");
    QString definition;
    QStringList indexes;
    {
        QSqlQuery q(c.db());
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
    QList<Rewrite> all{
        {QStringLiteral("^CREATE TABLE \"?%1\"? \\(").arg(table), QStringLiteral("CREATE TABLE %1 (").arg(rebuilt)}};
    all += rewrites;
    for (const Rewrite &r : std::as_const(all)) {
        const QRegularExpression re(r.pattern, QRegularExpression::CaseInsensitiveOption);
        if (definition.count(re) != 1) {
            *error = QStringLiteral("the definition of %1 is not the one this migration knows (%2)").arg(table, r.pattern);
            return false;
        }
        definition.replace(re, r.with);
    }
    const QSqlRecord record = c.db().record(table);
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i);
    const QString list = columns.join(QStringLiteral(", "));
    if (!run(c, definition, error)
        || !run(c, QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(rebuilt, list, table), error)
        || !run(c, QStringLiteral("DROP TABLE %1").arg(table), error)
        || !run(c, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuilt, table), error))
        return false;
    for (const QString &index : std::as_const(indexes)) {
        if (!run(c, index, error))
            return false;
    }
    return true;
}

const QString reversedColumn = QStringLiteral("IDESTORNADA CHAR(1) NOT NULL DEFAULT 'N' CHECK (IDESTORNADA IN ('N', 'S'))");
const QString situationCheck = QStringLiteral("CHECK (IDSITUACAO IN ('A', 'L', 'E'))");

} // namespace

bool allowReversedEntries(DbConnection &connection, QString *error)
{
    const bool inPlace = altersColumnTypes(connection);
    if (inPlace) {
        // Constraint names as PostgreSQL made them from the definitions of
        // versions 1 and 5 (unquoted, so folded; the check named after its
        // table and column).
        if (!run(connection, QStringLiteral("ALTER TABLE ENTRADA ADD COLUMN ") + reversedColumn, error)
            || !run(connection, QStringLiteral("ALTER TABLE ENTRADA DROP CONSTRAINT ENTRADA_ORIGEM"), error)
            || !run(connection,
                    QStringLiteral("ALTER TABLE DIVERGENCIA DROP CONSTRAINT DIVERGENCIA_IDSITUACAO_CHECK,"
                                   " DROP CONSTRAINT DIVERGENCIA_LINHA, ADD CONSTRAINT DIVERGENCIA_SITUACAO ")
                        + situationCheck,
                    error))
            return false;
    } else {
        if (!rebuildSqlite(connection, QStringLiteral("ENTRADA"),
                           {{QStringLiteral("\\bCONSTRAINT ENTRADA_ORIGEM UNIQUE \\(CDFILIAL, NRLANCTONF\\),"), QString()},
                            {QStringLiteral("(\\bVRNOTAFISC [^,]*,)"), QStringLiteral("\\1 ") + reversedColumn + u','}},
                           error)
            || !rebuildSqlite(
                connection, QStringLiteral("DIVERGENCIA"),
                {{QStringLiteral("CHECK \\(IDSITUACAO IN \\('A', 'L'\\)\\)"), situationCheck},
                 {QStringLiteral("\\bCONSTRAINT DIVERGENCIA_LINHA UNIQUE \\(CDFILIAL, NRLANCTONF, NRSEQITPROD, IDMOTIVO\\),"),
                  QString()}},
                error))
            return false;
    }
    // Exactly one live entry per invoice, and one row per line of it, kept
    // by the database whatever the code does.
    return run(connection,
               QStringLiteral("CREATE UNIQUE INDEX ENTRADA_ORIGEM_VIVA ON ENTRADA (CDFILIAL, NRLANCTONF)"
                              " WHERE IDESTORNADA = 'N'"),
               error)
           && run(connection,
                  QStringLiteral("CREATE UNIQUE INDEX DIVERGENCIA_LINHA ON DIVERGENCIA"
                                 " (CDFILIAL, NRLANCTONF, NRSEQITPROD, IDMOTIVO) WHERE IDSITUACAO <> 'E'"),
                  error);
}

} // namespace server
