// Texts from the wire with control characters in them: the same clear
// refusal on both databases, never a database failure (PostgreSQL cannot
// hold a NUL in a text at all).

#include "clerklogin.h"
#include "fixture.h"
#include "outbound.h"
#include "testdb.h"

#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "protocol/errors.h"
#include "protocol/value.h"

#include <QTest>

using namespace server;
namespace codes = protocol::codes;

namespace {

// The operator that initTestCase sets up and the logins of the tests use this one password, so a
// refused login must be due to the operator's name.
const QString secret = QStringLiteral("wire-text-secret");

// Adds the character as a QChar of its own, because a NUL written inside a C string would end
// fromLatin1's reading there. withChar("00", u'\0', "2") gives four characters: 0, 0, NUL, 2.
QString withChar(const char *before, char16_t c, const char *after = "")
{
    return QString::fromLatin1(before) + QChar(c) + QString::fromLatin1(after);
}

} // namespace

class TestWireText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void controlCharactersRefused_data();
    void controlCharactersRefused();
    void loginWithControlCharacters_data();
    void loginWithControlCharacters();
    void packetKeysWithControlCharacters_data();
    void packetKeysWithControlCharacters();

private:
    protocol::ClientOptions options(const QString &op, const QString &pass) const;

    // Declared first and so destroyed last: the connection and the server, which both work from
    // its settings, go before it.
    TestDatabase m_db;
    // The test's own connection, apart from those of the server's sessions: it builds the data and
    // afterwards counts what the calls left behind.
    std::unique_ptr<DbConnection> m_c;
    // Started once and shared by the rows of every test, so no row may leave behind anything that
    // a later row counts.
    protocol::BackgroundServer m_server;
};

// Writes the data before the server starts. A failed check here makes QtTest skip the test
// functions, so they can rely on the branches, the invoice and the operator being there.
void TestWireText::initTestCase()
{
    qInfo() << "backend:" << TestDatabase::backendName();
    // The server's threads log a connection's end after the test row that
    // made it has finished; QtTest's logger cannot take a line between rows.
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    for (const char *b : {"0001", "0002"})
        QVERIFY(f.branch(QString::fromLatin1(b)));
    QVERIFY(f.operationType(QStringLiteral("51")));
    QVERIFY(f.series(QStringLiteral("0002"), QStringLiteral("1")));
    QVERIFY(f.product(QStringLiteral("P1")));
    // This invoice is the one the packets name as 0001/1, and its item below is 0001/1/0001. With
    // both in place, a refusal cannot be put down to a key that is merely unknown.
    QVERIFY(f.invoice(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("0002"), QDate(2025, 1, 6), QDate(2025, 1, 6)));
    QVERIFY(f.item(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("0001"), QStringLiteral("P1"), 5));
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), secret, {QStringLiteral("0002")}, 10000, &error), qPrintable(error));
    protocol::ServerOptions listen = m_db.settings().listen;
    // The login rows fail on purpose, and a delay after each failure would only slow the test.
    listen.loginFailureDelayMs = 0;
    QVERIFY2(m_server.start(listen, receiptSessionFactory(m_db.settings()), &error), qPrintable(error));
}

// Stops the server while the database still exists, rather than leaving it to the destruction of
// the members.
void TestWireText::cleanupTestCase()
{
    m_server.stop();
}

// Asks for the port at each call, so it is of use only after initTestCase has started the server.
protocol::ClientOptions TestWireText::options(const QString &op, const QString &pass) const
{
    return clerkLogin(m_server.port(), op, pass);
}

void TestWireText::controlCharactersRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("argument");     // 0-based
    QTest::addColumn<QString>("text");

    QTest::newRow("getNotas sending NUL") << "getNotas" << 0 << withChar("1", u'\0');
    QTest::newRow("getNotas sending NUL alone") << "getNotas" << 0 << withChar("", u'\0');
    // Four characters, as many as in the sound branch 0002, so a check of the length alone would
    // let it pass.
    QTest::newRow("getNotas receiving NUL") << "getNotas" << 1 << withChar("00", u'\0', "2");
    QTest::newRow("getNotas receiving escape") << "getNotas" << 1 << withChar("000", u'\x1b');
    QTest::newRow("getNotas receiving DEL") << "getNotas" << 1 << withChar("000", u'\x7f');
    // 0x85 lies in the second control range, 0x80 to 0x9F, which a check for characters below 0x20
    // and for DEL would miss.
    QTest::newRow("getNotas receiving C1") << "getNotas" << 1 << withChar("000", u'\x85');
    QTest::newRow("getNotas types NUL") << "getNotas" << 2 << withChar("51", u'\0');
    QTest::newRow("getNotas types newline") << "getNotas" << 2 << withChar("51", u'\n', "52");
    QTest::newRow("getNotas issue switch NUL") << "getNotas" << 7 << withChar("T", u'\0');
    QTest::newRow("GeraEntrada processing branch NUL") << "GeraEntrada" << 2 << withChar("00", u'\0', "2");
    QTest::newRow("GeraEntrada operator NUL") << "GeraEntrada" << 3 << withChar("ana", u'\0');
    QTest::newRow("GeraEntrada operator tab") << "GeraEntrada" << 3 << withChar("ana", u'\t');
}

