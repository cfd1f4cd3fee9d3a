// Host queries on PostgreSQL, which gives lower-case column names, pads
// fixed-length texts and must receive NULL text parameters typed by context.

#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/hostquery.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

namespace {

// The second arm of the WHERE switches the filter off: with P_TCDFILIAL set to 'T' it holds for
// every row, whatever the code. With a null P_TCDFILIAL that comparison is unknown, so the code
// alone decides. ORDER BY gives the rows a fixed order, which the list comparisons need.
const QStringList kBranchSql = {
    QStringLiteral("SELECT CDFILIAL, NMFILIAL"),
    QStringLiteral("  FROM FILIAL"),
    QStringLiteral(" WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
    QStringLiteral(" ORDER BY CDFILIAL "),
};

// Reads the connection settings as key=value lines. The result stays empty when the file can't be
// opened, as with an unset variable, and initTestCase() takes an empty result as the sign to skip.
QHash<QString, QString> connectionInfo()
{
    QHash<QString, QString> info;
    QFile file(qEnvironmentVariable("QTR_PG_CONNINFO_FILE"));
    if (!file.open(QIODevice::ReadOnly))
        return info;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // A line without '=' or with nothing before it is dropped. The split is at the first '=',
        // so a value may contain one: "user = a=b" gives the key "user" and the value "a=b".
        if (eq > 0)
            info.insert(QString::fromUtf8(line.left(eq)).trimmed(),
                        QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    return info;
}

// Registers the connection under the given name but doesn't open it; initTestCase() does that and
// checks the result.
QSqlDatabase addPg(const QString &name, const QString &database)
{
    const auto info = connectionInfo();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(info.value(QStringLiteral("host")));
    db.setPort(info.value(QStringLiteral("port")).toInt());
    db.setUserName(info.value(QStringLiteral("user")));
    db.setPassword(info.value(QStringLiteral("password")));
    db.setDatabaseName(database);
    return db;
}

QStringList column(host::HostQuery &query, const QString &field)
{
    QStringList values;
    for (int row = 0; row < query.recordCount(); ++row)
        values << query.value(row, query.fieldIndex(field)).toString();
    return values;
}

} // namespace

class TestHostQueryPg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Leaves before m_database is set, so cleanupTestCase() finds it empty and returns at
        // once.
        if (connectionInfo().isEmpty())
            QSKIP("no PostgreSQL connection file (QTR_PG_CONNINFO_FILE)");
        // The random part keeps runs on one server apart. Id128 has no braces or hyphens, so the
        // name can stand unquoted in CREATE and DROP DATABASE.
        m_database = QStringLiteral("qtr_host_%1")
                         .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        {
            // The new database can't be created from inside itself, so this connection goes to
            // postgres. It stays registered after the block ends, and cleanupTestCase() fetches it
            // again by name.
            QSqlDatabase admin = addPg(QStringLiteral("admin"), QStringLiteral("postgres"));
            QVERIFY2(admin.open(), qPrintable(admin.lastError().text()));
            QSqlQuery create(admin);
            QVERIFY2(create.exec(QStringLiteral("CREATE DATABASE %1").arg(m_database)),
                     qPrintable(create.lastError().text()));
        }
        host::hostValues().databaseConnection = QStringLiteral("qtr-host-pg");
        QSqlDatabase db = addPg(host::hostValues().databaseConnection, m_database);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery sql(db);
        QVERIFY(sql.exec(QStringLiteral(
            "CREATE TABLE FILIAL (CDFILIAL CHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))")));
        // The codes go in out of order, so a sorted result comes from the ORDER BY. '12' is
        // shorter than CHAR(4), which brings the padding into play.
        QVERIFY(sql.exec(QStringLiteral(
            "INSERT INTO FILIAL VALUES ('0002', 'Centro'), ('0001', 'Matriz'), ('12', 'Curta')")));
    }

    void cleanupTestCase()
    {
        if (m_database.isEmpty())
            return;
        // PostgreSQL refuses to drop a database that still has sessions, so this connection is
        // closed before the DROP below.
        QSqlDatabase::database(host::hostValues().databaseConnection).close();
        QSqlDatabase::removeDatabase(host::hostValues().databaseConnection);
        QSqlDatabase admin = QSqlDatabase::database(QStringLiteral("admin"));
        QSqlQuery drop(admin);
        drop.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_database));
    }

    void init()
    {
        m_query = std::make_unique<host::HostQuery>();
        m_query->setObjectName(QStringLiteral("qryFilial"));
        m_query->SQL() = kBranchSql;
        new host::HostStringField(m_query.get(), QStringLiteral("CDFILIAL"), QStringLiteral("Código"), 4);
        new host::HostStringField(m_query.get(), QStringLiteral("NMFILIAL"), QStringLiteral("Nome"), 30);
    }

    void allBranchesWithANullCode()
    {
        // A null code makes the first comparison unknown, so rows can come in through the 'T' arm
        // alone.
        m_query->ParamByName(QStringLiteral("P_CDFILIAL")).Clear();
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
        m_query->Open();
        // Lower-case result names matched; CHAR(4) keeps its padding.
        QCOMPARE(column(*m_query, QStringLiteral("CDFILIAL")),
                 (QStringList{"0001", "0002", "12  "}));
        QCOMPARE(column(*m_query, QStringLiteral("NMFILIAL")),
                 (QStringList{"Matriz", "Centro", "Curta"}));
    }

    void oneBranch_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("code") << QStringLiteral("0002") << QStringList{"Centro"};
        QTest::newRow("statement text") << QStringLiteral("';DROP TABLE FILIAL;--") << QStringList{};
        // The escaped literal is the four characters 0, backslash, quote and 1. Like the row
        // above, it must reach the server as a plain value that matches no branch.
        QTest::newRow("quote and backslash") << QStringLiteral("0\\'1") << QStringList{};
    }

    void oneBranch()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, names);
        m_query->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(code);
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).Clear();
        m_query->Open();
        QCOMPARE(column(*m_query, QStringLiteral("NMFILIAL")), names);
        // Counting on a separate query shows that the bound text did not run as a statement: the
        // three rows of initTestCase() must remain for each code.
        QSqlQuery count(QSqlDatabase::database(host::hostValues().databaseConnection));
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 3);
    }

    void databaseErrorCarriesTheServersMessage()
    {
        m_query->SQL() = {QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM NAOEXISTE")};
        QString message;
        try {
            m_query->Open();
        } catch (const host::Failure &failure) {
            message = failure.message();
        }
        // The server folds the unquoted table name, hence the lower-case text. If Open() threw
        // nothing, message would still be empty and this check would fail.
        QVERIFY2(message.contains(QLatin1String("naoexiste")), qPrintable(message));
        QVERIFY(!m_query->Active());
    }

private:
    QString m_database;
    std::unique_ptr<host::HostQuery> m_query;
};

QTEST_GUILESS_MAIN(TestHostQueryPg)
#include "tst_hostquery_pg.moc"
