/*
 * Checks that hashSecret and verifySecret agree on a stored form of four parts joined by $:
 * scheme, iteration count, salt and hash, the last two in base64. Forms made by hashSecret are
 * verified against the right secret and near misses, forms built by hand from a published vector
 * or from Qt's derivation must verify too, and damaged forms must be refused. The methods share no
 * state and can run in any order.
 */
#include "server/passwordhash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QTest>

class TestPasswords : public QObject
{
    Q_OBJECT

private slots:
    void verifiesOnlyTheSecret_data();
    void verifiesOnlyTheSecret();
    void saltedPerSecret();
    void standardPbkdf2();
    void malformedStoredForms_data();
    void malformedStoredForms();
    void formsStoredByQtsDerivationVerify_data();
    void formsStoredByQtsDerivationVerify();
};

void TestPasswords::verifiesOnlyTheSecret_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("plain") << "demo";
    // The stored form is itself split at $, so a secret containing that character must not disturb
    // the parts.
    QTest::newRow("with separators") << "a$b$c$d";
    QTest::newRow("accents") << "senhaçãoÉ";
    QTest::newRow("long") << QString(500, u'x');
}

void TestPasswords::verifiesOnlyTheSecret()
{
    QFETCH(QString, secret);
    const QString stored = server::hashSecret(secret, 10000);
    // The iteration count given to hashSecret is written into the form, where verifySecret can
    // find it later.
    QVERIFY(stored.startsWith(QStringLiteral("pbkdf2-sha256$10000$")));
    QVERIFY(!stored.contains(secret));
    QVERIFY(server::verifySecret(secret, stored));
    // Near misses on both sides: for demo these are the same word with a blank added, then dem,
    // then the empty string.
    QVERIFY(!server::verifySecret(secret + QLatin1Char(' '), stored));
    QVERIFY(!server::verifySecret(secret.left(secret.size() - 1), stored));
    QVERIFY(!server::verifySecret(QString(), stored));
}

void TestPasswords::saltedPerSecret()
{
    const QString a = server::hashSecret(QStringLiteral("same"), 10000);
    const QString b = server::hashSecret(QStringLiteral("same"), 10000);
    QVERIFY(a != b);
    // Part 2 is the salt. Two hashes of one secret must have salts of the same length but
    // different content, and both forms must verify.
    QCOMPARE(a.split(u'$').at(2).size(), b.split(u'$').at(2).size());
    QVERIFY(a.split(u'$').at(2) != b.split(u'$').at(2));
    QVERIFY(server::verifySecret(QStringLiteral("same"), a));
    QVERIFY(server::verifySecret(QStringLiteral("same"), b));
}

void TestPasswords::standardPbkdf2()
{
    // RFC 7914 section 11 test vector for PBKDF2-HMAC-SHA256 (P="passwd",
    // S="salt", c=1), first 32 bytes: stored forms are interoperable.
    const QByteArray hash = QByteArray::fromHex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    // The count of 1 comes from the vector. verifySecret has to accept it as stored, so a minimum
    // iteration count imposed there would fail this test.
    const QString stored = QStringLiteral("pbkdf2-sha256$1$%1$%2")
                               .arg(QString::fromLatin1(QByteArray("salt").toBase64()), QString::fromLatin1(hash.toBase64()));
    QVERIFY(server::verifySecret(QStringLiteral("passwd"), stored));
    QVERIFY(!server::verifySecret(QStringLiteral("Passwd"), stored));
}

void TestPasswords::malformedStoredForms_data()
{
    // The rows from the other scheme on change one thing in this valid form of the secret x, so
    // the refusal can be put down to that change.
    const QString good = server::hashSecret(QStringLiteral("x"), 10000);
    const QStringList p = good.split(u'$');
    QTest::addColumn<QString>("stored");
    QTest::newRow("empty") << QString();
    // The stored text equals the secret that is presented, so a plain comparison would let it in.
    QTest::newRow("plain secret") << "x";
    QTest::newRow("other scheme") << QStringList{QStringLiteral("md5"), p[1], p[2], p[3]}.join(u'$');
    QTest::newRow("zero iterations") << QStringList{p[0], QStringLiteral("0"), p[2], p[3]}.join(u'$');
    // The number still fits a 32-bit int, so it has to be refused for its size and not by failing
    // to parse.
    QTest::newRow("absurd iterations") << QStringList{p[0], QStringLiteral("2000000000"), p[2], p[3]}.join(u'$');
    // Read as a floating-point number this is 10000, the true count, and the form would verify;
    // the count must be plain digits.
    QTest::newRow("iterations not a number") << QStringList{p[0], QStringLiteral("1e4"), p[2], p[3]}.join(u'$');
    QTest::newRow("salt not base64") << QStringList{p[0], p[1], QStringLiteral("!!!"), p[3]}.join(u'$');
    // Four base64 characters decode to 3 bytes, where a SHA-256 hash has 32.
    QTest::newRow("short hash") << QStringList{p[0], p[1], p[2], QStringLiteral("AAAA")}.join(u'$');
    QTest::newRow("extra part") << good + QStringLiteral("$x");
}

void TestPasswords::malformedStoredForms()
{
    QFETCH(QString, stored);
    QVERIFY(!server::verifySecret(QStringLiteral("x"), stored));
}

// Secrets stored before the derivation moved to OpenSSL were derived by
// Qt's QPasswordDigestor: they must verify as they are, with any secret
// (non-ASCII, empty, long) and any salt length and iteration count.
void TestPasswords::formsStoredByQtsDerivationVerify_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::newRow("ascii") << QStringLiteral("demo") << QByteArray(16, 's') << 10000;
    // The salt begins with a zero byte, so it would be lost if handled as a C string, and the
    // secret takes more bytes in UTF-8 than it has characters.
    QTest::newRow("accents and symbols") << QStringLiteral("sênha-ção €😀") << QByteArray::fromHex("00ff10203040") << 3;
    QTest::newRow("empty secret") << QString() << QByteArray("salt") << 1;
    // HMAC hashes a key longer than SHA-256's 64-byte block before using it; 200 characters take
    // that path.
    QTest::newRow("longer than a block") << QString(200, QChar(u'x')) << QByteArray(64, '\x7f') << 2;
}

void TestPasswords::formsStoredByQtsDerivationVerify()
{
    QFETCH(QString, secret);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    // The hash is derived here without the server's code, from the UTF-8 bytes of the secret and
    // to the 32 bytes of SHA-256.
    const QByteArray hash = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret.toUtf8(), salt, iterations, 32);
    // The first arg fills %1 with the count; the call with two strings then fills the markers
    // left, %2 and %3.
    const QString stored = QStringLiteral("pbkdf2-sha256$%1$%2$%3")
                               .arg(iterations)
                               .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
    QVERIFY(server::verifySecret(secret, stored));
    QVERIFY(!server::verifySecret(secret + QLatin1Char('!'), stored));
}

QTEST_APPLESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
