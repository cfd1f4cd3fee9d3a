/*
 * Rules for operator names and secrets, checked without the database; each function returns false
 * with the reason in *error.
 */
#include "server/operatorpolicy.h"

#include "protocol/message.h"

namespace server {

bool validOperatorName(const QString &name, QString *error)
{
    bool ok = !name.isEmpty() && name.size() <= 30;
    for (const QChar c : name) {
        if (!ok)
            break;
        // The limit to below 128 is needed because isLetterOrNumber alone also accepts letters
        // such as "é".
        ok = (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'.' || c == u'_' || c == u'-';
    }
    // The message quotes at most 40 characters, so an overlong name cannot swell it.
    if (!ok)
        *error = QStringLiteral("an operator name is 1 to 30 letters (a-z, A-Z), digits, '.', '_' or '-': \"%1\" is not")
                     .arg(name.left(40));
    return ok;
}

bool acceptableSecret(const QString &secret, int minLength, QString *error)
{
    // What a login cannot carry would be stored for nobody to present.
    if (secret.size() > protocol::MaxSecretChars) {
        *error = QStringLiteral("the secret is too long: a login carries at most %1 characters").arg(protocol::MaxSecretChars);
        return false;
    }
    // The minimum is inclusive: with minLength 8, a secret of 8 passes.
    if (secret.size() >= minLength)
        return true;
    *error = QStringLiteral("the secret is too short: at least %1 characters (security/minSecretLength)").arg(minLength);
    return false;
}

} // namespace server
