#pragma once

#include <QString>

namespace server {

// What an operator's name and secret must be. Names are what the clerks'
// settings, the logs and the receiving entries carry: 1 to 30 letters,
// digits, '.', '_' or '-'. A secret set by an administrator has at least
// `minLength` characters (security/minSecretLength) and no more than a
// login carries (protocol::MaxSecretChars).
bool validOperatorName(const QString &name, QString *error);
bool acceptableSecret(const QString &secret, int minLength, QString *error);

} // namespace server
