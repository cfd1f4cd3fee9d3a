/*
 * Imports a CSV file of one kind of master data into its table, whole or not at all. A static
 * description of each kind's columns drives the work: the header names expected, the check of each
 * field, the key and the SQL. Fields become a value to bind and a canonical text; stored rows are
 * brought to the same canonical text, and comparing the two decides between insert, update and no
 * change. References, ownership of a CNPJ and the writes share one transaction, and any problem
 * found before the writes ends the run with true and nothing written. Rows absent from the file
 * are left alone.
 */
#include "server/masterimport.h"
#include "server/fiscalcodes.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

namespace server {

namespace {

// Chooses the branch of checkField() and, for dates and versions, how storedCanonical() renders
// the stored value.
enum class Type { Code, Text, Cnpj, Choice, Version, Date, OptionalDate };

// The lengths are consulted for Code (both) and Text (the maximum only); the other types are
// limited by their own format checks.
struct Column
{
    const char *name;
    Type type;
    int minLength;
    int maxLength;
    // Several columns may be marked; together they identify a row, both within the file and in the
    // table.
    bool key;
    const char *choices = "";  // Choice: the one-letter values allowed
};

// The order of the columns matters: importMaster() reaches some by fixed index, such as 2 for
// NRCNPJ and 4 and 5 for the dates of a profile. Inserting a column before them means changing
// those indexes too.
struct Kind
{
    MasterKind kind;
    const char *name;
    const char *table;
    QList<Column> columns;
};

// The list is built once and lives until the program ends, so the references kindOf() hands out
// stay valid.
const QList<Kind> &kinds()
{
    // Lengths are those of the tables; a branch code has the four characters
    // the clients fill a typed code to.
    static const QList<Kind> list{
        {MasterKind::Branches, "branches", "FILIAL",
         {{"CDFILIAL", Type::Code, 4, 4, true}, {"NMFILIAL", Type::Text, 1, 30, false},
          {"NRCNPJ", Type::Cnpj, 0, 18, false}}},
        {MasterKind::OperationTypes, "operation-types", "TIPOOPERAC",
         {{"CDTIPOOPER", Type::Code, 1, 2, true}, {"NMTIPOOPER", Type::Text, 1, 30, false},
          {"IDENTRSAIDOP", Type::Choice, 1, 1, false, "ES"}, {"IDORIGDESTOP", Type::Choice, 1, 1, false, "LT"}}},
        {MasterKind::Products, "products", "PRODUTO",
         {{"CDPRODUTO", Type::Code, 1, 10, true}, {"CDARVPROD", Type::Code, 1, 20, false},
          {"NMPRODUTO", Type::Text, 1, 50, false}}},
        {MasterKind::Series, "series", "SERIEENTRADA",
         {{"CDFILIAL", Type::Code, 4, 4, true}, {"CDSERIE", Type::Code, 1, 5, true}}},
        {MasterKind::Profiles, "profiles", "PERFANALPROD",
         {{"CDPRODUTO", Type::Code, 1, 10, true}, {"CDPERFANAL", Type::Code, 1, 10, true},
          {"NRVERSAO", Type::Version, 1, 9, true}, {"IDCONTVERS", Type::Choice, 1, 1, false, "SN"},
          {"DTINIVIGE", Type::Date, 1, 10, false}, {"DTFIMVIGE", Type::OptionalDate, 0, 10, false}}},
    };
    return list;
}

// A value not in the list falls back to the first kind, so a new MasterKind needs its entry in
// kinds() before it is used here.
const Kind &kindOf(MasterKind kind)
{
    for (const Kind &k : kinds()) {
        if (k.kind == kind)
            return k;
    }
    return kinds().first();
}

bool hasControl(const QString &text)
{
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// The ISO form is tried first, then day before month: 2024-03-05 and 05/03/2024 are both 5 March.
// When neither fits, the date returned is invalid and the caller reports it.
QDate parseDate(const QString &text)
{
    QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
    return d;
}

// Nulls that carry a type, so an empty optional field is bound as NULL of a date or a text.
const QVariant nullDate = QVariant(QMetaType::fromType<QDate>());
const QVariant nullText = QVariant(QMetaType::fromType<QString>());

// One field checked: its value to bind and its text to compare with the
// stored row ("" for null); an empty reason when it is good.
QString checkField(const Column &column, const QString &raw, QVariant *value, QString *canonical)
{
    const QString text = raw.trimmed();
    const QString name = QString::fromLatin1(column.name);
    // Comes first because the messages below quote the text. It also keeps 0x1f out of the codes,
    // on which keyOf() relies.
    if (hasControl(text))
        return QStringLiteral("%1 holds a control character").arg(name);
    switch (column.type) {
    case Type::Code:
        if (text.isEmpty())
            return QStringLiteral("%1 is empty").arg(name);
        if (text.contains(u' '))
            return QStringLiteral("%1 \"%2\" holds a space").arg(name, text);
        // The second wording can say "longer" because a code with differing limits has a minimum
        // of 1 here, and the empty text was refused above.
        if (text.size() < column.minLength || text.size() > column.maxLength)
            return column.minLength == column.maxLength
                       ? QStringLiteral("%1 \"%2\" is not of %3 characters").arg(name, text).arg(column.maxLength)
                       : QStringLiteral("%1 \"%2\" is longer than %3 characters").arg(name, text).arg(column.maxLength);
        break;
    case Type::Text:
        if (text.isEmpty())
            return QStringLiteral("%1 is empty").arg(name);
        if (text.size() > column.maxLength)
            return QStringLiteral("%1 is longer than %2 characters").arg(name).arg(column.maxLength);
        break;
    case Type::Cnpj:
        if (text.isEmpty()) {
            *value = nullText;
            canonical->clear();
            return {};
        } else {
            // Dots, slashes and hyphens are dropped, so a CNPJ typed with or without them gets the
            // same canonical text and is bound as 14 bare digits.
            const QString cnpj = normalizedCnpj(text);
            if (cnpj.isEmpty())
                return QStringLiteral("%1 \"%2\" is not a CNPJ (14 digits ending in their two check digits)").arg(name, text);
            *value = cnpj;
            *canonical = cnpj;
            return {};
        }
    case Type::Choice:
        // The match is case-sensitive: with "ES" allowed, "e" is refused. The allowed letters are
        // listed in the message.
        if (text.size() != 1 || !QByteArray(column.choices).contains(text.at(0).toLatin1()) || text.at(0).unicode() > 127) {
            QStringList allowed;
            for (const char *c = column.choices; *c; ++c)
                allowed << QString(QLatin1Char(*c));
            return QStringLiteral("%1 \"%2\" is not one of %3").arg(name, text, allowed.join(QStringLiteral(", ")));
        }
        break;
    case Type::Version: {
        bool ok = false;
        const int v = text.toInt(&ok);
        // toInt() would accept "+3", hence the separate test for the sign. Leading zeros pass, and
        // the canonical text loses them: "007" becomes "7", as the stored number is rendered.
        if (!ok || v < 1 || v > 999999999 || text.startsWith(u'+'))
            return QStringLiteral("%1 \"%2\" is not a whole number from 1").arg(name, text);
        *value = v;
        *canonical = QString::number(v);
        return {};
    }
    case Type::Date:
    case Type::OptionalDate: {
        if (text.isEmpty() && column.type == Type::OptionalDate) {
            *value = nullDate;
            canonical->clear();
            return {};
        }
        // Whichever format was typed, the canonical text is the ISO form, so it equals the stored
        // date's text and sorts in date order.
        const QDate d = parseDate(text);
        if (!d.isValid())
            return QStringLiteral("%1 \"%2\" is not a date (YYYY-MM-DD or DD/MM/YYYY)").arg(name, text);
        *value = d;
        *canonical = d.toString(Qt::ISODate);
        return {};
    }
    }
    *value = text;
    *canonical = text;
    return {};
}

// Has to render a value just as checkField() does; any difference would make an unchanged row look
// changed and be updated on every import. A null gives an empty text, which matches an empty
// optional field.
QString storedCanonical(const Column &column, const QVariant &v)
{
    if (v.isNull())
        return {};
    switch (column.type) {
    case Type::Date:
    case Type::OptionalDate:
        return v.toDate().toString(Qt::ISODate);
    case Type::Version:
        return QString::number(v.toLongLong());
    default:
        // Trimmed because the file's fields are, so padding in a stored text does not count as a
        // change.
        return v.toString().trimmed();
    }
}

// Both lists are indexed by the kind's column order, not by the order of the fields in the file.
struct Row
{
    int line;
    QVariantList values;
    QStringList canonical;
};

// The separator is a control character that checkField() refuses in fields, so different keys
// cannot join to the same text, as "1" with "23" and "12" with "3" would without one.
QString keyOf(const Kind &kind, const QStringList &canonical)
{
    QStringList parts;
    for (int i = 0; i < kind.columns.size(); ++i) {
        if (kind.columns[i].key)
            parts << canonical[i];
    }
    return parts.join(QChar(0x1f));
}

// For messages only: a code may itself contain a slash, so this form is not fit for lookups.
QString keyText(const Kind &kind, const QStringList &canonical)
{
    QStringList parts;
    for (int i = 0; i < kind.columns.size(); ++i) {
        if (kind.columns[i].key)
            parts << canonical[i];
    }
    return parts.join(u'/');
}

// Adds the first column of each row to the set. On failure the set is left as it was and error is
// filled.
bool readCodes(DbConnection &c, const QString &sql, QSet<QString> *codes, QString *error)
{
    QSqlQuery q(c.db());
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        *error = describe(q.lastError());
        return false;
    }
    while (q.next())
        codes->insert(q.value(0).toString().trimmed());
    return true;
}

} // namespace

QStringList masterKindNames()
{
    QStringList names;
    for (const Kind &k : kinds())
        names << QString::fromLatin1(k.name);
    return names;
}

// The match is exact, including case; for an unknown name kind is left untouched.
bool masterKindFromName(const QString &name, MasterKind *kind)
{
    for (const Kind &k : kinds()) {
        if (name == QLatin1String(k.name)) {
            *kind = k.kind;
            return true;
        }
    }
    return false;
}

// Used in the header messages to show what is expected. The names come in table order with
// semicolons, though a file may order them differently.
QString masterHeader(MasterKind kind)
{
    QStringList names;
    for (const Column &c : kindOf(kind).columns)
        names << QString::fromLatin1(c.name);
    return names.join(u';');
}

bool importMaster(DbConnection &connection, MasterKind which, const QByteArray &bytes, MasterImportResult *result,
                  QString *error)
{
    *result = {};
    const Kind &kind = kindOf(which);
    const qsizetype width = kind.columns.size();
    CsvFile file = readCsv(bytes);
    result->problems = file.problems;
    if (file.records.isEmpty()) {
        if (result->problems.isEmpty())
            result->problems.append({1, QStringLiteral("no header line (%1)").arg(masterHeader(which))});
        return true;
    }

    // The header: every column once, in any order, and no other.
    const CsvRecord header = file.records.takeFirst();
    // position[c] is the field of the file that holds column c. A header NMFILIAL;CDFILIAL;NRCNPJ
    // gives 1, 0, 2; the -1 marks a column not yet seen.
    QList<int> position(width, -1);
    for (int f = 0; f < header.fields.size(); ++f) {
        const QString name = header.fields[f].trimmed();
        int found = -1;
        for (int c = 0; c < width; ++c) {
            if (name.compare(QLatin1String(kind.columns[c].name), Qt::CaseInsensitive) == 0)
                found = c;
        }
        if (found < 0) {
            result->problems.append({header.line, QStringLiteral("the header names \"%1\", not a column of %2 (%3)")
                                                      .arg(name, QString::fromLatin1(kind.name), masterHeader(which))});
        } else if (position[found] >= 0) {
            result->problems.append({header.line, QStringLiteral("the header names %1 twice").arg(name)});
        } else {
            position[found] = f;
        }
    }
    for (int c = 0; c < width; ++c) {
        if (position[c] < 0)
            result->problems.append({header.line, QStringLiteral("the header lacks %1 (%2)")
                                                      .arg(QString::fromLatin1(kind.columns[c].name), masterHeader(which))});
    }
    // Reader problems are in this list too, so the rows are looked at only when the file was read
    // without any.
    if (!result->problems.isEmpty())
        return true;

    QList<Row> rows;
    QHash<QString, int> lineOfKey;
    QHash<QString, int> lineOfCnpj;
    for (const CsvRecord &record : std::as_const(file.records)) {
        if (record.fields.size() != header.fields.size()) {
            result->problems.append({record.line, QStringLiteral("%1 fields where the header has %2")
                                                      .arg(record.fields.size()).arg(header.fields.size())});
            continue;
        }
        Row row{record.line, QVariantList(width), QStringList(width)};
        bool good = true;
        for (int c = 0; c < width; ++c) {
            // A bad field does not stop the loop, so one line can report several problems.
            const QString why = checkField(kind.columns[c], record.fields[position[c]], &row.values[c], &row.canonical[c]);
            if (!why.isEmpty()) {
                result->problems.append({record.line, why});
                good = false;
            }
        }
        if (!good)
            continue;
        // Indexes 4 and 5 are DTINIVIGE and DTFIMVIGE. ISO texts compare in date order: 2024-12-31
        // is less than 2025-01-01. An empty end date means no end to compare, and equal dates
        // pass.
        if (which == MasterKind::Profiles && !row.canonical[5].isEmpty() && row.canonical[5] < row.canonical[4]) {
            result->problems.append({record.line, QStringLiteral("DTFIMVIGE %1 is before DTINIVIGE %2")
                                                      .arg(row.canonical[5], row.canonical[4])});
            continue;
        }
        const QString key = keyOf(kind, row.canonical);
        if (const auto seen = lineOfKey.constFind(key); seen != lineOfKey.constEnd()) {
            result->problems.append({record.line, QStringLiteral("%1 is already on line %2")
                                                      .arg(keyText(kind, row.canonical)).arg(*seen)});
            continue;
        }
        // The key is claimed before the CNPJ is checked, so a later line with the same key is
        // reported even if this one is refused below.
        lineOfKey.insert(key, record.line);
        // Index 2 is NRCNPJ. Several branches may leave it empty, so only a given CNPJ has to be
        // unique in the file.
        if (which == MasterKind::Branches && !row.canonical[2].isEmpty()) {
            if (const auto seen = lineOfCnpj.constFind(row.canonical[2]); seen != lineOfCnpj.constEnd()) {
                result->problems.append({record.line, QStringLiteral("CNPJ %1 is already on line %2")
                                                          .arg(row.canonical[2]).arg(*seen)});
                continue;
            }
            lineOfCnpj.insert(row.canonical[2], record.line);
        }
        rows.append(row);
    }

    // One transaction: the checks against the stored rows and the writes see
    // the same data, and a failure leaves nothing behind.
    Transaction tx(connection);
    QSqlError sqlError;
    if (!tx.begin(&sqlError)) {
        *error = describe(sqlError);
        return false;
    }
    QStringList names;
    for (const Column &c : kind.columns)
        names << QString::fromLatin1(c.name);
    const QString table = QString::fromLatin1(kind.table);

    // What the lines refer to must exist.
    if (which == MasterKind::Series || which == MasterKind::Profiles) {
        // In both kinds the referenced code is the first column, hence canonical[0] below. Series
        // point to branches and profiles to products, so those have to be imported first.
        QSet<QString> codes;
        const bool series = which == MasterKind::Series;
        if (!readCodes(connection, series ? QStringLiteral("SELECT CDFILIAL FROM FILIAL") : QStringLiteral("SELECT CDPRODUTO FROM PRODUTO"),
                       &codes, error))
            return false;
        for (const Row &row : std::as_const(rows)) {
            if (!codes.contains(row.canonical[0]))
                result->problems.append({row.line, series ? QStringLiteral("there is no branch %1 (import the branches first)").arg(row.canonical[0])
                                                          : QStringLiteral("there is no product %1 (import the products first)").arg(row.canonical[0])});
        }
    }

    QHash<QString, QStringList> stored;
    {
        QSqlQuery q(connection.db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(names.join(QStringLiteral(", ")), table))) {
            *error = describe(q.lastError());
            return false;
        }
        while (q.next()) {
            QStringList canonical(width);
            // The SELECT names the columns in the kind's order, so result column c is kind column
            // c.
            for (int c = 0; c < width; ++c)
                canonical[c] = storedCanonical(kind.columns[c], q.value(c));
            stored.insert(keyOf(kind, canonical), canonical);
        }
    }
    // Checks that a CNPJ in the file does not belong to a branch that keeps it.
    if (which == MasterKind::Branches) {
        QHash<QString, QString> branchOfCnpj;
        for (const QStringList &s : std::as_const(stored)) {
            if (!s[2].isEmpty())
                branchOfCnpj.insert(s[2], s[0]);
        }
        // A CNPJ moving from one branch to another in the same file is fine.
        QSet<QString> movedAway;
        for (const Row &row : std::as_const(rows)) {
            // The branch code alone is the key of this kind, so it serves directly as the lookup
            // key into stored.
            const auto s = stored.constFind(row.canonical[0]);
            // Also true when the line leaves the CNPJ empty, which gives it up. If branch 0001
            // holds a CNPJ and the file gives it to 0002, that passes only if the file also has a
            // line for 0001 without it.
            if (s != stored.constEnd() && !(*s)[2].isEmpty() && (*s)[2] != row.canonical[2])
                movedAway.insert((*s)[2]);
        }
        for (const Row &row : std::as_const(rows)) {
            const auto owner = branchOfCnpj.constFind(row.canonical[2]);
            if (!row.canonical[2].isEmpty() && owner != branchOfCnpj.constEnd() && *owner != row.canonical[0]
                && !movedAway.contains(row.canonical[2]))
                result->problems.append({row.line, QStringLiteral("CNPJ %1 is branch %2's").arg(row.canonical[2], *owner)});
        }
    }
    if (!result->problems.isEmpty()) {
        // Problems were appended by pass: lines, then references, then CNPJs. Sorting returns them
        // to file order.
        std::sort(result->problems.begin(), result->problems.end(),
                  [](const CsvProblem &a, const CsvProblem &b) { return a.line < b.line; });
        return true;
    }

