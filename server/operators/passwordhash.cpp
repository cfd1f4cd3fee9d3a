#include "server/passwordhash.h"

#include <QRandomGenerator>
#include <QStringList>

#include <openssl/evp.h>

namespace server {

namespace {

const QString scheme = QStringLiteral("pbkdf2-sha256");
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
// A stored form asking for more than this is treated as corrupt rather than
// run: it would stall the login thread.
constexpr int MaxIterations = 10000000;

// OpenSSL's PBKDF2 computes the same standard function as Qt's
// QPasswordDigestor, faster per round (docs/benchmarks-server.md, "Login
// and module entry"), so a login costs less at the same strength.
QByteArray derive(const QString &secret, const QByteArray &salt, int iterations)
{
    const QByteArray password = secret.toUtf8();
    QByteArray key(HashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), HashBytes, reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return QByteArray();      // matches no stored hash
    return key;
}

bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString hashSecret(const QString &secret, int iterations)
{
    iterations = std::clamp(iterations, 1, MaxIterations);
    QByteArray salt(SaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray hash = derive(secret, salt, iterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(scheme)
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool verifySecret(const QString &secret, const QString &stored)
{
    const QStringList parts = stored.split(u'$');
    if (parts.size() != 4 || parts.at(0) != scheme)
        return false;
    bool ok = false;
    const int iterations = parts.at(1).toInt(&ok);
    if (!ok || iterations < 1 || iterations > MaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !hash || salt.decoded.isEmpty() || hash.decoded.size() != HashBytes)
        return false;
    return constantTimeEquals(derive(secret, salt.decoded, iterations), hash.decoded);
}

void verifyNothing(const QString &secret, int iterations)
{
    derive(secret, QByteArray(SaltBytes, '\0'), std::clamp(iterations, 1, MaxIterations));
}

} // namespace server
