/*
 * Checks that a newly made SQLite database and its side files are closed to group and others, and
 * that an existing file with a looser mode draws a warning. Both tests open a database through
 * DbConnection in a temporary directory, then look at the file system and at looseModeWarning.
 * initTestCase sets the umask for the whole process first, so a tight mode cannot come from the
 * environment.
 */
#include "server/database.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace server;

namespace {

constexpr QFileDevice::Permissions othersAndGroup =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
    | QFileDevice::WriteOther | QFileDevice::ExeOther;

DatabaseSettings sqliteAt(const QString &path)
{
    DatabaseSettings s;
    s.driver = QStringLiteral("sqlite");
    s.path = path;
    return s;
}

} // namespace

// The SQLite file holds the operators' password hashes: nobody but the
// server's own user may read it, whatever the umask.
class TestFileModes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newDatabaseIsTheOwners();
    void looseExistingModeIsNamed_data();
    void looseExistingModeIsNamed();
};

void TestFileModes::initTestCase()
{
    ::umask(022);   // the usual one, which leaves new files readable by all
}

void TestFileModes::newDatabaseIsTheOwners()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qtr41000.db"));
    QString error;
    {
        auto c = DbConnection::open(sqliteAt(path), QStringLiteral("modes"), 0, &error);
        QVERIFY2(c, qPrintable(error));
        QSqlQuery q(c->db());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE T (A INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO T VALUES (1)")));
        // The check runs while the connection is open, because SQLite removes the -wal and -shm
        // files when the last connection closes. The insert above gives them something to hold.
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString file = path + QLatin1String(suffix);
            QVERIFY2(QFile::exists(file), qPrintable(file));
            QCOMPARE(QFile::permissions(file) & othersAndGroup, QFileDevice::Permissions());
        }
        QVERIFY(looseModeWarning(sqliteAt(path)).isEmpty());
    }
}

void TestFileModes::looseExistingModeIsNamed_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("warned");
    QTest::newRow("0600") << 0600 << false;
    // 0400 lacks even the owner's write bit and still draws no warning: the expectation follows
    // the group and other bits alone.
    QTest::newRow("0400") << 0400 << false;
    QTest::newRow("0640") << 0640 << true;
    QTest::newRow("0644") << 0644 << true;
    QTest::newRow("0606") << 0606 << true;
}

void TestFileModes::looseExistingModeIsNamed()
{
    QFETCH(int, mode);
    QFETCH(bool, warned);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    {
        QString error;
        auto c = DbConnection::open(sqliteAt(path), QStringLiteral("modes"), 0, &error);
        QVERIFY2(c, qPrintable(error));
    }
    // The mode is loosened after the connection has closed, so the file stands for one left behind
    // by an earlier run.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    const QString warning = looseModeWarning(sqliteAt(path));
    QCOMPARE(!warning.isEmpty(), warned);
    if (warned)
        QVERIFY2(warning.contains(path) && warning.contains(QLatin1String("chmod 600")), qPrintable(warning));
}

QTEST_GUILESS_MAIN(TestFileModes)
#include "tst_filemodes.moc"
