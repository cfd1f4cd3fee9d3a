#include "schema/registermigration.h"

#include "schema/migrationsteps.h"
#include "storage/schemadialect.h"

#include <QSqlQuery>

namespace server {

namespace {

const QString itemReference = QStringLiteral("CONSTRAINT DIVERGENCIA_ITEM FOREIGN KEY (NRENTRADA, NRSEQITPROD)"
                                             " REFERENCES ITEMENTRADA (NRENTRADA, NRSEQITPROD)");

// The first register row whose item its entry does not hold, in words;
// empty when there is none.
bool rowWithoutItem(DbConnection &c, QString *found, QString *error)
{
    QSqlQuery q(c.db());
    if (!q.exec(QStringLiteral("SELECT D.NRDIVERG, D.NRENTRADA, D.NRSEQITPROD FROM DIVERGENCIA D WHERE NOT EXISTS"
                               " (SELECT 1 FROM ITEMENTRADA I WHERE I.NRENTRADA = D.NRENTRADA"
                               " AND I.NRSEQITPROD = D.NRSEQITPROD) ORDER BY D.NRDIVERG"))) {
        *error = QStringLiteral("cannot check the register's items: %1").arg(describe(q.lastError()));
        return false;
    }
    if (q.next())
        *found = QStringLiteral("register row %1 names item %2 of entry %3, which that entry does not hold")
                     .arg(q.value(0).toString(), q.value(2).toString(), q.value(1).toString());
    return true;
}

} // namespace

bool tieRegisterToEntryItems(DbConnection &connection, QString *error)
{
    QString found;
    if (!rowWithoutItem(connection, &found, error))
        return false;
    if (!found.isEmpty()) {
        *error = found;
        return false;
    }
    if (altersColumnTypes(connection)) {
        // The references' names as PostgreSQL made them from version 5's
        // definition (unquoted, so folded).
        return runStatement(connection,
                   QStringLiteral("ALTER TABLE DIVERGENCIA DROP CONSTRAINT DIVERGENCIA_NRENTRADA_FKEY,"
                                  " DROP CONSTRAINT DIVERGENCIA_CDFILIRECE_FKEY, DROP CONSTRAINT DIVERGENCIA_CDPRODUTO_FKEY,"
                                  " DROP CONSTRAINT DIVERGENCIA_CDFILIAL_NRLANCTONF_FKEY, ADD ")
                       + itemReference,
                   error);
    }
    // SQLite also gets the lists of reasons and states as comparisons: an
    // IN list of more than two values makes it build a table each time it
    // checks a row, which tripled the cost of writing one.
    return rebuildSqlite(connection, QStringLiteral("DIVERGENCIA"),
                         {{QStringLiteral("CHECK \\(IDMOTIVO IN \\('F', 'A', 'S'\\)\\)"),
                           QStringLiteral("CHECK (IDMOTIVO = 'F' OR IDMOTIVO = 'A' OR IDMOTIVO = 'S')")},
                          {QStringLiteral("CHECK \\(IDSITUACAO IN \\('A', 'L', 'E'\\)\\)"),
                           QStringLiteral("CHECK (IDSITUACAO = 'A' OR IDSITUACAO = 'L' OR IDSITUACAO = 'E')")},
                          {QStringLiteral(" REFERENCES ENTRADA \\(NRENTRADA\\)"), QString()},
                          {QStringLiteral(" REFERENCES FILIAL \\(CDFILIAL\\)"), QString()},
                          {QStringLiteral(" REFERENCES PRODUTO \\(CDPRODUTO\\)"), QString()},
                          {QStringLiteral("\\bFOREIGN KEY \\(CDFILIAL, NRLANCTONF\\) REFERENCES NOTATRANSF"
                                          " \\(CDFILIAL, NRLANCTONF\\)"),
                           itemReference}},
                         error);
}

} // namespace server
