// Host queries through the host's shared connection: parameters always
// bound (never pasted into the SQL), declared fields, refusals that leave the
// query closed. Built twice: on an SQLite file, and with QTR_TEST_PG on a
// database of its own in the PostgreSQL fixture, which gives lower-case
// column names, pads fixed-length texts and must receive NULL text
// parameters typed by their context.

#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/hostquery.h"
#include "data/internal/sqlparameters.h"

#include "records/datasource.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

#ifdef QTR_TEST_PG
// An ordinary constant instead of more #ifdef blocks, so both database paths are compiled in both
// builds.
constexpr bool onPostgres = true;
#else
constexpr bool onPostgres = false;
#endif

// The branch query as the receipt window declares it.
const QStringList kBranchSql = {
    QStringLiteral("SELECT CDFILIAL, NMFILIAL"),
    QStringLiteral("  FROM FILIAL"),
    QStringLiteral(" WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
    QStringLiteral(" ORDER BY CDFILIAL "),
};

// The branch table: CHAR(4) codes, which PostgreSQL pads ("12  ").
const QList<QPair<QString, QString>> kBranches = {
    {QStringLiteral("0002"), QStringLiteral("Filial Centro")},
    {QStringLiteral("0001"), QStringLiteral("Matriz")},
    {QStringLiteral("a'b"), QStringLiteral("D'Ávila \"Norte\"")},
    {QStringLiteral("0003"), QStringLiteral("Nome longo demais para cinco")},
    {QStringLiteral("12"), QStringLiteral("Curta")},
};
// Taken from the list, so a row added there is counted in the checks below without further edits.
const int kBranchCount = int(kBranches.size());

// A code as the database gives it back.
QString stored(const QString &code)
{
    // CHAR(4) pads on PostgreSQL: "12" comes back as "12" and two blanks, "a'b" with one. SQLite
    // returns the text as written, and codes of four characters are the same on both.
    return onPostgres ? code.leftJustified(4) : code;
}

// The test's own database, reached through the connection named in the host
// values, as the module's queries reach the client's.
class TestDatabase
{
public:
    // Creates the database, opens it and fills the branch table. On failure it returns false with
    // the reason in error, which must not be null.
    bool open(QString *error)
    {
        // Set before the connection is created, because both create functions read the name from
        // here. It stays in place afterwards, so the queries under test and close() use the same
        // connection.
        host::hostValues().databaseConnection = QStringLiteral("qtr-host-test");
        QSqlDatabase db = onPostgres ? createPg(error) : createSqlite(error);
        // An invalid handle means the create function has failed and already filled in error.
        if (!db.isValid())
            return false;
        if (!db.open()) {
            *error = db.lastError().text();
            return false;
        }
        QSqlQuery sql(db);
        if (!sql.exec(QStringLiteral(
                "CREATE TABLE FILIAL (CDFILIAL CHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30))"))) {
            *error = sql.lastError().text();
            return false;
        }
        for (const auto &row : kBranches) {
            sql.prepare(QStringLiteral("INSERT INTO FILIAL VALUES (?, ?)"));
            // Bound, not pasted, since one branch has a quote in both its code and its name.
            sql.addBindValue(row.first);
            sql.addBindValue(row.second);
            if (!sql.exec()) {
                *error = sql.lastError().text();
                return false;
            }
        }
        return true;
    }

    void close()
    {
        const QString name = host::hostValues().databaseConnection;
        // The handle is a temporary that ends with this statement. Qt wants no handle or query
        // left on a connection when removeDatabase is called.
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
        // Runs after the test connection is closed, because PostgreSQL refuses to drop a database
        // that still has sessions. The name is empty when none was created.
        if (onPostgres && !m_pgDatabase.isEmpty()) {
            QSqlQuery drop(QSqlDatabase::database(QStringLiteral("admin")));
            // An identifier cannot be a bound value, so it is inserted as text; it consists of a
            // fixed prefix and hexadecimal digits.
            drop.exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgDatabase));
        }
    }

    static bool pgAvailable() { return !pgConnectionInfo().isEmpty(); }