// Each row spoils one argument of an otherwise sound call, so the refusal can be traced to that
// argument.
void TestWireText::controlCharactersRefused()
{
    QFETCH(QString, method);
    QFETCH(int, argument);
    QFETCH(QString, text);
    protocol::Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(options(QStringLiteral("ana"), secret), &code, &message), qPrintable(message));
    // 45663 days after 30 December 1899 is 6 January 2025, the date of the invoice in
    // initTestCase.
    const QVariant date = QVariant::fromValue(protocol::OleDate{45663});
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    // The positions here must agree with the argument column of the data: getNotas has indexes 0
    // to 7, GeraEntrada 0 to 3. An index past the end would stop the test at the assignment below.
    QVariantList args = method == QLatin1String("getNotas")
                            ? QVariantList{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), date, date,
                                           none, none, QStringLiteral("T")}
                            : QVariantList{invoicesPacket({QStringLiteral("0001/1")}),
                                           itemsPacket({QStringLiteral("0001/1/0001")}), QStringLiteral("0002"),
                                           QStringLiteral("ana")};
    args[argument] = text;
    const protocol::CallResult r = client.call(RemoteObjectName, method, args);
    QVERIFY(!r.ok);
    QCOMPARE(r.code, codes::BadArguments);
    // The message counts arguments from one, the data from zero: a bad issue switch, index 7, must
    // be named as 8.
    QVERIFY2(r.message.contains(QString::number(argument + 1)), qPrintable(r.message));
    QVERIFY(client.isConnected());
    // Counted on the test's own connection, so it shows what the server really stored and not what
    // it answered.
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("ENTRADA")), 0);

    // The same connection serves the sound call afterwards.
    args[argument] = method == QLatin1String("getNotas")
                         ? QVariantList{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), date, date,
                                        none, none, QStringLiteral("T")}
                               .at(argument)
                         : QVariantList{QVariant(), QVariant(), QStringLiteral("0002"), QStringLiteral("ana")}.at(argument);
    // Only getNotas is called again. A sound GeraEntrada could store an entry, and the later
    // counts of ENTRADA expect none.
    if (method == QLatin1String("getNotas"))
        QVERIFY2(client.call(RemoteObjectName, method, args).ok, "the sound call after the refusal failed");
}

// Cut at the NUL, the first name would be the valid "ana"; with the NUL dropped, so would the
// second. Either shortcut would let the login through, as the password is right.
void TestWireText::loginWithControlCharacters_data()
{
    QTest::addColumn<QString>("operatorName");
    QTest::newRow("NUL after the name") << withChar("ana", u'\0');
    QTest::newRow("NUL inside the name") << withChar("a", u'\0', "na");
    QTest::newRow("escape") << withChar("ana", u'\x1b');
}

// Expects the code and text of a failed login, not the BadArguments that a call's argument gets.
void TestWireText::loginWithControlCharacters()
{
    QFETCH(QString, operatorName);
    protocol::Client client;
    QString code, message;
    QVERIFY(!client.connectToServer(options(operatorName, secret), &code, &message));
    QCOMPARE(code, codes::Auth);
    QCOMPARE(message, QStringLiteral("Operador ou senha inválidos."));
}

// The first two rows need no items, as the invoice's key is already at fault. The third sends a
// sound invoice, so that the item's sequence is the one bad cell.
void TestWireText::packetKeysWithControlCharacters_data()
{
    QTest::addColumn<QStringList>("invoices");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("invoice entry") << QStringList{withChar("0001/1", u'\0')} << QStringList{};
    QTest::newRow("invoice branch") << QStringList{withChar("0", u'\0', "01/1")} << QStringList{};
    QTest::newRow("item sequence") << QStringList{QStringLiteral("0001/1")} << QStringList{withChar("0001/1/000", u'\0')};
}

// A packet's cells are texts from the wire too; the whole request is
// refused, as for any other cell that does not fit its field.
void TestWireText::packetKeysWithControlCharacters()
{
    QFETCH(QStringList, invoices);
    QFETCH(QStringList, items);
    protocol::Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(options(QStringLiteral("ana"), secret), &code, &message), qPrintable(message));
    const protocol::CallResult r =
        client.call(RemoteObjectName, QStringLiteral("GeraEntrada"),
                    {invoicesPacket(invoices), itemsPacket(items), QStringLiteral("0002"), QStringLiteral("ana")});
    // Unlike a bad plain argument, a bad cell does not fail the call: the call succeeds, and the
    // refusal is the first element of its answer.
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    // value(0) gives an empty variant for an empty list, so an answer of another shape fails the
    // check below instead of stopping the program.
    const QString outcome = r.answer.toList().value(0).toString();
    QVERIFY2(outcome.startsWith(QStringLiteral("Requisição recusada:")), qPrintable(outcome));
    // The reason is checked too, since a request refused for something else, such as an unknown
    // invoice, would pass the check above.
    QVERIFY2(outcome.contains(QStringLiteral("caractere de controle")), qPrintable(outcome));
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("ENTRADA")), 0);
}

QTEST_GUILESS_MAIN(TestWireText)
#include "tst_wiretext.moc"