    // Builds the parts of both statements in one loop. For branches the update becomes SET
    // NMFILIAL = ?, NRCNPJ = ? WHERE CDFILIAL = ?, and the two index lists record which value
    // belongs to which placeholder.
    QStringList placeholders, assignments, keyMatch;
    QList<int> valueColumns, keyColumns;
    for (int c = 0; c < width; ++c) {
        placeholders << QStringLiteral("?");
        if (kind.columns[c].key) {
            keyMatch << names[c] + QStringLiteral(" = ?");
            keyColumns << c;
        } else {
            assignments << names[c] + QStringLiteral(" = ?");
            valueColumns << c;
        }
    }
    QSqlQuery insert(connection.db());
    QSqlQuery update(connection.db());
    // Series have only key columns, so there is nothing to SET and no update is prepared. None is
    // needed: a stored row with the same key is then equal in every column.
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(table, names.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", "))))
        || (!assignments.isEmpty()
            && !update.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                                   .arg(table, assignments.join(QStringLiteral(", ")), keyMatch.join(QStringLiteral(" AND ")))))) {
        *error = describe(insert.lastError().isValid() ? insert.lastError() : update.lastError());
        return false;
    }
    // Updates first: a CNPJ handed from one branch to another is free before
    // it is taken.
    if (which == MasterKind::Branches) {
        QSqlQuery release(connection.db());
        release.prepare(QStringLiteral("UPDATE FILIAL SET NRCNPJ = NULL WHERE CDFILIAL = ?"));
        for (const Row &row : std::as_const(rows)) {
            const auto s = stored.constFind(row.canonical[0]);
            // Each branch cleared here also differs from its stored row in the loop below, so the
            // update there writes its new CNPJ within the same transaction. With two branches
            // swapping, both are cleared before either is set.
            if (s != stored.constEnd() && (*s)[2] != row.canonical[2]) {
                release.addBindValue(row.canonical[0]);
                if (!release.exec()) {
                    *error = describe(release.lastError());
                    return false;
                }
            }
        }
    }
    for (const Row &row : std::as_const(rows)) {
        // stored is still the snapshot read before the CNPJs were cleared, so the comparison sees
        // the old values.
        const auto s = stored.constFind(keyOf(kind, row.canonical));
        QSqlQuery *q = nullptr;
        if (s == stored.constEnd()) {
            q = &insert;
            for (int c = 0; c < width; ++c)
                q->addBindValue(row.values[c]);
            ++result->inserted;
        } else if (*s != row.canonical) {
            q = &update;
            // Value columns first, then key columns, as SET comes before WHERE in the statement.
            // The insert above binds in plain column order instead.
            for (int c : std::as_const(valueColumns))
                q->addBindValue(row.values[c]);
            for (int c : std::as_const(keyColumns))
                q->addBindValue(row.values[c]);
            ++result->updated;
        } else {
            ++result->unchanged;
            continue;
        }
        // The row was counted before it ran, so the counts are cleared on failure. The message
        // names the file line, which the driver's error cannot know.
        if (!q->exec()) {
            *error = QStringLiteral("line %1: %2").arg(row.line).arg(describe(q->lastError()));
            *result = {};
            return false;
        }
    }
    // Until this succeeds nothing is kept, so a failed commit clears the counts as well.
    if (!tx.commit(&sqlError)) {
        *error = describe(sqlError);
        *result = {};
        return false;
    }
    return true;
}

} // namespace server
