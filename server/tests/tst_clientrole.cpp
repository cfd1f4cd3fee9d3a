// The clients' own PostgreSQL role as `qtr-server init` sets it up: the
// host's two lookups work, nothing else does.

#include "fixture.h"
#include "testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

namespace {

// Runs the qtr-server program that lies beside the test as a child process, lets its init create a
// PostgreSQL role, and then logs in as that role to see what it may do. Two connections carry the
// tests: m_c belongs to the server's role and prepares data, grants and catalog queries, while
// m_client belongs to the clients' role. The role name and password file are chosen once in
// initTestCase and reused by each later init, so a repeated run works on the same role. Later
// tests alter that role or the server's logging, run init again and examine the outcome.
QString program(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

} // namespace

// Qt Test runs the slots in the order declared here. The tests need the open m_client that
// initTestCase leaves behind, and leversTakenBackByInit reopens it and calls lookupsWork itself.
class TestClientRole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookupsWork();
    void nothingElse_data();
    void nothingElse();
    void leversTakenBackByInit();
    void passwordNeverInTheLog();

private:
    bool init(QString *output);

    TestDatabase m_db;
    std::unique_ptr<server::DbConnection> m_c;
    QString m_role;
    QString m_passwordFile;
    QSqlDatabase m_client;
};

// Needs m_role and m_passwordFile to be set. The output joins both streams, standard output first,
// so it does not show how their lines interleaved.
bool TestClientRole::init(QString *output)
{
    QProcess p;
    p.start(program("qtr-server"), QStringList{QStringLiteral("init"), QStringLiteral("--database-client-user"), m_role,
                                               QStringLiteral("--database-client-password-file"), m_passwordFile,
                                               QStringLiteral("--database-client-connection-limit"), QStringLiteral("5")}
                                       + m_db.commandLine());
    p.waitForFinished(60000);
    *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    // An exit code means something only after a normal exit, so a crash is ruled out first.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestClientRole::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    // The rows that lookupsWork reads later; without them its queries would be allowed but find
    // nothing.
    Fixture f(*m_c);
    QVERIFY(f.branch(QStringLiteral("0001"), QStringLiteral("Matriz")));
    QVERIFY(f.operationType(QStringLiteral("51")));
    // Roles belong to the whole cluster, not to one database, so the process id keeps test runs
    // apart: process 4321 gets qtr_client_t4321. The name is all lower case, so it means the same
    // role with or without quotes in SQL.
    m_role = QStringLiteral("qtr_client_t%1").arg(QCoreApplication::applicationPid());
    m_passwordFile = QDir(m_db.folder()).filePath(QStringLiteral("client-password"));
    QFile pw(m_passwordFile);
    QVERIFY(pw.open(QIODevice::WriteOnly));
    // The apostrophe makes init quote the password properly in its SQL. The line break is not part
    // of the password: the login below succeeds without it.
    pw.write("it's a clerk\n");
    pw.close();

    // As a site runs it: the server's role has CREATEROLE and is no
    // superuser (TestDatabase), and init runs at every start.
    QSqlQuery super(m_c->db());
    QVERIFY(super.exec(QStringLiteral("SELECT rolsuper, rolcreaterole FROM pg_roles WHERE rolname = current_user")));
    QVERIFY(super.next());
    // A superuser passes every privilege check, so init succeeding as one would show nothing about
    // the rights it needs.
    QVERIFY(!super.value(0).toBool());
    QVERIFY(super.value(1).toBool());
    QString output;
    QVERIFY2(init(&output), qPrintable(output));
    QVERIFY2(init(&output), qPrintable(output));   // again: nothing changes, nothing fails
    QVERIFY2(output.contains(m_role), qPrintable(output));

    const server::DatabaseSettings &d = m_db.settings().database;
    // A named connection of its own, to the same host, port and database as the server's; only the
    // user and password differ.
    m_client = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("client"));
    m_client.setHostName(d.host);
    m_client.setPort(d.port);
    m_client.setDatabaseName(d.name);
    m_client.setUserName(m_role);
    m_client.setPassword(QStringLiteral("it's a clerk"));
    QVERIFY2(m_client.open(), qPrintable(m_client.lastError().text()));
}

