#pragma once

#include "server/database.h"

#include <QString>
#include <QStringList>

namespace server {

// Operators, their secrets (salted PBKDF2, see passwordhash.h) and the
// branches each may work on. Works on the caller's connection; secrets are
// never logged or kept.
class OperatorStore
{
public:
    explicit OperatorStore(DbConnection &connection) : m_connection(connection) {}

    // Adds the operator, or replaces the secret and branches of an existing
    // one, in one transaction: either all of it is stored or nothing. The
    // name follows validOperatorName (operatorpolicy.h); every branch must
    // exist.
    bool setOperator(const QString &name, const QString &secret, const QStringList &branches, int iterations,
                     QString *error);

    enum class Verdict { Accepted, Refused, Failed };
    // Checks a login. Refused for an unknown or inactive operator or a wrong
    // secret, in about the same time in every case; Failed (with *error for
    // the log) when the database could not be read.
    Verdict verifyLogin(const QString &name, const QString &secret, int iterations, QString *error);

    // Whether the operator is active and may work on the branch. False with
    // *error set when the database could not be read.
    bool hasBranchRight(const QString &name, const QString &branch, bool *right, QString *error);

    // Whether the operator is active and may reverse receipts (OPERADOR.IDESTORNA).
    // False with *error set when the database could not be read.
    bool hasReversalRight(const QString &name, bool *right, QString *error);

    // Whether the operator exists and is active (not disabled). False with
    // *error set when the database could not be read.
    bool isActive(const QString &name, bool *active, QString *error);

private:
    DbConnection &m_connection;
};

} // namespace server
