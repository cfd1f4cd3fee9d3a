/*
 * Checks the migrated schema from the outside: that migrating again changes nothing, that the
 * clients' SELECT texts return the right rows in the right order, and that the tables themselves
 * refuse duplicate keys, dangling references and names that are too long. One database is opened
 * and seeded first, and most cases then share its connection. They run in the order of their
 * declaration and leave their rows behind, so a new row in one case can change what a later one
 * reads. The two cases about refused schema versions build databases of their own, since they need
 * one that is ahead of the program or not migrated.
 */
#include "fixture.h"
#include "testdb.h"

#include "server/migrations.h"

#include <QSqlQuery>
#include <QTest>

using server::DbConnection;

class TestSchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void migratesOnceAndStaysCurrent();
    void clientQueriesRunAsWritten_data();
    void clientQueriesRunAsWritten();
    void operationTypeQuery();
    void sourceInvoiceKeyIsUnique();
    void foreignKeysAreEnforced();
    void barCodesBelongToOneProduct_data();
    void barCodesBelongToOneProduct();
    void branchNamesFitTheClientsLookup();
    void newerDatabaseRefused();
    void unmigratedDatabaseCannotServe();

private:
    TestDatabase m_db;
    // Declared after m_db so that it is destroyed first: the connection goes before the database
    // it belongs to.
    std::unique_ptr<DbConnection> m_c;
};

// A failure here makes Qt Test skip the other cases, since they all build on this connection and
// its rows. Branch 0002 goes in before 0001, and type 52 before 51, so a query that lost its ORDER
// BY could show up as a wrong order.
void TestSchema::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(f.branch(QStringLiteral("0002"), QStringLiteral("Filial Campinas")));
    QVERIFY(f.branch(QStringLiteral("0001"), QStringLiteral("Matriz")));
    QVERIFY(f.branch(QStringLiteral("0'1"), QStringLiteral("Filial d'Oeste")));
    QVERIFY(f.operationType(QStringLiteral("52"), QStringLiteral("S"), QStringLiteral("L")));
    QVERIFY(f.operationType(QStringLiteral("51"), QStringLiteral("S"), QStringLiteral("L")));
    QVERIFY(f.operationType(QStringLiteral("01"), QStringLiteral("E"), QStringLiteral("T")));
    QVERIFY(f.operationType(QStringLiteral("55"), QStringLiteral("S"), QStringLiteral("T")));
}

void TestSchema::migratesOnceAndStaysCurrent()
{
    QString error;
    QCOMPARE(server::schemaVersion(*m_c, &error), server::latestSchemaVersion());
    // Neither value is a schema version, so the compares below pass only if migrate fills in both.
    int from = -1, to = -1;
    // The database is already at the latest version, as the compare above shows, so this run must
    // succeed with nothing to do and report the same version as start and end.
    QVERIFY2(server::migrate(*m_c, &from, &to, &error), qPrintable(error));
    QCOMPARE(from, server::latestSchemaVersion());
    QCOMPARE(to, server::latestSchemaVersion());
    QVERIFY(server::requireCurrentSchema(*m_c, &error));
    const QStringList tables = m_c->db().tables();
    for (const char *t : {"FILIAL", "TIPOOPERAC", "PRODUTO", "NOTATRANSF", "ITEMNOTATRANSF", "ESTOQUE", "SERIEENTRADA",
                          "PERFANALPROD", "ENTRADA", "ITEMENTRADA", "MOVESTOQUE", "OPERADOR", "OPERFILIAL", "CODBARRAS"}) {
        // PostgreSQL folds unquoted names to lower case, while SQLite keeps them as written, so
        // the names are compared without regard to case.
        bool found = false;
        for (const QString &name : tables)
            found = found || name.compare(QLatin1String(t), Qt::CaseInsensitive) == 0;
        QVERIFY2(found, t);
    }
}

void TestSchema::clientQueriesRunAsWritten_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("all");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("one branch") << "0002" << "" << QStringList{QStringLiteral("0002")};
    // An empty code matches no branch, so the 'T' alone lets the rows through. The code 0'1 comes
    // first because the quote (0x27) sorts before the digit 0 (0x30) at the second character; this
    // needs a collation that goes by character code.
    QTest::newRow("every branch") << "" << "T" << QStringList{QStringLiteral("0'1"), QStringLiteral("0001"), QStringLiteral("0002")};
    QTest::newRow("code with a quote") << "0'1" << "" << QStringList{QStringLiteral("0'1")};
    // The whole text is bound as one value and compared with CDFILIAL, so no row matches. Pasted
    // into the statement, its OR would match every branch.
    QTest::newRow("injection stays a value") << "0001' OR '1'='1" << "" << QStringList{};
    QTest::newRow("unknown branch") << "9999" << "" << QStringList{};
}

