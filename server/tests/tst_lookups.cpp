// The host's two lookups as methods of the remote object, through the real
// session on loopback: the module's statements with the values bound, for
// any active logged-in operator, and nothing else.

#include "clerklogin.h"
#include "fixture.h"
#include "testdb.h"

#include "server/lookups.h"
#include "server/operatoradmin.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "records/packet.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"

#include <QTest>

using namespace server;
namespace codes = protocol::codes;

namespace {

// One constant for the stored operator and for both places that log in, so a refused login cannot
// come from two spellings of the password.
const QString secret = QStringLiteral("ana-secret-1");

// The rows as "CODE NAME" lines.
QStringList rowsOf(const protocol::CallResult &result, QStringList *fields)
{
    // Each row is read by position, so the text holds the first two columns only; the names of all
    // columns go to fields, which is appended to and has to be empty on entry.
    records::Packet packet;
    QString error;
    // An answer that does not decode gives no rows, which is also what some cases expect. The
    // fields stay empty then, so it is the comparison of the field names that fails.
    if (!records::decodePacket(result.answer.toByteArray(), &packet, &error)) {
        qWarning().noquote() << error;
        return {};
    }
    for (const records::FieldDef &def : std::as_const(packet.fields))
        fields->append(def.name);
    QStringList rows;
    for (const QVariantList &row : std::as_const(packet.rows))
        rows << row.value(0).toString() + u' ' + row.value(1).toString();
    return rows;
}

} // namespace

// One database and one running server serve all the tests, so a test that changes something
// shared, as disabledOperatorRefused does with the operator, has to put it back.
class TestLookups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void branches_data();
    void branches();
    void transferTypes();
    void refused_data();
    void refused();
    void disabledOperatorRefused();

private:
    // Logs in as ana on a fresh connection for each call; a failed login comes back as a result
    // with the login's code and message.
    protocol::CallResult call(const QString &method, const QVariantList &arguments);

    // Members are destroyed in reverse order: the server goes first, then the connection, and the
    // database last, after its users.
    TestDatabase m_db;
    // The test's own connection, for writing rows and counting them. The server is handed the
    // database settings, not this connection.
    std::unique_ptr<DbConnection> m_c;
    protocol::BackgroundServer m_server;
};

