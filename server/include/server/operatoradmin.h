#pragma once

#include "server/database.h"

#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

// Audit lines: what was done to which operator, never a secret.
Q_DECLARE_LOGGING_CATEGORY(lcAudit)

namespace server {

// The administrator's operations on operators, beyond adding one
// (OperatorStore::setOperator). Each works in one transaction on the
// caller's connection, fails with *error naming the operator when it does
// not exist, and logs an audit line (category qtr.server.audit) when it
// changed something. Secrets are never logged.
class OperatorAdmin
{
public:
    explicit OperatorAdmin(DbConnection &connection) : m_connection(connection) {}

    struct Entry
    {
        QString name;
        bool active = false;
        QStringList branches; // sorted
        bool reverses = false; // may reverse receipts
    };
    // Every operator, by name.
    bool list(QList<Entry> *operators, QString *error);

    // A disabled operator keeps its secret and branches and is refused at
    // login and for every right until enabled again.
    bool setActive(const QString &name, bool active, QString *error);
    bool changeSecret(const QString &name, const QString &secret, int iterations, QString *error);
    // Gives or takes the right to reverse receipts (EstornaEntrada); an
    // audit line when it changed.
    bool setReversalRight(const QString &name, bool granted, QString *error);
    // Replaces the branches; every one must exist, at least one.
    bool setBranches(const QString &name, const QStringList &branches, QString *error);
    // Refused for an operator named by receiving entries: those keep naming
    // who received them, so such an operator can only be disabled.
    bool remove(const QString &name, QString *error);

private:
    bool exists(const QString &name, bool *found, QString *error);
    // Begins tx and checks that the operator exists.
    bool beginOn(Transaction &tx, const QString &name, const QString &what, QString *error);

    DbConnection &m_connection;
};

} // namespace server