private:
    // Only registers the connection; open() opens it, and SQLite then creates the database file
    // inside the temporary folder.
    QSqlDatabase createSqlite(QString *error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return QSqlDatabase();
        }
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    host::hostValues().databaseConnection);
        db.setDatabaseName(m_dir.filePath(QStringLiteral("host.sqlite")));
        return db;
    }

    QSqlDatabase createPg(QString *error)
    {
        // A random part keeps runs on the same cluster apart. Twelve hexadecimal digits after the
        // nine-character prefix give 21 characters, in lower case, so PostgreSQL's folding of
        // unquoted names does not change it.
        m_pgDatabase = QStringLiteral("qtr_host_%1")
                           .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
        // CREATE DATABASE needs a session on a database that already exists, so a second
        // connection is used. It stays registered because close() drops the database through it.
        QSqlDatabase admin = addPg(QStringLiteral("admin"), QStringLiteral("postgres"));
        QSqlQuery create(admin);
        if (!admin.open() || !create.exec(QStringLiteral("CREATE DATABASE %1").arg(m_pgDatabase))) {
            *error = admin.lastError().text() + create.lastError().text();
            // Nothing was created, so the name is cleared to keep close() from trying a drop.
            m_pgDatabase.clear();
            return QSqlDatabase();
        }
        return addPg(host::hostValues().databaseConnection, m_pgDatabase);
    }

    // Reads key=value lines from the file named in the environment. An unset variable or an
    // unreadable file gives an empty hash, which pgAvailable() takes as a missing fixture.
    static QHash<QString, QString> pgConnectionInfo()
    {
        QHash<QString, QString> info;
        QFile file(qEnvironmentVariable("QTR_PG_CONNINFO_FILE"));
        if (!file.open(QIODevice::ReadOnly))
            return info;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype eq = line.indexOf('=');
            // Skips lines without a separator (-1) and lines with an empty key (0). Splitting at
            // the first "=" keeps further ones in the value: "password=a=b" gives "a=b".
            if (eq > 0)
                info.insert(QString::fromUtf8(line.left(eq)).trimmed(),
                            QString::fromUtf8(line.mid(eq + 1)).trimmed());
        }
        return info;
    }

    static QSqlDatabase addPg(const QString &name, const QString &database)
    {
        const auto info = pgConnectionInfo();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(info.value(QStringLiteral("host")));
        db.setPort(info.value(QStringLiteral("port")).toInt());
        db.setUserName(info.value(QStringLiteral("user")));
        db.setPassword(info.value(QStringLiteral("password")));
        db.setDatabaseName(database);
        return db;
    }

    QTemporaryDir m_dir;
    QString m_pgDatabase;
};

// Runs the action and returns the message of its failure, or an empty text if it went through.
// Both failure types are caught because a query can fail as a host object or as a record set;
// other exceptions pass on to the test framework.
QString failureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const host::Failure &failure) {
        return failure.message();
    } catch (const records::Error &failure) {
        return failure.message();
    }
    return QString();
}

// Reads one field from every row by index, without moving the current row, so tests can still
// check the current row afterwards.
QStringList column(host::HostQuery &query, const QString &field)
{
    QStringList values;
    for (int row = 0; row < query.recordCount(); ++row)
        values << query.value(row, query.fieldIndex(field)).toString();
    return values;
}

} // namespace