void TestLookups::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    // The branches go in as 0003, 0001, 0002, so an answer in code order cannot be mere insertion
    // order.
    QVERIFY(f.branch(QStringLiteral("0003"), QStringLiteral("Filial Santos")));
    QVERIFY(f.branch(QStringLiteral("0001"), QStringLiteral("Matriz São Paulo")));
    QVERIFY(f.branch(QStringLiteral("0002"), QStringLiteral("Filial Campinas")));
    // Again out of order, 53 before 51. 01 differs from these two in direction (E) and 55 in the
    // last flag (T), so each of them shows that one condition of the lookup is applied.
    QVERIFY(f.operationType(QStringLiteral("53"), QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("Transf. C")));
    QVERIFY(f.operationType(QStringLiteral("51"), QStringLiteral("S"), QStringLiteral("L"), QStringLiteral("Transf. A")));
    QVERIFY(f.operationType(QStringLiteral("01"), QStringLiteral("E"), QStringLiteral("L"), QStringLiteral("Entrada")));
    QVERIFY(f.operationType(QStringLiteral("55"), QStringLiteral("S"), QStringLiteral("T"), QStringLiteral("Venda")));
    OperatorStore operators(*m_c);
    // Rights on one branch only: the lookups list every branch all the same.
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), secret, {QStringLiteral("0002")}, 10000, &error),
             qPrintable(error));
    // Started after the rows are written. The clients ask m_server for its port instead of
    // assuming one.
    QVERIFY2(m_server.start(m_db.settings().listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
}

// Stops the server while the database and the test's connection still exist.
void TestLookups::cleanupTestCase()
{
    m_server.stop();
}

// Folding a failed login into the result lets the callers check ok and code in one way, whichever
// step refused.
protocol::CallResult TestLookups::call(const QString &method, const QVariantList &arguments)
{
    const protocol::ClientOptions o = clerkLogin(m_server.port(), QStringLiteral("ana"), secret);
    protocol::Client client;
    QString code, message;
    if (!client.connectToServer(o, &code, &message)) {
        protocol::CallResult failed;
        failed.code = code;
        failed.message = message;
        return failed;
    }
    return client.call(RemoteObjectName, method, arguments);
}

void TestLookups::branches_data()
{
    // Both arguments are QVariant columns because a default QVariant stands for null here, which a
    // QString column could not tell from an empty text.
    QTest::addColumn<QVariant>("code");
    QTest::addColumn<QVariant>("all");
    QTest::addColumn<QStringList>("rows");
    const QStringList every{QStringLiteral("0001 Matriz São Paulo"), QStringLiteral("0002 Filial Campinas"),
                            QStringLiteral("0003 Filial Santos")};
    // As the receipt window asks: one code, or every branch.
    QTest::newRow("one") << QVariant(QStringLiteral("0003")) << QVariant() << QStringList{QStringLiteral("0003 Filial Santos")};
    QTest::newRow("every one, in code order") << QVariant() << QVariant(QStringLiteral("T")) << every;
    // A well-formed code that no branch has is an ordinary answer with no rows, not an error.
    QTest::newRow("no such branch") << QVariant(QStringLiteral("0101")) << QVariant() << QStringList{};
    // Leaving out the code does not mean every branch: without the switch nothing matches.
    QTest::newRow("both null") << QVariant() << QVariant() << QStringList{};
    // Pasted between quotes into a statement, this text would make the condition true for every
    // row and bring three branches. Bound as a value it is compared whole with the codes and
    // matches none.
    QTest::newRow("a code that is SQL") << QVariant(QStringLiteral("0001' OR '1' = '1")) << QVariant() << QStringList{};
    // N behaves like a null switch: the code alone decides, and 0001 is still found.
    QTest::newRow("the switch off") << QVariant(QStringLiteral("0001")) << QVariant(QStringLiteral("N"))
                                    << QStringList{QStringLiteral("0001 Matriz São Paulo")};
}

void TestLookups::branches()
{
    QFETCH(QVariant, code);
    QFETCH(QVariant, all);
    QFETCH(QStringList, rows);
    const protocol::CallResult r = call(BranchLookupMethod, {code, all});
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    QStringList fields;
    QCOMPARE(rowsOf(r, &fields), rows);
    // Checked for empty answers too: the packet names its columns even when it carries no rows.
    QCOMPARE(fields, QStringList({QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL")}));
    Fixture f(*m_c);
    // The lookup only reads, whatever text it was given: the three branches are still there.
    QCOMPARE(f.count(QStringLiteral("FILIAL")), qint64(3));
}

// Of the four types written at the start only 51 and 53 are both S and L, and they come back in
// code order. The method takes no arguments.
void TestLookups::transferTypes()
{
    const protocol::CallResult r = call(OperationTypeLookupMethod, {});
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    QStringList fields;
    QCOMPARE(rowsOf(r, &fields), QStringList({QStringLiteral("51 Transf. A"), QStringLiteral("53 Transf. C")}));
    QCOMPARE(fields, QStringList({QStringLiteral("CDTIPOOPER"), QStringLiteral("NMTIPOOPER")}));
}

void TestLookups::refused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("code");
    // The second argument cannot be left out; a caller without a switch passes a null.
    QTest::newRow("one argument") << BranchLookupMethod << QVariantList{QStringLiteral("0001")} << codes::BadArguments;
    // The number 1 is not turned into the text "1": the type of an argument is checked, not
    // converted.
    QTest::newRow("a number") << BranchLookupMethod << QVariantList{1, QVariant()} << codes::BadArguments;
    QTest::newRow("a long text") << BranchLookupMethod << QVariantList{QString(101, u'0'), QVariant()}
                                 << codes::BadArguments;
    QTest::newRow("a control character") << BranchLookupMethod << QVariantList{QStringLiteral("00\n1"), QVariant()}
                                         << codes::BadArguments;
    QTest::newRow("types take none") << OperationTypeLookupMethod << QVariantList{QStringLiteral("S")}
                                     << codes::BadArguments;
    // The name of the method is refused before its argument matters, hence a different code from
    // the rows above.
    QTest::newRow("no SQL of the caller's") << QStringLiteral("query") << QVariantList{QStringLiteral("SELECT 1")}
                                            << codes::NoSuchMethod;
}

void TestLookups::refused()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, code);
    // The same login as in the accepted calls, so the refusal comes from the method name or the
    // arguments.
    const protocol::CallResult r = call(method, arguments);
    QVERIFY(!r.ok);
    QCOMPARE(r.code, code);
}

// The client logs in while ana is active and only then is she disabled. The refusal therefore
// comes from a check made at the call, on a session that was already open.
void TestLookups::disabledOperatorRefused()
{
    const protocol::ClientOptions o = clerkLogin(m_server.port(), QStringLiteral("ana"), secret);
    protocol::Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(o, &code, &message), qPrintable(message));
    QString error;
    QVERIFY2(OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), false, &error), qPrintable(error));
    const protocol::CallResult r = client.call(RemoteObjectName, OperationTypeLookupMethod, {});
    // Set back before the result is checked: a failing QVERIFY leaves the method at once, and ana
    // would stay disabled for any test run afterwards.
    QVERIFY2(OperatorAdmin(*m_c).setActive(QStringLiteral("ana"), true, &error), qPrintable(error));
    QVERIFY(!r.ok);
    QCOMPARE(r.code, codes::Denied);
}

// A main with a QCoreApplication and no GUI. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestLookups)
#include "tst_lookups.moc"
