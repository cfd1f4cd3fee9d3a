// Host queries on an SQLite file through the host's shared connection:
// parameters always bound (never pasted into the SQL), declared fields,
// refusals that leave the query closed.

#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/hostquery.h"
#include "data/internal/sqlparameters.h"

#include "records/datasource.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The branch query as the receipt window declares it.
const QStringList kBranchSql = {
    QStringLiteral("SELECT CDFILIAL, NMFILIAL"),
    QStringLiteral("  FROM FILIAL"),
    QStringLiteral(" WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
    QStringLiteral(" ORDER BY CDFILIAL "),
};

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
        QVERIFY(m_dir.isValid());
        host::hostValues().databaseConnection = QStringLiteral("qtr-host-test");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                    host::hostValues().databaseConnection);
        db.setDatabaseName(m_dir.filePath(QStringLiteral("host.sqlite")));
        QVERIFY(db.open());
        QSqlQuery sql(db);
        QVERIFY(sql.exec(QStringLiteral("CREATE TABLE FILIAL (CDFILIAL VARCHAR(4), NMFILIAL VARCHAR(30))")));
        const QList<QPair<QString, QString>> rows = {
            {QStringLiteral("0002"), QStringLiteral("Filial Centro")},
            {QStringLiteral("0001"), QStringLiteral("Matriz")},
            {QStringLiteral("a'b"), QStringLiteral("D'Ávila \"Norte\"")},
            {QStringLiteral("0003"), QStringLiteral("Nome longo demais para cinco")},
        };
        for (const auto &row : rows) {
            QVERIFY(sql.prepare(QStringLiteral("INSERT INTO FILIAL VALUES (?, ?)")));
            sql.addBindValue(row.first);
            sql.addBindValue(row.second);
            QVERIFY(sql.exec());
        }
    }

    void init()
    {
        m_query = std::make_unique<host::HostQuery>();
        m_query->setObjectName(QStringLiteral("qryFilial"));
        m_query->SQL() = kBranchSql;
        new host::HostStringField(m_query.get(), QStringLiteral("CDFILIAL"), QStringLiteral("Código"), 4);
        new host::HostStringField(m_query.get(), QStringLiteral("NMFILIAL"), QStringLiteral("Nome"), 30);
    }

    void cleanup() { m_query.reset(); }

    void allBranches()
    {
        m_query->ParamByName(QStringLiteral("P_CDFILIAL")).Clear();
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
        m_query->Open();
        QVERIFY(m_query->Active());
        QVERIFY(!m_query->IsEmpty());
        QCOMPARE(column(*m_query, QStringLiteral("CDFILIAL")),
                 (QStringList{"0001", "0002", "0003", "a'b"}));
        QCOMPARE(m_query->currentRow(), 0);
        QCOMPARE(m_query->layout().fields.size(), 2);
        QCOMPARE(m_query->layout().fields[0].label(), QStringLiteral("Código"));
        QCOMPARE(m_query->layout().fields[1].label(), QStringLiteral("Nome"));
        QCOMPARE(m_query->layout().fields[1].size, 30);
    }

    void oneBranchIsAlwaysABoundValue_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain code") << QStringLiteral("0001") << QStringList{"Matriz"};
        QTest::newRow("code with a quote")
            << QStringLiteral("a'b") << QStringList{QStringLiteral("D'Ávila \"Norte\"")};
        QTest::newRow("statement text") << QStringLiteral("';DROP TABLE FILIAL;--") << QStringList{};
        QTest::newRow("always-true text") << QStringLiteral("x' OR '1'='1") << QStringList{};
        QTest::newRow("parameter-looking text") << QStringLiteral(":P_TCDFILIAL") << QStringList{};
    }

    void oneBranchIsAlwaysABoundValue()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, names);
        m_query->Close();
        m_query->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(code);
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).Clear();
        m_query->Open();
        QCOMPARE(m_query->IsEmpty(), names.isEmpty());
        QCOMPARE(column(*m_query, QStringLiteral("NMFILIAL")), names);
        if (!names.isEmpty()) {
            QCOMPARE(m_query->fieldByName(QStringLiteral("NMFILIAL")).asString(), names.first());
        }

        // Whatever the value held, the table is intact.
        QSqlQuery count(QSqlDatabase::database(host::hostValues().databaseConnection));
        QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")));
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 4);
    }

    void clearedParameterBindsNull()
    {
        auto *query = new host::HostQuery(this);
        query->SQL() = {QStringLiteral("SELECT COUNT(*) AS N FROM FILIAL WHERE :P IS NULL")};
        query->ParamByName(QStringLiteral("p")).Clear(); // names ignore letter case
        query->Open();
        QCOMPARE(query->value(0, 0).toString(), QStringLiteral("4"));

        query->Close();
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
                        QStringLiteral(" WHERE CDFILIAL = :C OR NMFILIAL = :C OR CDFILIAL = :D")};
        QCOMPARE(query->paramNames(), (QStringList{"C", "D"}));
        query->ParamByName(QStringLiteral("C")).setAsString(QStringLiteral("Matriz"));
        query->ParamByName(QStringLiteral("D")).setAsString(QStringLiteral("0002"));
        query->Open();
        QCOMPARE(column(*query, QStringLiteral("NMFILIAL")),
                 (QStringList{"Filial Centro", "Matriz"}));
    }

    void columnsMatchWithoutLetterCase()
    {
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
        QTest::newRow("value longer than its field")
            << QStringList{"SELECT CDFILIAL, NMFILIAL FROM FILIAL"} << 5
            << QStringLiteral("coluna NMFILIAL");
        QTest::newRow("database error")
            << QStringList{"SELECT CDFILIAL, NMFILIAL FROM NAOEXISTE"} << 30
            << QStringLiteral("no such table");
        QTest::newRow("declared field missing from the result")
            << QStringList{"SELECT CDFILIAL FROM FILIAL"} << 30
            << QStringLiteral("não devolveu a coluna NMFILIAL");
        QTest::newRow("positional marker")
            << QStringList{"SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"} << 30
            << QStringLiteral("'?'");
    }

    void refusalsLeaveTheQueryClosed()
    {
        QFETCH(QStringList, sql);
        QFETCH(int, nameSize);
        QFETCH(QString, expected);
        m_query->declaredFields().at(1)->setSize(nameSize);
        m_query->SQL() = sql;
        const QString message = failureOf([&] { m_query->Open(); });
        QVERIFY2(message.contains(expected), qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("qryFilial")), qPrintable(message));
        QVERIFY(!m_query->Active());
        QVERIFY(m_query->IsEmpty());
    }

    void unknownParameterIsRefused()
    {
        const QString message = failureOf([&] { m_query->ParamByName(QStringLiteral("P_NADA")); });
        QVERIFY2(message.contains(QLatin1String("P_NADA")), qPrintable(message));
    }

    void missingConnectionIsRefused()
    {
        m_query->setConnectionName(QStringLiteral("no-such-connection"));
        const QString message = failureOf([&] { m_query->Open(); });
        QVERIFY2(message.contains(QLatin1String("no-such-connection")), qPrintable(message));
        QVERIFY(!m_query->Active());
    }

    void queryIsReadOnly()
    {
        m_query->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
        m_query->Open();
        QVERIFY(!failureOf([&] { m_query->edit(); }).isEmpty());
        QVERIFY(!failureOf([&] { m_query->deleteCurrent(); }).isEmpty());
        QCOMPARE(m_query->recordCount(), 4);
    }

    void fieldsExistBeforeOpeningAndDataSourceSeesTheQuery()
    {
        records::DataSource source;
        source.setDataSet(m_query.get());
        QCOMPARE(m_query->fieldIndex(QStringLiteral("NMFILIAL")), 1);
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
        QCOMPARE(query->layout().fields[1].size, 28); // the longest name
        QCOMPARE(query->recordCount(), 4);
    }

    void parametersFoundOutsideQuotesAndComments_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("occurrences");
        QTest::addColumn<bool>("refused");
        QTest::newRow("two parameters")
            << "A = :P_A OR :p_b = 'T'" << "A = ? OR ? = 'T'" << QStringList{"P_A", "P_B"} << false;
        QTest::newRow("inside a quoted text")
            << "A = ':P_A' AND B = 'it''s :X'" << "A = ':P_A' AND B = 'it''s :X'" << QStringList{} << false;
        QTest::newRow("inside a quoted name") << "\"a:B\" = :C" << "\"a:B\" = ?" << QStringList{"C"} << false;
        QTest::newRow("cast") << "A::text = :B" << "A::text = ?" << QStringList{"B"} << false;
        QTest::newRow("line comment") << "A = :B -- :C\n AND D = :E"
                                      << "A = ? -- :C\n AND D = ?" << QStringList{"B", "E"} << false;
        QTest::newRow("block comment") << "/* :X */ A = :Y" << "/* :X */ A = ?" << QStringList{"Y"} << false;
        QTest::newRow("dollar quoted") << "A = $$:X$$ OR B = $t$ :Y $t$ OR C = :Z"
                                       << "A = $$:X$$ OR B = $t$ :Y $t$ OR C = ?" << QStringList{"Z"}
                                       << false;
        QTest::newRow("time literal digits") << "T = '10:30' AND S[1:2] = :V"
                                             << "T = '10:30' AND S[1:2] = ?" << QStringList{"V"} << false;
        QTest::newRow("question mark") << "A = ?" << "A = ?" << QStringList{} << true;
        QTest::newRow("question mark in a text") << "A = '?'" << "A = '?'" << QStringList{} << false;
        QTest::newRow("unterminated text") << "A = 'x :Y" << "A = 'x :Y" << QStringList{} << false;
    }

    void parametersFoundOutsideQuotesAndComments()
    {
        QFETCH(QString, sql);
        QFETCH(QString, text);
        QFETCH(QStringList, occurrences);
        QFETCH(bool, refused);
        const host::internal::ParsedSql parsed = host::internal::parseSqlParameters(sql);
        QCOMPARE(parsed.text, text);
        QCOMPARE(parsed.occurrences, occurrences);
        QCOMPARE(!parsed.error.isEmpty(), refused);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<host::HostQuery> m_query;
};

QTEST_GUILESS_MAIN(TestHostQuery)
#include "tst_hostquery.moc"
