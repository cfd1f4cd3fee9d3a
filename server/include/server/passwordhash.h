#pragma once

#include <QString>

namespace server {

// Operator secrets are kept as PBKDF2-HMAC-SHA256 with a random 16-byte salt
// per secret, in the form "pbkdf2-sha256$<iterations>$<salt>$<hash>"
// (salt and hash in base64, hash 32 bytes). The iteration count travels in
// the stored text, so raising it affects only secrets set afterwards.

// A new stored form of `secret`. `iterations` below 1 is raised to 1 (callers
// pass the configured count, which settings keep at 10000 or more).
QString hashSecret(const QString &secret, int iterations);

// Whether `secret` matches the stored form, comparing in constant time. A
// malformed stored form matches nothing.
bool verifySecret(const QString &secret, const QString &stored);

// Burns the same work as a verification, for logins of unknown operators, so
// that their answer takes as long as a wrong secret's.
void verifyNothing(const QString &secret, int iterations);

} // namespace server
