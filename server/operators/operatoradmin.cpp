/*
 * Lists operator accounts and changes them: enabling, the reversal right, the secret, the
 * branches, removal. Each change runs in one Transaction committed as its last database step, so
 * an early return on an error leaves nothing half done. beginOn opens that transaction and checks
 * the name for the methods whose own statements would not reveal an unknown operator; the others
 * read it from the row count of their UPDATE. Disabling, a new secret and removal also revoke the
 * operator's session tickets in the same transaction. The audit log is written only after the
 * commit.
 */
#include "server/operatoradmin.h"
#include "operators/operatorbranches.h"
#include "server/passwordhash.h"
#include "server/sessiontickets.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSqlQuery>

Q_LOGGING_CATEGORY(lcAudit, "qtr.server.audit")

namespace server {

namespace {

// Returns false in every case, so that a caller can report and leave in one statement. The text in
// what completes "cannot ...", so it has to start with a verb: "read operators" becomes "cannot
// read operators: " and the database's message.
bool dbFail(const QSqlError &e, const QString &what, QString *error)
{
    *error = QStringLiteral("cannot %1: %2").arg(what, describe(e));
    return false;
}

bool noSuchOperator(const QString &name, QString *error)
{
    *error = QStringLiteral("there is no operator \"%1\" (qtr-server operators lists them)").arg(name);
    return false;
}

} // namespace

// Opens the caller's transaction and looks the name up inside it, so the check and the changes
// that follow belong together. The caller keeps tx and must commit it; on false it must return
// without writing.
bool OperatorAdmin::beginOn(Transaction &tx, const QString &name, const QString &what, QString *error)
{
    QSqlError sqlError;
    if (!tx.begin(&sqlError))
        return dbFail(sqlError, what, error);
    bool found = false;
    if (!exists(name, &found, error))
        return false;
    return found || noSuchOperator(name, error);
}

// The return value tells whether the query ran, *found whether the operator is there. A missing
// operator is therefore true with *found false, and *found is not written when the query fails.
bool OperatorAdmin::exists(const QString &name, bool *found, QString *error)
{
    QSqlQuery q(m_connection.db());
    q.prepare(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = :O"));
    q.bindValue(QStringLiteral(":O"), name);
    if (!q.exec())
        return dbFail(q.lastError(), QStringLiteral("read operators"), error);
    *found = q.next();
    return true;
}

bool OperatorAdmin::list(QList<Entry> *operators, QString *error)
{
    // Operators and their branches come from two queries. The snapshot spans both, so that a
    // change made between them cannot combine the operators of one moment with the rights of
    // another.
    ReadSnapshot snapshot(m_connection);
    QSqlError sqlError;
    if (!snapshot.begin(&sqlError))
        return dbFail(sqlError, QStringLiteral("read operators"), error);
    QSqlQuery q(m_connection.db());
    if (!q.exec(QStringLiteral("SELECT CDOPERADOR, IDATIVO, IDESTORNA FROM OPERADOR ORDER BY CDOPERADOR")))
        return dbFail(q.lastError(), QStringLiteral("read operators"), error);
    // Filled aside and handed over at the end, so *operators keeps its old content when either
    // query fails.
    QList<Entry> result;
    // Maps an operator's code to its index in result: the third operator read is stored under 2.
    // An index stays right while the list grows, which a pointer to an entry would not.
    QHash<QString, qsizetype> at;
    while (q.next()) {
        at.insert(q.value(0).toString(), result.size());
        // The branches start empty and are filled in by the second query, so an operator without
        // rights is still listed.
        result.append({q.value(0).toString(),
                       q.value(1).toString() == QLatin1String("S"),
                       {},
                       q.value(2).toString() == QLatin1String("S")});
    }
    if (!q.exec(QStringLiteral("SELECT CDOPERADOR, CDFILIAL FROM OPERFILIAL ORDER BY CDOPERADOR, CDFILIAL")))
        return dbFail(q.lastError(), QStringLiteral("read operator rights"), error);
    while (q.next()) {
        // A right whose operator the first query did not return is skipped. The query's order
        // leaves each entry's branches sorted by code.
        const auto found = at.constFind(q.value(0).toString());
        if (found != at.constEnd())
            result[*found].branches << q.value(1).toString();
    }
    *operators = result;
    return true;
}

bool OperatorAdmin::setActive(const QString &name, bool active, QString *error)
{
    // Disabling ends the operator's sessions in the same transaction: no
    // server sharing the database takes its tickets afterwards.
    Transaction tx(m_connection);
    QSqlError sqlError;
    if (!tx.begin(&sqlError))
        return dbFail(sqlError, QStringLiteral("change the operator"), error);
    QSqlQuery q(m_connection.db());
    q.prepare(QStringLiteral("UPDATE OPERADOR SET IDATIVO = :A WHERE CDOPERADOR = :O"));
    q.bindValue(QStringLiteral(":A"), active ? QStringLiteral("S") : QStringLiteral("N"));
    q.bindValue(QStringLiteral(":O"), name);
    if (!q.exec())
        return dbFail(q.lastError(), QStringLiteral("change the operator"), error);
    // The UPDATE doubles as the existence check: no row touched means no such operator, and the
    // return drops the transaction.
    if (q.numRowsAffected() < 1)
        return noSuchOperator(name, error);
    // Enabling leaves tickets alone; only disabling has sessions to end.
    if (!active && !SessionTickets(m_connection).revoke(name, error))
        return false;
    if (!tx.commit(&sqlError))
        return dbFail(sqlError, QStringLiteral("change the operator"), error);
    qCInfo(lcAudit).noquote() << "operator" << name << (active ? "enabled" : "disabled; its session tickets revoked");
    return true;
}

bool OperatorAdmin::setReversalRight(const QString &name, bool granted, QString *error)
{
    const QString flag = granted ? QStringLiteral("S") : QStringLiteral("N");
    Transaction tx(m_connection);
    if (!beginOn(tx, name, QStringLiteral("change the operator's rights"), error))
        return false;
    QSqlQuery q(m_connection.db());
    // The last condition leaves out a row that already holds the flag, so the row count tells a
    // real change from a repeat. Granting the right to an operator who has "S" touches 0 rows,
    // which is still a success. That is why beginOn must have checked the name: here 0 rows cannot
    // mean an unknown operator.
    q.prepare(QStringLiteral("UPDATE OPERADOR SET IDESTORNA = ? WHERE CDOPERADOR = ? AND IDESTORNA <> ?"));
    // Positional placeholders take their values in order, and the flag stands in the statement
    // twice, so it is bound before and after the name.
    q.addBindValue(flag);
    q.addBindValue(name);
    q.addBindValue(flag);
    if (!q.exec())
        return dbFail(q.lastError(), QStringLiteral("change the operator's rights"), error);
    const bool changed = q.numRowsAffected() > 0;
    QSqlError sqlError;
    if (!tx.commit(&sqlError))
        return dbFail(sqlError, QStringLiteral("change the operator's rights"), error);
    // A repeat that changed nothing leaves no audit line.
    if (changed)
        qCInfo(lcAudit).noquote() << "operator" << name << (granted ? "given" : "denied") << "the reversal right";
    return true;
}

bool OperatorAdmin::changeSecret(const QString &name, const QString &secret, int iterations, QString *error)
{
    // Hashed before the transaction begins, because the key derivation is slow on purpose and
    // would otherwise hold the transaction open for its whole run.
    const QString hash = hashSecret(secret, iterations);
    Transaction tx(m_connection);
    QSqlError sqlError;
    if (!tx.begin(&sqlError))
        return dbFail(sqlError, QStringLiteral("change the secret"), error);
    QSqlQuery q(m_connection.db());
    q.prepare(QStringLiteral("UPDATE OPERADOR SET DSHASHSENHA = :H WHERE CDOPERADOR = :O"));
    q.bindValue(QStringLiteral(":H"), hash);
    q.bindValue(QStringLiteral(":O"), name);
    if (!q.exec())
        return dbFail(q.lastError(), QStringLiteral("change the secret"), error);
    if (q.numRowsAffected() < 1)
        return noSuchOperator(name, error);
    // Whoever logged in with the old secret logs in again with the new one.
    if (!SessionTickets(m_connection).revoke(name, error))
        return false;
    if (!tx.commit(&sqlError))
        return dbFail(sqlError, QStringLiteral("change the secret"), error);
    qCInfo(lcAudit).noquote() << "operator" << name << "secret changed; its session tickets revoked";
    return true;
}

bool OperatorAdmin::setBranches(const QString &name, const QStringList &branches, QString *error)
{
    // Refused before the database is touched: replacing the rights with an empty list would only
    // delete them.
    if (branches.isEmpty()) {
        *error = QStringLiteral("an operator needs at least one branch");
        return false;
    }
    Transaction tx(m_connection);
    if (!beginOn(tx, name, QStringLiteral("change the operator's branches"), error))
        return false;
    // Receives the branches as written, without duplicates, so the audit line shows what the
    // database holds rather than what was asked for.
    QStringList stored;
    if (!replaceOperatorBranches(m_connection, name, branches, &stored, error))
        return false;
    QSqlError sqlError;
    if (!tx.commit(&sqlError))
        return dbFail(sqlError, QStringLiteral("change the operator's branches"), error);
    qCInfo(lcAudit).noquote() << "operator" << name << "branches set to" << stored.join(u',');
    return true;
}

bool OperatorAdmin::remove(const QString &name, QString *error)
{
    Transaction tx(m_connection);
    if (!beginOn(tx, name, QStringLiteral("remove the operator"), error))
        return false;
    QSqlQuery q(m_connection.db());
    // One row from either table is enough to refuse the removal, so UNION ALL is used and
    // duplicates do not matter.
    q.prepare(QStringLiteral("SELECT 1 FROM ENTRADA WHERE CDOPERADOR = ?"
                             " UNION ALL SELECT 1 FROM ESTORNOENTRADA WHERE CDOPERADOR = ?"));
    q.addBindValue(name);
    q.addBindValue(name);
    if (!q.exec())
        return dbFail(q.lastError(), QStringLiteral("read receiving entries"), error);
    if (q.next()) {
        *error = QStringLiteral("operator \"%1\" has received or reversed invoices, and the entries keep naming who "
                                "did it: disable it instead (qtr-server disable-operator %1)")
                     .arg(name);
        return false;
    }
    // Releases the SELECT before other statements run on the same connection and before q is
    // prepared again.
    q.finish();
    if (!SessionTickets(m_connection).revoke(name, error))
        return false;
    // The rights go first, so that no row of OPERFILIAL is ever left naming an operator that is
    // gone.
    for (const QString &statement : {QStringLiteral("DELETE FROM OPERFILIAL WHERE CDOPERADOR = :O"),
                                     QStringLiteral("DELETE FROM OPERADOR WHERE CDOPERADOR = :O")}) {
        q.prepare(statement);
        q.bindValue(QStringLiteral(":O"), name);
        if (!q.exec())
            return dbFail(q.lastError(), QStringLiteral("remove the operator"), error);
    }
    QSqlError sqlError;
    if (!tx.commit(&sqlError))
        return dbFail(sqlError, QStringLiteral("remove the operator"), error);
    qCInfo(lcAudit).noquote() << "operator" << name << "removed";
    return true;
}

} // namespace server