void TestClientRole::cleanupTestCase()
{
    m_client.close();
    // The handle must let go of the connection before removeDatabase, or Qt warns that it is still
    // in use.
    m_client = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("client"));
    // This also runs when initTestCase failed early, perhaps before there was a connection or a
    // role name.
    if (m_c && !m_role.isEmpty()) {
        QSqlQuery q(m_c->db());
        // PostgreSQL refuses to drop a role that still owns objects or is named in grants, so
        // those go first. The results are not examined, and a statement that fails does not keep
        // the next from running.
        q.exec(QStringLiteral("DROP OWNED BY %1").arg(m_role));
        q.exec(QStringLiteral("REVOKE ALL ON FILIAL, TIPOOPERAC FROM %1").arg(m_role));
        q.exec(QStringLiteral("REVOKE ALL ON SCHEMA public FROM %1").arg(m_role));
        q.exec(QStringLiteral("REVOKE ALL ON DATABASE %1 FROM %2").arg(m_db.settings().database.name, m_role));
        q.exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(m_role));
    }
}

void TestClientRole::lookupsWork()
{
    QSqlQuery branches(m_client);
    QVERIFY2(branches.exec(QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = '0001'")),
             qPrintable(branches.lastError().text()));
    QVERIFY(branches.next());
    QCOMPARE(branches.value(1).toString(), QStringLiteral("Matriz"));
    QSqlQuery types(m_client);
    // The asterisk needs the right to read every column, so a grant on some columns only would
    // fail here.
    QVERIFY2(types.exec(QStringLiteral("SELECT * FROM TIPOOPERAC")), qPrintable(types.lastError().text()));
    QVERIFY(types.next());
}

// The tables named here must exist: a missing one gives a different error code, and nothingElse
// accepts only a refusal for lack of rights.
void TestClientRole::nothingElse_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("read the operators") << "SELECT * FROM OPERADOR";
    QTest::newRow("read their rights") << "SELECT * FROM OPERFILIAL";
    QTest::newRow("read stock") << "SELECT * FROM ESTOQUE";
    QTest::newRow("read invoices") << "SELECT * FROM NOTATRANSF";
    QTest::newRow("add a branch") << "INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0999', 'x')";
    QTest::newRow("rename a branch") << "UPDATE FILIAL SET NMFILIAL = 'x'";
    QTest::newRow("drop the types") << "DELETE FROM TIPOOPERAC";
    QTest::newRow("create a table") << "CREATE TABLE public.MINE (A INTEGER)";
    // Dropping a table takes ownership, which no grant on the table confers.
    QTest::newRow("drop a table") << "DROP TABLE FILIAL";
}

void TestClientRole::nothingElse()
{
    QFETCH(QString, sql);
    QSqlQuery q(m_client);
    QVERIFY2(!q.exec(sql), qPrintable(sql));
    // 42501 is PostgreSQL's code for insufficient privilege. Failing is not enough, since a
    // misspelt table or a syntax error would fail too.
    QVERIFY2(q.lastError().nativeErrorCode() == QLatin1String("42501"),
             qPrintable(q.lastError().nativeErrorCode() + u' ' + q.lastError().text()));
}

