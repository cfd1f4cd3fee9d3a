/*
 * Judges whether the loaded settings can be served at all, so that a bad combination ends in a
 * clear message and not in failing connections. checkServable demands certificate and key together
 * or neither, then either tries the TLS files through checkTls or limits plaintext to loopback
 * unless remote plaintext is allowed, and last compares both byte budgets with the frame size. It
 * stops at the first problem, with the reason in *error.
 */
#include "server/servecheck.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace server {

namespace {

// These deleters let unique_ptr free the OpenSSL objects on every return path of checkTls.
struct BioFree { void operator()(BIO *b) const { BIO_free(b); } };
struct X509Free { void operator()(X509 *x) const { X509_free(x); } };
struct KeyFree { void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); } };

// The BIO reads the caller's bytes in place without copying them, so the array must outlive it and
// stay unchanged.
std::unique_ptr<BIO, BioFree> memoryOf(const QByteArray &bytes)
{
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

bool readFile(const QString &path, const char *what, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("setting %1: cannot read %2: %3").arg(QLatin1String(what), path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// A key no passphrase is asked for: serving runs unattended.
int noPassphrase(char *, int, int, void *)
{
    // A negative length tells OpenSSL that no passphrase is to be had, so an encrypted key fails
    // to load. Without a callback OpenSSL would prompt on the terminal and wait.
    return -1;
}

bool checkTls(const protocol::ServerOptions &o, QString *error)
{
    if (!QSslSocket::supportsSsl()) {
        *error = QStringLiteral("TLS is configured but no TLS backend is available");
        return false;
    }
    QByteArray certificatePem, keyPem;
    if (!readFile(o.certificateFile, "tls/certificate", &certificatePem, error)
        || !readFile(o.privateKeyFile, "tls/key", &keyPem, error))
        return false;
    // Read once by Qt here and once by OpenSSL below, which needs its own X509 object to compare
    // with the key.
    if (QSslCertificate::fromData(certificatePem, QSsl::Pem).isEmpty()) {
        *error = QStringLiteral("setting tls/certificate: no PEM certificate could be read from %1").arg(o.certificateFile);
        return false;
    }
    auto certificateBio = memoryOf(certificatePem);
    std::unique_ptr<X509, X509Free> certificate(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
    auto keyBio = memoryOf(keyPem);
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr));
    if (!certificate) {
        *error = QStringLiteral("setting tls/certificate: no PEM certificate could be read from %1").arg(o.certificateFile);
        return false;
    }
    if (!key) {
        *error = QStringLiteral("setting tls/key: %1 is not an unencrypted PEM private key").arg(o.privateKeyFile);
        return false;
    }
    // The first certificate of the chain is the server's own.
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
        *error = QStringLiteral("setting tls/key: %1 is not the key of the certificate %2 (every TLS handshake would fail)")
                     .arg(o.privateKeyFile, o.certificateFile);
        return false;
    }
    return true;
}

// A budget of 0 means no limit, and one equal to the frame size still passes. With frames of 64
// MiB, a budget of 1 MiB is refused.
bool checkBudget(const char *key, qint64 budget, qint64 maxFrameBytes, QString *error)
{
    if (budget == 0 || budget >= maxFrameBytes)
        return true;
    *error = QStringLiteral("setting %1: %2 bytes cannot hold one frame of limits/maxFrameBytes (%3 bytes), so clients "
                            "would be told \"busy\"; set 0 (no limit) or at least %3")
                 .arg(QLatin1String(key)).arg(budget).arg(maxFrameBytes);
    return false;
}

} // namespace

bool checkServable(const Settings &settings, QString *error)
{
    const protocol::ServerOptions &o = settings.listen;
    // True when exactly one of the two is set.
    if (o.certificateFile.isEmpty() != o.privateKeyFile.isEmpty()) {
        *error = QStringLiteral("TLS needs both a certificate and a key: set both tls/certificate and tls/key, or neither");
        return false;
    }
    // With TLS any address is accepted; the loopback rule concerns plaintext only.
    if (!o.certificateFile.isEmpty()) {
        if (!checkTls(o, error))
            return false;
    } else if (!o.address.isLoopback() && !o.allowPlaintextRemote) {
        *error = QStringLiteral("refusing to listen on %1 without TLS: configure a certificate and key, "
                                "or allow plaintext on other addresses than loopback explicitly (server/allowPlaintextRemote)")
                     .arg(o.address.toString());
        return false;
    }
    return checkBudget("limits/memoryBudgetBytes", o.memoryBudgetBytes, o.maxFrameBytes, error)
           && checkBudget("limits/answerBudgetBytes", o.answerBudgetBytes, o.maxFrameBytes, error);
}

} // namespace server
