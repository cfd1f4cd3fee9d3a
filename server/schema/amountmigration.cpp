/*
 * Turns stored amounts from doubles into integers, one table at a time and in two steps.
 * roundInPlace() first makes each double a whole number of units by way of a temporary table; then
 * retypePostgres() or rebuildSqlite() changes the column type. The order matters: both type
 * changes only cast, so an unrounded 12.34 would end as 12 instead of 1234. amountTables() drives
 * both steps. Each helper returns false with *error set, and the first failure ends the run with
 * earlier tables already converted, which the caller's rollback has to undo.
 */
#include "schema/amountmigration.h"
#include "server/batchinsert.h"
#include "server/decimal.h"
#include "storage/schemadialect.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace server {

namespace {

// The key columns must identify one row, because roundInPlace() finds the row to update by them
// alone. The amounts are the columns to convert, each with its own scale from storedScale().
struct AmountTable
{
    QString name;
    QStringList key;
    QStringList amounts;
};

const QList<AmountTable> &amountTables()
{
    static const QList<AmountTable> tables{
        {QStringLiteral("NOTATRANSF"), {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")},
         {QStringLiteral("VRNOTAFISC")}},
        {QStringLiteral("ITEMNOTATRANSF"),
         {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD")},
         {QStringLiteral("QTITEMPROD"), QStringLiteral("VRUNITITEM"), QStringLiteral("VRTOTAITEM"),
          QStringLiteral("VRDESCITEM")}},
        {QStringLiteral("ESTOQUE"),
         {QStringLiteral("CDFILIAL"), QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"),
          QStringLiteral("CDPRODUTO"), QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE")},
         {QStringLiteral("QTESTOQUE")}},
        {QStringLiteral("ENTRADA"), {QStringLiteral("NRENTRADA")}, {QStringLiteral("VRNOTAFISC")}},
        {QStringLiteral("ITEMENTRADA"), {QStringLiteral("NRENTRADA"), QStringLiteral("NRSEQITPROD")},
         {QStringLiteral("QTITEMPROD"), QStringLiteral("VRUNITITEM"), QStringLiteral("VRTOTAITEM"),
          QStringLiteral("VRDESCITEM")}},
        {QStringLiteral("MOVESTOQUE"), {QStringLiteral("NRMOVESTQ")}, {QStringLiteral("QTMOVESTQ")}},
    };
    return tables;
}

// One name serves for every table in turn, so roundInPlace() has to drop it before the next table
// can create it again.
const QString scratch = QStringLiteral("QTR_UNIDADES");

bool run(DbConnection &c, const QString &sql, QString *error)
{
    QSqlQuery q(c.db());
    if (!q.exec(sql)) {
        *error = QStringLiteral("%1: %2").arg(sql.left(80), describe(q.lastError()));
        return false;
    }
    return true;
}

// Rounds every amount of the table into the scratch table (same key, the
// units still in a double column, where they are exact below 2^53), then
// writes them back over the doubles.
bool roundInPlace(DbConnection &c, const AmountTable &table, QString *error)
{
    const QStringList columns = table.key + table.amounts;
    const QString list = columns.join(QStringLiteral(", "));
    // WHERE 1 = 0 copies the column names and types but no rows, which is why the units pass
    // through a double column first.
    if (!run(c, QStringLiteral("CREATE TEMPORARY TABLE %1 AS SELECT %2 FROM %3 WHERE 1 = 0").arg(scratch, list, table.name),
             error))
        return false;
    QList<int> scales;
    for (const QString &amount : table.amounts)
        scales << storedScale(amount);

    QSqlQuery read(c.db());
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2").arg(list, table.name))) {
        *error = QStringLiteral("cannot read %1: %2").arg(table.name, describe(read.lastError()));
        return false;
    }
    BatchInsert write(c, scratch, columns);
    const int keys = int(table.key.size());
    while (read.next()) {
        QVariantList row;
        for (int k = 0; k < keys; ++k)
            row << read.value(k);
        // The amounts follow the key in the SELECT, hence keys + a. A VRUNITITEM of 2.35, kept in
        // hundredths, becomes 235 here.
        for (int a = 0; a < table.amounts.size(); ++a) {
            const double value = read.value(keys + a).toDouble();
            qint64 units = 0;
            const DecimalStatus status = unitsFromDouble(value, scales.at(a), &units);
            if (status != DecimalStatus::Ok) {
                QStringList key;
                // The key values joined by slashes let the operator find the row, and 17
                // significant digits show the double without losing any of it.
                for (int k = 0; k < keys; ++k)
                    key << read.value(k).toString();
                *error = QStringLiteral("%1 %2: %3 = %4 %5; correct it and migrate again")
                             .arg(table.name, key.join(u'/'), table.amounts.at(a), QString::number(value, 'g', 17),
                                  decimalStatusText(status));
                return false;
            }
            row << units;
        }
        if (!write.add(row, error))
            return false;
    }
    // next() returns false at the end of the rows and also on a failed read. Without this check a
    // broken read would pass for a complete one and leave the remaining rows unrounded.
    if (read.lastError().isValid()) {
        *error = QStringLiteral("cannot read %1: %2").arg(table.name, describe(read.lastError()));
        return false;
    }
    // Ends the SELECT before the statements below write to the table it was reading.
    read.finish();
    // Rows still waiting in the batch must be in the scratch table before the UPDATE joins to it;
    // a row missing there would keep its old double.
    if (!write.flush(error))
        return false;

    QStringList sets, match;
    for (const QString &amount : table.amounts)
        sets << QStringLiteral("%1 = S.%1").arg(amount);
    for (const QString &k : table.key)
        match << QStringLiteral("%1.%2 = S.%2").arg(table.name, k);
    // For ENTRADA the UPDATE reads: SET VRNOTAFISC = S.VRNOTAFISC FROM QTR_UNIDADES S WHERE
    // ENTRADA.NRENTRADA = S.NRENTRADA. The index comes first so that each row finds its match
    // without a scan of the scratch table.
    return run(c, QStringLiteral("CREATE INDEX %1_CHAVE ON %1 (%2)").arg(scratch, table.key.join(QStringLiteral(", "))),
               error)
           && run(c, QStringLiteral("UPDATE %1 SET %2 FROM %3 S WHERE %4")
                         .arg(table.name, sets.join(QStringLiteral(", ")), scratch, match.join(QStringLiteral(" AND "))),
                  error)
           && run(c, QStringLiteral("DROP TABLE %1").arg(scratch), error);
}

// Puts all the columns into one ALTER TABLE, so PostgreSQL rewrites the table once and not once
// per column. The cast loses nothing, since roundInPlace() has left only whole numbers.
bool retypePostgres(DbConnection &c, const AmountTable &table, QString *error)
{
    QStringList changes;
    for (const QString &amount : table.amounts)
        changes << QStringLiteral("ALTER COLUMN %1 TYPE BIGINT USING CAST(%1 AS BIGINT)").arg(amount);
    return run(c, QStringLiteral("ALTER TABLE %1 %2").arg(table.name, changes.join(QStringLiteral(", "))), error);
}

// SQLite's way to change a column's type: a new table under the old
// definition with the type changed, the rows copied, the old table dropped,
// the new one renamed, its indexes made again. The CHECK keeps fractions
// out, which an INTEGER column of SQLite would otherwise take as REAL.
bool rebuildSqlite(DbConnection &c, const AmountTable &table, QString *error)
{
    const QString rebuilt = table.name + QStringLiteral("_NOVA");
    QString definition;
    QStringList indexes;
    {
        // The block ends this query before the table is dropped, which SQLite refuses while a
        // statement still reads. Rows without SQL are the automatic indexes of PRIMARY KEY and
        // UNIQUE; they come back with the table's own definition.
        QSqlQuery q(c.db());
        q.prepare(QStringLiteral("SELECT type, sql FROM sqlite_master WHERE tbl_name = ? COLLATE NOCASE AND sql IS NOT NULL"));
        q.addBindValue(table.name);
        if (!q.exec()) {
            *error = QStringLiteral("cannot read the definition of %1: %2").arg(table.name, describe(q.lastError()));
            return false;
        }
        while (q.next()) {
            if (q.value(0).toString() == QLatin1String("table"))
                definition = q.value(1).toString();
            else if (q.value(0).toString() == QLatin1String("index"))
                indexes << q.value(1).toString();
        }
    }
    // Demands exactly one match: none would leave a column with its old type unnoticed, and two
    // would change text that was not meant.
    auto replaceOnce = [&](const QString &pattern, const QString &with) {
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        if (definition.count(re) != 1) {
            *error = QStringLiteral("the definition of %1 is not the one this migration knows (%2)").arg(table.name, pattern);
            return false;
        }
        definition.replace(re, with);
        return true;
    };
    // The quotes are optional because SQLite writes a table's name in quotes once it has been
    // renamed.
    if (!replaceOnce(QStringLiteral("^CREATE TABLE \"?%1\"? \\(").arg(table.name),
                     QStringLiteral("CREATE TABLE %1 (").arg(rebuilt)))
        return false;
    for (const QString &amount : table.amounts) {
        if (!replaceOnce(QStringLiteral("\\b%1 DOUBLE PRECISION NOT NULL").arg(amount),
                         QStringLiteral("%1 BIGINT NOT NULL CHECK (typeof(%1) = 'integer')").arg(amount)))
            return false;
    }

    // Both lists are built in the same column order, so each value lands under its own name. The
    // cast turns a rounded 235.0 into the integer 235 that the CHECK asks for.
    const QSqlRecord record = c.db().record(table.name);
    QStringList columns, values;
    for (int i = 0; i < record.count(); ++i) {
        const QString column = record.fieldName(i);
        columns << column;
        values << (table.amounts.contains(column, Qt::CaseInsensitive) ? QStringLiteral("CAST(%1 AS INTEGER)").arg(column)
                                                                       : column);
    }
    // The old table must go before the rename, to free its name. Its indexes go with it, so their
    // names are free again for the loop below.
    if (!run(c, definition, error)
        || !run(c, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                       .arg(rebuilt, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")), table.name),
                error)
        || !run(c, QStringLiteral("DROP TABLE %1").arg(table.name), error)
        || !run(c, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuilt, table.name), error))
        return false;
    for (const QString &index : std::as_const(indexes)) {
        if (!run(c, index, error))
            return false;
    }
    return true;
}

} // namespace

// Must run once per database: on PostgreSQL a second run would take a stored 235 for a decimal
// value and make it 23500.
bool storeAmountsAsUnits(DbConnection &connection, QString *error)
{
    for (const AmountTable &table : amountTables()) {
        if (!roundInPlace(connection, table, error))
            return false;
        if (!(altersColumnTypes(connection) ? retypePostgres(connection, table, error)
                                      : rebuildSqlite(connection, table, error)))
            return false;
    }
    return true;
}

} // namespace server