// What a clerk's machine, or an administrator's slip, can do to widen or
// block the role: the next init takes it all back.
void TestClientRole::leversTakenBackByInit()
{
    // A failure is only printed here; callers that care ask isActive(), which is true after a
    // successful exec.
    auto run = [](QSqlDatabase db, const QString &sql) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            qWarning().noquote() << sql << q.lastError().text();
        return q;
    };
    auto value = [&](const QString &sql) {
        QSqlQuery q = run(m_c->db(), sql);
        return q.next() ? q.value(0) : QVariant();
    };
    // The role's name as an SQL string, for catalog queries and privilege functions; statements
    // such as ALTER ROLE take the bare m_role instead.
    const QString me = QStringLiteral("'%1'").arg(m_role);
    // A role may change its own defaults. The setting reaches only sessions started later, so
    // m_client keeps working until it is reopened below.
    QVERIFY(run(m_client, QStringLiteral("ALTER ROLE %1 SET statement_timeout = 1").arg(m_role)).isActive());
    // -1 means no limit; init has to bring back the 5 it is given.
    QVERIFY(run(m_c->db(), QStringLiteral("ALTER ROLE %1 CONNECTION LIMIT -1").arg(m_role)).isActive());
    // The order matters for the first statements: the schema and table must exist before rights on
    // them are granted. Together they cover direct grants, default privileges for tables created
    // later, rights on the database, and membership in other roles.
    for (const QString &sql : {QStringLiteral("CREATE SCHEMA other"), QStringLiteral("CREATE TABLE other.T (A INTEGER)"),
                               QStringLiteral("GRANT USAGE, CREATE ON SCHEMA other TO {role}"),
                               QStringLiteral("GRANT SELECT ON other.T TO {role}"),
                               QStringLiteral("GRANT SELECT ON OPERADOR TO {role}"),
                               QStringLiteral("GRANT INSERT ON FILIAL TO {role}"),
                               QStringLiteral("ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO {role}"),
                               QStringLiteral("ALTER DEFAULT PRIVILEGES IN SCHEMA other GRANT ALL ON TABLES TO {role}"),
                               QStringLiteral("GRANT CREATE, TEMPORARY ON DATABASE {db} TO {role}"),
                               QStringLiteral("GRANT {server} TO {role}"), QStringLiteral("GRANT pg_read_all_data TO {role}")})
        QVERIFY(run(m_c->db(), QString(sql)
                                   .replace(QLatin1String("{role}"), m_role)
                                   .replace(QLatin1String("{db}"), m_db.settings().database.name)
                                   .replace(QLatin1String("{server}"), m_db.settings().database.user))
                    .isActive());
    // Shows that the grants took hold; otherwise the checks after init could pass with nothing to
    // take back. The table is in lower case because PostgreSQL folds unquoted names.
    QVERIFY(value(QStringLiteral("SELECT has_table_privilege(%1, 'operador', 'SELECT')").arg(me)).toBool());

    QString output;
    QVERIFY2(init(&output), qPrintable(output));

    QCOMPARE(value(QStringLiteral("SELECT rolconnlimit FROM pg_roles WHERE rolname = %1").arg(me)).toInt(), 5);
    // Settings are stored per role and database, and this counts them across all databases.
    QCOMPARE(value(QStringLiteral("SELECT count(*) FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole"
                                  " WHERE r.rolname = %1").arg(me)).toInt(), 0);
    // Counts the roles this one is a member of, not the members it has itself.
    QCOMPARE(value(QStringLiteral("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member"
                                  " WHERE r.rolname = %1").arg(me)).toInt(), 0);
    // aclexplode gives one row per grantee and right, so both the global and the per-schema
    // default grants are found.
    QCOMPARE(value(QStringLiteral("SELECT count(*) FROM pg_default_acl d, aclexplode(d.defaclacl) a"
                                  " JOIN pg_roles r ON r.oid = a.grantee WHERE r.rolname = %1").arg(me)).toInt(), 0);
    // These functions also count rights that come through PUBLIC or an inherited membership, not
    // just direct grants.
    for (const char *check : {"has_table_privilege(%1, 'operador', 'SELECT')", "has_table_privilege(%1, 'other.t', 'SELECT')",
                              "has_table_privilege(%1, 'filial', 'INSERT')", "has_schema_privilege(%1, 'other', 'USAGE')",
                              "has_database_privilege(%1, current_database(), 'CREATE')"})
        QVERIFY2(!value(QStringLiteral("SELECT ") + QString::fromLatin1(check).arg(me)).toBool(), check);
    // Our database is no longer PUBLIC's to connect to: a role given nothing
    // cannot.
    const QString stranger = m_role + QStringLiteral("_x");
    // Created after init ran, and given nothing, so whatever it may do comes from PUBLIC. It needs
    // no login, as the privilege function only looks up rights.
    QVERIFY(run(m_c->db(), QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(stranger)).isActive());
    QVERIFY(!value(QStringLiteral("SELECT has_database_privilege('%1', current_database(), 'CONNECT')").arg(stranger)).toBool());
    // With PUBLIC shut out and no memberships left, this right must be the role's own.
    QVERIFY(value(QStringLiteral("SELECT has_database_privilege(%1, current_database(), 'CONNECT')").arg(me)).toBool());
    run(m_c->db(), QStringLiteral("DROP ROLE %1").arg(stranger));

    // A new session of the clerks has no timeout of 1 ms and still reads.
    m_client.close();
    QVERIFY2(m_client.open(), qPrintable(m_client.lastError().text()));
    QSqlQuery timeout = run(m_client, QStringLiteral("SHOW statement_timeout"));
    QVERIFY(timeout.next());
    QVERIFY2(timeout.value(0).toString() != QLatin1String("1ms"), qPrintable(timeout.value(0).toString()));
    lookupsWork();
}

