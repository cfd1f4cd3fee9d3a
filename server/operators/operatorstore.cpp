/*
 * Creates or resets operators and answers the questions asked of them at login and afterwards:
 * whether the secret is right, whether the operator is active, and which branches and reversals
 * are allowed. Writing happens in one transaction, while the checks are single queries. The checks
 * accept only rows with IDATIVO 'S', so disabling an operator takes away login and rights alike
 * without deleting anything. In the rights checks the return value reports whether the query ran,
 * and the answer itself is in the output parameter.
 */
#include "server/operatorstore.h"
#include "operators/operatorbranches.h"
#include "server/operatorpolicy.h"
#include "server/passwordhash.h"
#include "server/sessiontickets.h"

#include <QSqlQuery>

namespace server {

// Creates the operator, or gives an existing one a new secret and a new set of branches. The
// arguments are checked and the secret is hashed before the transaction opens, so bad input never
// reaches the database and the slow hashing does not hold the transaction.
bool OperatorStore::setOperator(const QString &name, const QString &secret, const QStringList &branches,
                                int iterations, QString *error)
{
    if (!validOperatorName(name, error))
        return false;
    if (secret.isEmpty()) {
        *error = QStringLiteral("the secret must not be empty");
        return false;
    }
    if (branches.isEmpty()) {
        *error = QStringLiteral("an operator needs at least one branch");
        return false;
    }
    const QString hash = hashSecret(secret, iterations);

    Transaction tx(m_connection);
    QSqlError sqlError;
    auto dbFail = [&](const QSqlError &e) {
        *error = QStringLiteral("cannot store the operator: %1").arg(describe(e));
        return false;
    };
    if (!tx.begin(&sqlError))
        return dbFail(sqlError);

    QSqlQuery q(m_connection.db());
    q.prepare(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = :O"));
    q.bindValue(QStringLiteral(":O"), name);
    if (!q.exec())
        return dbFail(q.lastError());
    const bool exists = q.next();
    // Ends the SELECT so that q can be prepared again for the write chosen by its result.
    q.finish();
    // Storing an existing operator also enables it again, whatever its state was. Both statements
    // use the same named placeholders, so one pair of binds serves either, although their order
    // differs.
    q.prepare(exists ? QStringLiteral("UPDATE OPERADOR SET DSHASHSENHA = :H, IDATIVO = 'S' WHERE CDOPERADOR = :O")
                     : QStringLiteral("INSERT INTO OPERADOR (CDOPERADOR, DSHASHSENHA, IDATIVO) VALUES (:O, :H, 'S')"));
    q.bindValue(QStringLiteral(":O"), name);
    q.bindValue(QStringLiteral(":H"), hash);
    if (!q.exec())
        return dbFail(q.lastError());
    // A secret replaced ends the sessions opened with the old one.
    if (exists && !SessionTickets(m_connection).revoke(name, error))
        return false;
    // An unknown branch fails here, and the transaction takes the operator
    // back with it.
    QStringList stored;
    if (!replaceOperatorBranches(m_connection, name, branches, &stored, error))
        return false;
    if (!tx.commit(&sqlError))
        return dbFail(sqlError);
    return true;
}

// Failed means that the database could not be read, and only then is *error set. An unknown name,
// a disabled operator and a wrong secret all give the same Refused, so the caller cannot tell them
// apart.
OperatorStore::Verdict OperatorStore::verifyLogin(const QString &name, const QString &secret, int iterations,
                                                  QString *error)
{
    QString stored;
    {
        // The block ends the query before the slow key derivation starts.
        QSqlQuery q(m_connection.db());
        q.prepare(QStringLiteral("SELECT DSHASHSENHA FROM OPERADOR WHERE CDOPERADOR = :O AND IDATIVO = 'S'"));
        q.bindValue(QStringLiteral(":O"), name);
        if (!q.exec()) {
            *error = QStringLiteral("cannot read operators: %1").arg(describe(q.lastError()));
            return Verdict::Failed;
        }
        if (q.next())
            stored = q.value(0).toString();
    }
    if (stored.isEmpty()) {
        // Runs a key derivation whose result is dropped, so that a name without a usable hash does
        // not answer noticeably faster than a wrong secret.
        verifyNothing(secret, iterations);
        return Verdict::Refused;
    }
    return verifySecret(secret, stored) ? Verdict::Accepted : Verdict::Refused;
}

bool OperatorStore::hasBranchRight(const QString &name, const QString &branch, bool *right, QString *error)
{
    QSqlQuery q(m_connection.db());
    // The join brings in the operator's own row, because OPERFILIAL alone does not tell whether
    // the operator is active: the rights of a disabled one stay stored but do not count.
    q.prepare(QStringLiteral("SELECT 1 FROM OPERFILIAL F JOIN OPERADOR O ON O.CDOPERADOR = F.CDOPERADOR"
                             " WHERE F.CDOPERADOR = :O AND F.CDFILIAL = :B AND O.IDATIVO = 'S'"));
    q.bindValue(QStringLiteral(":O"), name);
    q.bindValue(QStringLiteral(":B"), branch);
    if (!q.exec()) {
        *error = QStringLiteral("cannot read operator rights: %1").arg(describe(q.lastError()));
        return false;
    }
    *right = q.next();
    return true;
}

// A disabled operator has no reversal right even while IDESTORNA is still 'S'.
bool OperatorStore::hasReversalRight(const QString &name, bool *right, QString *error)
{
    QSqlQuery q(m_connection.db());
    q.prepare(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = :O AND IDATIVO = 'S' AND IDESTORNA = 'S'"));
    q.bindValue(QStringLiteral(":O"), name);
    if (!q.exec()) {
        *error = QStringLiteral("cannot read operator rights: %1").arg(describe(q.lastError()));
        return false;
    }
    *right = q.next();
    return true;
}

bool OperatorStore::isActive(const QString &name, bool *active, QString *error)
{
    QSqlQuery q(m_connection.db());
    q.prepare(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = :O AND IDATIVO = 'S'"));
    q.bindValue(QStringLiteral(":O"), name);
    if (!q.exec()) {
        *error = QStringLiteral("cannot read operators: %1").arg(describe(q.lastError()));
        return false;
    }
    *active = q.next();
    return true;
}

} // namespace server
