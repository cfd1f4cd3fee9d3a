#pragma once

#include "server/database.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace server {

// qtr-server's commands on operators:
//   add-operator NAME --branches B[,B...]   add, or replace secret and branches
//   operators                               list names, state, branches and rights
//   disable-operator NAME / enable-operator NAME
//   remove-operator NAME
//   change-secret NAME
//   set-branches NAME --branches B[,B...]
//   set-rights NAME --reversal yes|no      give or take the right to reverse receipts
// Secrets come from --secret-file or standard input, never an argument.
struct OperatorCommand
{
    QString name;
    QStringList arguments;  // after the command's name
    QString branches;       // --branches
    QString secretFile;     // --secret-file
    QString reversal;       // --reversal: "yes" or "no"
    int pbkdf2Iterations = 0;
    int minSecretLength = 0;
};

bool isOperatorCommand(const QString &name);

using OpenDatabase = std::function<std::unique_ptr<DbConnection>(QString *error)>;
// Prints what it did, or the failure; returns the exit status.
int runOperatorCommand(const OperatorCommand &command, const OpenDatabase &open);

} // namespace server