void TestSchema::clientQueriesRunAsWritten()
{
    QFETCH(QString, branch);
    QFETCH(QString, all);
    QFETCH(QStringList, expected);
    // The host reads branches with exactly this text on its own connection.
    QSqlQuery q(m_c->db());
    QVERIFY(q.prepare(QStringLiteral("SELECT CDFILIAL, NMFILIAL\n  FROM FILIAL\n WHERE ((CDFILIAL = :P_CDFILIAL) OR "
                                     "(:P_TCDFILIAL = 'T'))\n ORDER BY CDFILIAL ")));
    q.bindValue(QStringLiteral(":P_CDFILIAL"), branch);
    q.bindValue(QStringLiteral(":P_TCDFILIAL"), all);
    QVERIFY2(q.exec(), qPrintable(server::describe(q.lastError())));
    QStringList got;
    while (q.next())
        got << q.value(0).toString();
    // Comparing lists checks the order and the number of rows as well as the codes.
    QCOMPARE(got, expected);
}

// Of the four seeded types, 55 fails only the IDORIGDESTOP condition and 01 fails both, so 51 and
// 52 remain, sorted although 52 was inserted first.
void TestSchema::operationTypeQuery()
{
    QSqlQuery q(m_c->db());
    QVERIFY2(q.exec(QStringLiteral("SELECT CDTIPOOPER, NMTIPOOPER\n  FROM TIPOOPERAC\n WHERE IDENTRSAIDOP = 'S'\n"
                                   "   AND IDORIGDESTOP = 'L'\n ORDER BY CDTIPOOPER")),
             qPrintable(server::describe(q.lastError())));
    QStringList got;
    while (q.next())
        got << q.value(0).toString();
    QCOMPARE(got, (QStringList{QStringLiteral("51"), QStringLiteral("52")}));
}