// Every statement init sends, as PostgreSQL logs it (a failed one is logged
// the same way): the role's password appears nowhere, only its verifier.
void TestClientRole::passwordNeverInTheLog()
{
    // The cluster's superuser, who alone may turn statement logging on.
    const QString conninfo = qEnvironmentVariable("QTR_PG_CONNINFO_FILE");
    QFile info(conninfo);
    QVERIFY(info.open(QIODevice::ReadOnly));
    QMap<QString, QString> conn;
    for (const QByteArray &line : info.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first '=', so a value may contain more of them: "port=5433" gives "port"
        // and "5433". Blank lines (-1) and lines without a key (0) are skipped.
        if (eq > 0)
            conn.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)).trimmed());
    }
    // A file beside the connection file names the cluster's data directory, where the log lies.
    QFile datadir(QFileInfo(conninfo).dir().filePath(QStringLiteral("datadir")));
    QVERIFY(datadir.open(QIODevice::ReadOnly));
    const QString logFile = QDir(QString::fromUtf8(datadir.readAll()).trimmed()).filePath(QStringLiteral("server.log"));
    bool ok = false;
    QByteArray stored;
    {
        // The block ends the lives of this handle and its query before removeDatabase is called.
        QSqlDatabase super = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("super"));
        super.setHostName(conn.value(QStringLiteral("host")));
        super.setPort(conn.value(QStringLiteral("port")).toInt());
        super.setUserName(conn.value(QStringLiteral("user")));
        super.setPassword(conn.value(QStringLiteral("password")));
        super.setDatabaseName(m_db.settings().database.name);
        QVERIFY2(super.open(), qPrintable(super.lastError().text()));
        const QString server = m_db.settings().database.user;
        QSqlQuery q(super);
        // Applies to sessions opened from now on, so init's own connection is logged while the one
        // already open in m_c is not affected.
        QVERIFY(q.exec(QStringLiteral("ALTER ROLE %1 SET log_statement = 'all'").arg(server)));
        QString output;
        // The result is kept and checked only after the RESET, because a failing QVERIFY returns
        // at once and would leave logging switched on.
        ok = init(&output);
        QVERIFY(q.exec(QStringLiteral("ALTER ROLE %1 RESET log_statement").arg(server)));
        QVERIFY2(ok, qPrintable(output));
        QVERIFY(q.exec(QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = '%1'").arg(m_role)));
        QVERIFY(q.next());
        stored = q.value(0).toString().toUtf8();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("super"));
    QVERIFY2(stored.startsWith("SCRAM-SHA-256$"), stored.constData());

    QFile log(logFile);
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(logFile));
    const QByteArray text = log.readAll();
    // Proves that the log really holds init's statements; without it, the password's absence would
    // prove nothing.
    QVERIFY2(text.contains("ALTER ROLE \"" + m_role.toUtf8() + "\" LOGIN"), "init's statements were not logged");
    // The verifier is in the log exactly as stored, so init sent it ready-made and not the
    // password.
    QVERIFY(text.contains(stored));
    // Searches for the part after the apostrophe, since an SQL string would write the apostrophe
    // doubled or escaped and the full password would not match.
    QVERIFY(!text.contains("s a clerk"));
}

QTEST_GUILESS_MAIN(TestClientRole)
#include "tst_clientrole.moc"
