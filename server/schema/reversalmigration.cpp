/*
 * Lets an invoice be received again once its entry is reversed, by changing ENTRADA and
 * DIVERGENCIA in two stages. The first is chosen by database: PostgreSQL statements alter the
 * tables, while SQLite rebuilds them from edited definitions. Both paths then meet in the same two
 * partial unique indexes. The old constraints have to go first, because they would still count
 * reversed rows. The first step that fails ends the run, leaving what was already done to the
 * caller's transaction.
 */
#include "schema/reversalmigration.h"

#include "schema/migrationsteps.h"
#include "storage/schemadialect.h"

#include <QSqlQuery>

namespace server {

namespace {

// The default marks rows already in ENTRADA as 'N', not reversed, so they fall under the
// live-entry index from the start.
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
        if (!runStatement(connection, QStringLiteral("ALTER TABLE ENTRADA ADD COLUMN ") + reversedColumn, error)
            || !runStatement(connection, QStringLiteral("ALTER TABLE ENTRADA DROP CONSTRAINT ENTRADA_ORIGEM"), error)
            || !runStatement(connection,
                    QStringLiteral("ALTER TABLE DIVERGENCIA DROP CONSTRAINT DIVERGENCIA_IDSITUACAO_CHECK,"
                                   " DROP CONSTRAINT DIVERGENCIA_LINHA, ADD CONSTRAINT DIVERGENCIA_SITUACAO ")
                        + situationCheck,
                    error))
            return false;
    } else {
        // Each pair is a pattern and its replacement; an empty one removes the match. The
        // VRNOTAFISC pattern takes the definition up to its first comma and puts the new column
        // right after it, so that definition must hold no comma of its own.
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
    return runStatement(connection,
               QStringLiteral("CREATE UNIQUE INDEX ENTRADA_ORIGEM_VIVA ON ENTRADA (CDFILIAL, NRLANCTONF)"
                              " WHERE IDESTORNADA = 'N'"),
               error)
           && runStatement(connection,
                  QStringLiteral("CREATE UNIQUE INDEX DIVERGENCIA_LINHA ON DIVERGENCIA"
                                 " (CDFILIAL, NRLANCTONF, NRSEQITPROD, IDMOTIVO) WHERE IDSITUACAO <> 'E'"),
                  error);
}

} // namespace server