void TestSchema::sourceInvoiceKeyIsUnique()
{
    Fixture f(*m_c);
    // The entry row below refers to this invoice by branch 0001 and number 7, so the invoice has
    // to exist first.
    QVERIFY(f.invoice(QStringLiteral("0001"), QStringLiteral("7"), QStringLiteral("0002"), QDate(2025, 1, 6), QDate(2025, 1, 6)));
    const QString insert = QStringLiteral("INSERT INTO ENTRADA (CDFILIAL, NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR,"
                                          " DTHRENTRADA, NRNOTAFISC, CDSERIE, VRNOTAFISC) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The values stand in the order of the column list in the insert, since the placeholders are
    // bound by position. The same list serves both inserts, so the second is an exact repeat.
    const QVariantList row{QStringLiteral("0001"), QStringLiteral("7"), QStringLiteral("0002"), QStringLiteral("0002"),
                           QStringLiteral("ana"), QDateTime::currentDateTimeUtc(), QStringLiteral("NF7"),
                           QStringLiteral("1"), 10.0};
    QVERIFY(f.exec(insert, row));
    // The repeat runs on a query of its own because its lastError is needed: the refusal must be
    // recognised as a unique violation, not just as any failure.
    QSqlQuery q(m_c->db());
    q.prepare(insert);
    for (const QVariant &v : row)
        q.addBindValue(v);
    QVERIFY(!q.exec());
    QVERIFY2(server::isUniqueViolation(q.lastError(), m_c->isPostgres()), qPrintable(server::describe(q.lastError())));
    QCOMPARE(f.count(QStringLiteral("ENTRADA")), 1);
}

void TestSchema::foreignKeysAreEnforced()
{
    Fixture f(*m_c);
    // Fixture warns when a statement fails. The expected warning has to be announced before the
    // call, and Qt Test fails the case if it then does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    // Neither the invoice nor the product named 'none' is inserted by any case here. SQLite
    // enforces foreign keys only on connections where they are switched on, so this also checks
    // how the connection was opened.
    QVERIFY(!f.exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD, CDPRODUTO, QTITEMPROD,"
                                   " VRUNITITEM, VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                   " VALUES ('0001', 'none', '0001', 'none', 1, 1, 1, 0, 'A', 'L', 'T', 'S')")));
}

// What the bar code table itself refuses, whatever wrote the row: the
// import checks first, but a code in two products or of a length no GTIN
// has must not get in by another way either.
void TestSchema::barCodesBelongToOneProduct_data()
{
    // In the accepted rows the second column is the code padded with zeros to 14 digits: 96385074
    // has 8 digits and gets six zeros. The last column tells whether the table must take the row
    // beside the one already there, 036000291452 of BC1.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("gtin");
    QTest::addColumn<QString>("product");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a second code of a product") << "7891000315507"
                                                << "07891000315507"
                                                << "BC1" << true;
    QTest::newRow("a code of another product") << "96385074"
                                               << "00000096385074"
                                               << "BC2" << true;
    QTest::newRow("the same code again") << "036000291452"
                                         << "00036000291452"
                                         << "BC2" << false;
    // The code differs from the stored one by a leading zero, but both pad to 00036000291452, so
    // only CDGTIN can show that they are the same.
    QTest::newRow("its EAN-13 in another product") << "0036000291452"
                                                   << "00036000291452"
                                                   << "BC2" << false;
    QTest::newRow("no such product") << "4006381333931"
                                     << "04006381333931"
                                     << "BC9" << false;
    QTest::newRow("11 digits") << "12345678905"
                               << "00012345678905"
                               << "BC1" << false;
    // Here the code has a valid length, but its padded form has 12 digits instead of 14.
    QTest::newRow("short 14-digit form") << "10614141000415"
                                         << "614141000415"
                                         << "BC1" << false;
}

void TestSchema::barCodesBelongToOneProduct()
{
    QFETCH(QString, code);
    QFETCH(QString, gtin);
    QFETCH(QString, product);
    QFETCH(bool, taken);
    Fixture f(*m_c);
    // Each data row runs this function again on the same database, so the codes of the previous
    // row go first. The products stay and are created only when absent.
    QVERIFY(f.exec(QStringLiteral("DELETE FROM CODBARRAS")));
    for (const char *p : {"BC1", "BC2"}) {
        if (f.count(QStringLiteral("PRODUTO"), QStringLiteral("CDPRODUTO = '%1'").arg(QLatin1String(p))) == 0)
            QVERIFY(f.product(QString::fromLatin1(p)));
    }
    const QString insert = QStringLiteral("INSERT INTO CODBARRAS (CDBARRAS, CDGTIN, CDPRODUTO) VALUES (?, ?, ?)");
    QVERIFY(f.exec(insert, {QStringLiteral("036000291452"), QStringLiteral("00036000291452"), QStringLiteral("BC1")}));
    if (!taken)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QCOMPARE(f.exec(insert, {code, gtin, product}), taken);
    // Counts the first code plus the new one if it was taken; a refused insert must leave the
    // first one alone.
    QCOMPARE(f.count(QStringLiteral("CODBARRAS")), taken ? 2 : 1);
}

// The clients' branch lookup holds 30 characters and refuses longer names, so
// the table refuses them first, SQLite included.
void TestSchema::branchNamesFitTheClientsLookup()
{
    Fixture f(*m_c);
    const QString insert = QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)");
    // This branch stays in the table, so the case has to run after the one that expects exactly
    // three branches. SQLite does not enforce a declared VARCHAR length, so there the refusal of
    // 31 characters must come from a constraint.
    QVERIFY(f.exec(insert, {QStringLiteral("0091"), QString(30, QLatin1Char('x'))}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("fixture:.*")));
    QVERIFY(!f.exec(insert, {QStringLiteral("0092"), QString(31, QLatin1Char('x'))}));
}

void TestSchema::newerDatabaseRefused()
{
    TestDatabase other;
    QString error;
    QVERIFY2(other.create(&error), qPrintable(error));
    auto c = other.connect(&error);
    QVERIFY(c);
    Fixture f(*c);
    // Makes the database look migrated by a later program. This works as long as the latest
    // version known here is below 99.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO QTR_SCHEMA (VERSION, DESCRIPTION, DTHRAPLICADA) VALUES (99, 'future', 'x')")));
    // Migrating must fail rather than report that there is nothing to do, and the error must name
    // the version found.
    QVERIFY(!server::migrate(*c, nullptr, nullptr, &error));
    QVERIFY2(error.contains(QStringLiteral("99")), qPrintable(error));
    QVERIFY(!server::requireCurrentSchema(*c, &error));
}

void TestSchema::unmigratedDatabaseCannotServe()
{
    TestDatabase empty;
    QString error;
    // With false the database is created without the migrations, which is why its version reads as
    // 0 below.
    QVERIFY2(empty.create(&error, false), qPrintable(error));
    auto c = empty.connect(&error);
    QVERIFY(c);
    QCOMPARE(server::schemaVersion(*c, &error), 0);
    QVERIFY(!server::requireCurrentSchema(*c, &error));
    // The message must name the command that puts things right, since an operator sees it when the
    // server will not start.
    QVERIFY2(error.contains(QStringLiteral("qtr-server init")), qPrintable(error));
    QVERIFY2(server::migrate(*c, nullptr, nullptr, &error), qPrintable(error));
    QVERIFY(server::requireCurrentSchema(*c, &error));
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
