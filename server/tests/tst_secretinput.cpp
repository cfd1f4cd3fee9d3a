// A new secret typed at a terminal is asked twice and kept only when both
// match; from a file it is read once, as scripts give it.

#include "server/tools/secretinput.h"

#include <QTemporaryDir>
#include <QTest>

using namespace server;

class TestSecretInput : public QObject
{
    Q_OBJECT

private slots:
    void askedTwice_data();
    void askedTwice();
    void fromAFileOnce();
};

void TestSecretInput::askedTwice_data()
{
    QTest::addColumn<QStringList>("typed"); // null: nothing could be read
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("the same twice") << QStringList{"s3cret-one", "s3cret-one"} << true << "";
    QTest::newRow("differ") << QStringList{"s3cret-one", "s3cret-onE"} << false
                            << "the two secrets typed differ; nothing was changed";
    // An empty string is not a null one: the reader succeeds with it, so this ends as a mismatch
    // and not as the end of input.
    QTest::newRow("second empty") << QStringList{"s3cret-one", ""} << false
                                  << "the two secrets typed differ; nothing was changed";
    QTest::newRow("nothing the second time") << QStringList{"s3cret-one", QString()} << false << "end of input";
    QTest::newRow("nothing at all") << QStringList{QString()} << false << "end of input";
}

void TestSecretInput::askedTwice()
{
    QFETCH(QStringList, typed);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QStringList prompts;
    // Plays the terminal: the first prompt gets the first entry of typed, the second prompt the
    // second. A null entry, or a prompt beyond the end of the list, makes the read fail with its
    // own reason, which confirmedSecret must pass on.
    const SecretReader reader = [&](const QString &prompt, QString *secret, QString *why) {
        prompts << prompt;
        const QString next = typed.value(prompts.size() - 1);
        if (next.isNull()) {
            *why = QStringLiteral("end of input");
            return false;
        }
        *secret = next;
        return true;
    };
    // A marker that must survive each failing row: the caller's secret is written only after both
    // entries match.
    QString secret = QStringLiteral("untouched");
    QString why;
    QCOMPARE(confirmedSecret(reader, QStringLiteral("Secret for ana: "), &secret, &why), ok);
    QCOMPARE(why, error);
    QCOMPARE(secret, ok ? typed.at(0) : QStringLiteral("untouched"));
    QCOMPARE(prompts.value(0), QStringLiteral("Secret for ana: "));
    // With a single entry the first read already fails, so no second prompt is expected there.
    if (typed.size() > 1)
        QCOMPARE(prompts.value(1), QStringLiteral("Again: "));
}

void TestSecretInput::fromAFileOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The second line shows that only the first is taken, without its line break.
    file.write("from-the-file\nsecond line\n");
    // Closing flushes the buffered text to disk, where readNewSecret opens the file by its path.
    file.close();
    QString secret, error;
    QVERIFY2(readNewSecret(path, QStringLiteral("Secret: "), &secret, &error), qPrintable(error));
    QCOMPARE(secret, QStringLiteral("from-the-file"));
}

QTEST_GUILESS_MAIN(TestSecretInput)
#include "tst_secretinput.moc"
