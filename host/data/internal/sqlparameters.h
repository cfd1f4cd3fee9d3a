#pragma once

#include <QString>
#include <QStringList>

namespace host::internal {

// SQL with its named parameters (":NAME") turned into positional markers.
struct ParsedSql
{
    QString text;           // the SQL with each parameter replaced by '?'
    QStringList occurrences; // parameter names, upper case, in order of appearance
    QStringList names;       // each name once, upper case, first appearance first
    QString error;           // set when the SQL cannot be bound safely
};

// Finds ":NAME" parameters (a letter or '_' after the colon, then letters,
// digits and '_') outside quoted texts, quoted identifiers, dollar-quoted
// texts and comments; "::" (a PostgreSQL cast) is no parameter. A '?' outside
// those is refused: it would be taken for a marker by the driver.
ParsedSql parseSqlParameters(const QString &sql);

} // namespace host::internal