class TestHostQuery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the server's database tests: without its cluster the PostgreSQL
        // run fails, it is never passed over.
        QVERIFY2(!onPostgres || TestDatabase::pgAvailable(),
                 "the PostgreSQL fixture is missing: QTR_PG_CONNINFO_FILE names no readable file "
                 "(run the tests through ctest, which starts the cluster)");
        // Filled by open() on failure and printed as the reason; without the database no later
        // test could run.
        QString error;
        QVERIFY2(m_db.open(&error), qPrintable(error));
    }

    void cleanupTestCase() { m_db.close(); }

    void init()
    {
        // A new query for each test, so changed SQL, parameters, field sizes or connection names
        // do not reach the next one.
        m_query = std::make_unique<host::HostQuery>();
        m_query->setObjectName(QStringLiteral("qryFilial"));
        m_query->SQL() = kBranchSql;
        // The order of declaration fixes the field indexes used below: CDFILIAL is 0 and NMFILIAL
        // is 1.
        new host::HostStringField(m_query.get(), QStringLiteral("CDFILIAL"), QStringLiteral("Código"), 4);
        new host::HostStringField(m_query.get(), QStringLiteral("NMFILIAL"), QStringLiteral("Nome"), 30);
    }

    void cleanup() { m_query.reset(); }

    void allBranchesWithANullCode()
    {
        // Binds NULL, so the comparison with the code is true for no row; the 'T' in the other
        // parameter lets every branch through.
        m_query->ParamByName(QStringLiteral("P_CDFILIAL")).Clear();
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
        m_query->Open();
        QVERIFY(m_query->Active());
        QVERIFY(!m_query->IsEmpty());
        // Sorted by code, unlike the order of insertion. The short codes come back padded on
        // PostgreSQL, hence stored().
        QCOMPARE(column(*m_query, QStringLiteral("CDFILIAL")),
                 (QStringList{"0001", "0002", "0003", stored("12"), stored("a'b")}));
        QCOMPARE(column(*m_query, QStringLiteral("NMFILIAL")),
                 (QStringList{"Matriz", "Filial Centro", "Nome longo demais para cinco", "Curta",
                              QStringLiteral("D'Ávila \"Norte\"")}));
        // Opening leaves the query on its first row, and reading the columns above has not moved
        // it.
        QCOMPARE(m_query->currentRow(), 0);
        QCOMPARE(m_query->layout().fields.size(), 2);
        QCOMPARE(m_query->layout().fields[0].label(), QStringLiteral("Código"));
        QCOMPARE(m_query->layout().fields[1].label(), QStringLiteral("Nome"));
        // The declared size, although the longest name has only 28 characters.
        QCOMPARE(m_query->layout().fields[1].size, 30);
    }

    void oneBranchIsAlwaysABoundValue_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain code") << QStringLiteral("0001") << QStringList{"Matriz"};
        QTest::newRow("code with a quote")
            << QStringLiteral("a'b") << QStringList{QStringLiteral("D'Ávila \"Norte\"")};
        // The remaining rows match no code, so an empty result shows that the text was compared as
        // a value and not run as SQL.
        QTest::newRow("statement text") << QStringLiteral("';DROP TABLE FILIAL;--") << QStringList{};
        QTest::newRow("always-true text") << QStringLiteral("x' OR '1'='1") << QStringList{};
        // A value that looks like a parameter must not be replaced in a second pass.
        QTest::newRow("parameter-looking text") << QStringLiteral(":P_TCDFILIAL") << QStringList{};
        QTest::newRow("quote and backslash") << QStringLiteral("0\\'1") << QStringList{};
    }

    void oneBranchIsAlwaysABoundValue()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, names);
        m_query->Close();
        m_query->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(code);
        // NULL = 'T' is not true, so only the code decides which row is found.
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).Clear();
        m_query->Open();
        QCOMPARE(m_query->IsEmpty(), names.isEmpty());
        QCOMPARE(column(*m_query, QStringLiteral("NMFILIAL")), names);
        if (!names.isEmpty()) {
            QCOMPARE(m_query->fieldByName(QStringLiteral("NMFILIAL")).asString(), names.first());
        }

        // Whatever the value held, the table is intact.
        QSqlQuery count(QSqlDatabase::database(host::hostValues().databaseConnection));
        // Counted through a plain QSqlQuery, so the check does not depend on the class under test.
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), kBranchCount);
    }

    void clearedParameterBindsNull()
    {
        // Owned by the test object, so a failed check that returns before the delete below still
        // leaves an owner to free it.
        auto *query = new host::HostQuery(this);
        // Typed by its context, as PostgreSQL needs a NULL parameter to be.
        query->SQL() = {QStringLiteral("SELECT COUNT(*) AS N FROM FILIAL WHERE (CDFILIAL = :P) IS NULL")};
        query->ParamByName(QStringLiteral("p")).Clear(); // names ignore letter case
        query->Open();
        // Comparing with NULL gives NULL in every row, so IS NULL holds for the whole table.
        QCOMPARE(query->value(0, 0).toString(), QString::number(kBranchCount));

        query->Close();
        // A null QString set as text is still a value, the empty text, unlike Clear(). The
        // comparison then gives false instead of NULL, and the count drops to 0.
        query->ParamByName(QStringLiteral("P")).setAsString(QString());
        QVERIFY(!query->ParamByName(QStringLiteral("P")).IsNull());
        query->Open();
        QCOMPARE(query->value(0, 0).toString(), QStringLiteral("0"));
        delete query;
    }

    void parameterUsedTwiceGetsOneValue()
    {
        auto query = std::make_unique<host::HostQuery>();
        query->SQL() = {QStringLiteral("SELECT NMFILIAL FROM FILIAL"),
                        QStringLiteral(" WHERE CDFILIAL = :C OR NMFILIAL = :C OR CDFILIAL = :D"),
                        QStringLiteral(" ORDER BY CDFILIAL DESC")};
        // C stands twice in the statement but is listed once. Setting it once must fill both of
        // its places and leave D with its own value.
        QCOMPARE(query->paramNames(), (QStringList{"C", "D"}));
        query->ParamByName(QStringLiteral("C")).setAsString(QStringLiteral("Matriz"));
        query->ParamByName(QStringLiteral("D")).setAsString(QStringLiteral("0002"));
        query->Open();
        // Sorted by descending code: 0002 is found through D, and 0001 through the second use of
        // C, which compares the name.
        QCOMPARE(column(*query, QStringLiteral("NMFILIAL")),
                 (QStringList{"Filial Centro", "Matriz"}));
    }

    void columnsMatchWithoutLetterCase()
    {
        // Lower-case names in the reverse of the declared order, so matching columns by position
        // or by exact case would put the name in the code field.
        m_query->SQL() = {QStringLiteral("SELECT nmfilial AS nmfilial, cdfilial AS cdfilial"),
                          QStringLiteral("  FROM FILIAL WHERE cdfilial = :P_CDFILIAL")};
        m_query->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0002"));
        m_query->Open();
        // Declared order, not the result's.
        QCOMPARE(m_query->layout().fields[0].name, QStringLiteral("CDFILIAL"));
        QCOMPARE(m_query->fieldByName(QStringLiteral("CDFILIAL")).asString(), QStringLiteral("0002"));
        QCOMPARE(m_query->fieldByName(QStringLiteral("NMFILIAL")).asString(),
                 QStringLiteral("Filial Centro"));
    }

    void refusalsLeaveTheQueryClosed_data()
    {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<int>("nameSize");
        QTest::addColumn<QString>("expected");
        // With a size of 5, "Curta" still fits but "Matriz", with 6 characters, does not. The
        // query refuses such a value instead of cutting it.
        QTest::newRow("value longer than its field")
            << QStringList{"SELECT CDFILIAL, NMFILIAL FROM FILIAL"} << 5
            << QStringLiteral("coluna NMFILIAL");
        // The database's own words ("no such table", "relation ... does not
        // exist") naming the table.
        QTest::newRow("database error")
            << QStringList{"SELECT CDFILIAL, NMFILIAL FROM NAOEXISTE"} << 30
            << QStringLiteral("naoexiste");
        QTest::newRow("declared field missing from the result")
            << QStringList{"SELECT CDFILIAL FROM FILIAL"} << 30
            << QStringLiteral("não devolveu a coluna NMFILIAL");
        // Named parameters become "?" in the text sent to the database, so one written by hand
        // would upset the count of bound values.
        QTest::newRow("positional marker")
            << QStringList{"SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"} << 30
            << QStringLiteral("'?'");
    }

    void refusalsLeaveTheQueryClosed()
    {
        QFETCH(QStringList, sql);
        QFETCH(int, nameSize);
        QFETCH(QString, expected);
        // Index 1 is NMFILIAL, as declared in init.
        m_query->declaredFields().at(1)->setSize(nameSize);
        m_query->SQL() = sql;
        const QString message = failureOf([&] { m_query->Open(); });
        // Letter case is ignored because the databases report the table name differently:
        // PostgreSQL folds it to lower case, SQLite repeats it as written.
        QVERIFY2(message.contains(expected, Qt::CaseInsensitive), qPrintable(message));
        // The query's object name must be in the message, so a failure can be traced to one query
        // among many.
        QVERIFY2(message.contains(QLatin1String("qryFilial")), qPrintable(message));
        // Holds even for the value that is too long, which can only be noticed after the statement
        // has run.
        QVERIFY(!m_query->Active());
        QVERIFY(m_query->IsEmpty());
    }

    void unknownParameterIsRefused()
    {
        // The name does not occur in the SQL. Asking for it has to fail at once instead of
        // creating a parameter that nothing uses.
        const QString message = failureOf([&] { m_query->ParamByName(QStringLiteral("P_NADA")); });
        QVERIFY2(message.contains(QLatin1String("P_NADA")), qPrintable(message));
    }

    void missingConnectionIsRefused()
    {
        m_query->setConnectionName(QStringLiteral("no-such-connection"));
        // The connection is looked up on opening, so the wrong name is accepted above and reported
        // here.
        const QString message = failureOf([&] { m_query->Open(); });
        QVERIFY2(message.contains(QLatin1String("no-such-connection")), qPrintable(message));
        QVERIFY(!m_query->Active());
    }

    void queryIsReadOnly()
    {
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
        m_query->Open();
        // failureOf gives an empty text when nothing fails, so a message that is not empty proves
        // the refusal.
        QVERIFY(!failureOf([&] { m_query->edit(); }).isEmpty());
        QVERIFY(!failureOf([&] { m_query->deleteCurrent(); }).isEmpty());
        QCOMPARE(m_query->recordCount(), kBranchCount);
    }

    void fieldsExistBeforeOpeningAndDataSourceSeesTheQuery()
    {
        records::DataSource source;
        source.setDataSet(m_query.get());
        // The declared fields can be looked up before any statement has run, so controls can be
        // bound to a closed query.
        QCOMPARE(m_query->fieldIndex(QStringLiteral("NMFILIAL")), 1);
        // The source was attached to a closed query and must follow it through opening and closing
        // without being attached again.
        QCOMPARE(source.state(), records::RecordSet::State::Inactive);
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
        m_query->Open();
        QCOMPARE(source.state(), records::RecordSet::State::Browse);
        m_query->Close();
        QCOMPARE(source.state(), records::RecordSet::State::Inactive);
    }

    void withoutDeclaredFieldsEveryColumnIsAField()
    {
        auto query = std::make_unique<host::HostQuery>();
        query->SQL() = {QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL")};
        query->Open();
        QCOMPARE(query->fieldCount(), 2);
        QCOMPARE(query->layout().fields[1].name, QStringLiteral("NMFILIAL"));
        // "Nome longo demais para cinco" has 28 characters. The size is measured on the data, not
        // taken from the column's VARCHAR(30).
        QCOMPARE(query->layout().fields[1].size, 28); // the longest name
        QCOMPARE(query->recordCount(), kBranchCount);
    }

    // Each row gives the SQL, the text with "?" in place of each parameter, the names in order of
    // their places, and whether the parser refuses it. Text that holds no parameter must come
    // through unchanged.
    void parametersFoundOutsideQuotesAndComments_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("occurrences");
        QTest::addColumn<bool>("refused");
        // Names are reported in upper case, so :p_b and :P_B are one parameter.
        QTest::newRow("two parameters")
            << "A = :P_A OR :p_b = 'T'" << "A = ? OR ? = 'T'" << QStringList{"P_A", "P_B"} << false;
        // The doubled quote is an escaped quote inside the literal, so :X is still quoted text.
        QTest::newRow("inside a quoted text")
            << "A = ':P_A' AND B = 'it''s :X'" << "A = ':P_A' AND B = 'it''s :X'" << QStringList{} << false;
        QTest::newRow("inside a quoted name") << "\"a:B\" = :C" << "\"a:B\" = ?" << QStringList{"C"} << false;
        // The double colon is PostgreSQL's cast, so text must not be taken for a parameter name.
        QTest::newRow("cast") << "A::text = :B" << "A::text = ?" << QStringList{"B"} << false;
        // The comment ends at the line break, so :C is skipped while :E on the next line counts.
        QTest::newRow("line comment") << "A = :B -- :C\n AND D = :E"
                                      << "A = ? -- :C\n AND D = ?" << QStringList{"B", "E"} << false;
        QTest::newRow("block comment") << "/* :X */ A = :Y" << "/* :X */ A = ?" << QStringList{"Y"} << false;
        // PostgreSQL's dollar quotes, with and without a tag; a tagged text ends only at the same
        // tag.
        QTest::newRow("dollar quoted") << "A = $$:X$$ OR B = $t$ :Y $t$ OR C = :Z"
                                       << "A = $$:X$$ OR B = $t$ :Y $t$ OR C = ?" << QStringList{"Z"}
                                       << false;
        // A colon followed by a digit, as in the array slice [1:2], does not start a parameter.
        QTest::newRow("time literal digits") << "T = '10:30' AND S[1:2] = :V"
                                             << "T = '10:30' AND S[1:2] = ?" << QStringList{"V"} << false;
        QTest::newRow("question mark") << "A = ?" << "A = ?" << QStringList{} << true;
        QTest::newRow("question mark in a text") << "A = '?'" << "A = '?'" << QStringList{} << false;
        // The quoted text runs to the end, so :Y is part of it. The parser reports no error here
        // and passes the statement on as written.
        QTest::newRow("unterminated text") << "A = 'x :Y" << "A = 'x :Y" << QStringList{} << false;
    }

    void parametersFoundOutsideQuotesAndComments()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        QFETCH(QStringList, occurrences);
        QFETCH(bool, refused);
        // Calls the parser directly, so these cases do not depend on what either database accepts.
        const host::internal::ParsedSql parsed = host::internal::parseSqlParameters(sql);
        QCOMPARE(parsed.text, text);
        QCOMPARE(parsed.occurrences, occurrences);
        QCOMPARE(!parsed.error.isEmpty(), refused);
    }

private:
    // One database for the whole run, created in initTestCase and closed in cleanupTestCase.
    // Sharing it works because the tests leave the table's rows unchanged; it also keeps the
    // temporary folder of the SQLite run alive.
    TestDatabase m_db;
    std::unique_ptr<host::HostQuery> m_query;
};

// Runs with a QCoreApplication only: no test here shows a window, so no display is needed.
QTEST_GUILESS_MAIN(TestHostQuery)
#include "tst_hostquery.moc"
