/*
 * Swaps an operator's whole set of branch rights for a new one: it checks all the branches,
 * deletes the old rows, then inserts the new ones. It begins and commits nothing itself, so a
 * failure after the DELETE is undone only by the caller's transaction.
 */
#include "operators/operatorbranches.h"

#include <QSqlQuery>

namespace server {

bool replaceOperatorBranches(DbConnection &connection, const QString &name, const QStringList &branches,
                             QStringList *stored, QString *error)
{
    auto dbFail = [&](const QSqlError &e) {
        *error = QStringLiteral("cannot store the operator's branches: %1").arg(describe(e));
        return false;
    };
    QSqlQuery q(connection.db());
    // A separate pass ahead of the DELETE, so an unknown branch is found while the old rights are
    // still in place.
    for (const QString &branch : branches) {
        q.prepare(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = :B"));
        q.bindValue(QStringLiteral(":B"), branch);
        if (!q.exec())
            return dbFail(q.lastError());
        if (!q.next()) {
            *error = QStringLiteral("branch \"%1\" does not exist").arg(branch);
            return false;
        }
        q.finish();
    }
    q.prepare(QStringLiteral("DELETE FROM OPERFILIAL WHERE CDOPERADOR = :O"));
    q.bindValue(QStringLiteral(":O"), name);
    if (!q.exec())
        return dbFail(q.lastError());
    stored->clear();
    for (const QString &branch : branches) {
        // A repeated branch is skipped: "1", "2", "1" inserts two rows and leaves "1", "2" in
        // *stored.
        if (stored->contains(branch))
            continue;
        *stored << branch;
        q.prepare(QStringLiteral("INSERT INTO OPERFILIAL (CDOPERADOR, CDFILIAL) VALUES (:O, :B)"));
        q.bindValue(QStringLiteral(":O"), name);
        q.bindValue(QStringLiteral(":B"), branch);
        if (!q.exec())
            return dbFail(q.lastError());
    }
    return true;
}

} // namespace server
