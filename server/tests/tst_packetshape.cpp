// GeraEntrada's packets are checked against their layouts on their bytes,
// with a cap on rows, before any row is built.

#include "clerklogin.h"
#include "fixture.h"
#include "outbound.h"
#include "testdb.h"

#include "server/receiptsession.h"
#include "server/operatorstore.h"

#include "protocol/backgroundserver.h"
#include "protocol/client.h"
#include "records/packet.h"

#include <QCborStreamWriter>
#include <QTest>

using namespace server;

namespace {

const QString secret = QStringLiteral("packet-shape-secret");

// A packet of no fields and `rows` empty rows: tiny on the wire, millions
// of rows once built.
QByteArray emptyRows(quint64 rows)
{
    QByteArray out;
    QCborStreamWriter w(&out);
    // The length is declared up front and must equal the four pairs written below: format,
    // version, fields and rows.
    w.startMap(4);
    w.append(QLatin1String("format"));
    w.append(QLatin1String("qtr-records"));
    w.append(QLatin1String("version"));
    w.append(1);
    w.append(QLatin1String("fields"));
    w.startArray(0);
    w.endArray();
    w.append(QLatin1String("rows"));
    // The row count is also declared first. An empty array takes one byte in CBOR, so a million
    // rows make a packet of about 1 MB.
    w.startArray(rows);
    for (quint64 i = 0; i < rows; ++i) {
        w.startArray(0);
        w.endArray();
    }
    w.endArray();
    w.endMap();
    return out;
}

} // namespace

class TestPacketShape : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void outOfShapeRefusedWhole_data();
    void outOfShapeRefusedWhole();

private:
    // Members are destroyed in reverse order, so the server goes before the connection and the
    // connection before the database they use.
    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
    protocol::BackgroundServer m_server;
};

void TestPacketShape::initTestCase()
{
    QString error;
    m_c = m_db.open(&error);
    QVERIFY2(m_c, qPrintable(error));
    Fixture f(*m_c);
    for (const char *b : {"0001", "0002"})
        QVERIFY(f.branch(QString::fromLatin1(b)));
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), secret, {QStringLiteral("0002")}, 10000, &error), qPrintable(error));
    Settings settings = m_db.settings();
    // A cap of 3 lets the rows below test both sides of it with packets of three and four rows. It
    // has to be set before the settings go to the session factory.
    settings.maxPacketRows = 3;
    QVERIFY2(m_server.start(settings.listen, receiptSessionFactory(settings), &error), qPrintable(error));
}

void TestPacketShape::cleanupTestCase()
{
    m_server.stop();
}

void TestPacketShape::outOfShapeRefusedWhole_data()
{
    QTest::addColumn<QByteArray>("invoices");
    QTest::addColumn<QByteArray>("items");
    QTest::addColumn<QString>("cause");      // empty: not refused for its shape

    const QStringList three{QStringLiteral("0001/1"), QStringLiteral("0001/2"), QStringLiteral("0001/3")};
    // Three rows are within the cap, so the request must get past the shape check. It is still
    // refused, for another reason, as the test expects of every row.
    QTest::newRow("rows at the cap") << invoicesPacket(three) << itemsPacket({}) << QString();
    QTest::newRow("invoices over the cap") << invoicesPacket(three + QStringList{QStringLiteral("0001/4")})
                                           << itemsPacket({}) << "4 rows, more than the 3";
    QTest::newRow("items over the cap")
        << invoicesPacket({QStringLiteral("0001/1")})
        << itemsPacket({QStringLiteral("0001/1/1"), QStringLiteral("0001/1/2"), QStringLiteral("0001/1/3"),
                        QStringLiteral("0001/1/4")})
        << "pacote de itens";
    QTest::newRow("invoices in the items' layout") << itemsPacket({QStringLiteral("0001/1/1")}) << itemsPacket({})
                                                   << "is missing";
    // A valid packet is decoded, its field names are put in lower case and it is encoded again:
    // names must match the layout whatever their case.
    records::Packet lower;
    records::decodePacket(invoicesPacket(three), &lower, nullptr);
    for (records::FieldDef &field : lower.fields)
        field.name = field.name.toLower();
    QTest::newRow("names in other letters") << records::encodePacket(lower) << itemsPacket({}) << QString();
    // This packet breaks two rules, a missing field and 1000000 rows against a cap of 3. The
    // expected cause is the field, so the fields are checked before the rows are counted.
    QTest::newRow("a million empty rows, no fields") << emptyRows(1000000) << itemsPacket({}) << "CDFILIAL is missing";
}

void TestPacketShape::outOfShapeRefusedWhole()
{
    QFETCH(QByteArray, invoices);
    QFETCH(QByteArray, items);
    QFETCH(QString, cause);
    const protocol::ClientOptions o = clerkLogin(m_server.port(), QStringLiteral("ana"), secret);
    protocol::Client client;
    QString code, message;
    QVERIFY2(client.connectToServer(o, &code, &message), qPrintable(message));
    const protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"),
                                               {invoices, items, QStringLiteral("0002"), QStringLiteral("ana")});
    // A refused request is still a successful call: the refusal is the first element of the
    // answer, not an error code.
    QVERIFY2(r.ok, qPrintable(r.code + u' ' + r.message));
    const QString outcome = r.answer.toList().value(0).toString();
    QVERIFY2(outcome.startsWith(QStringLiteral("Requisição recusada:")), qPrintable(outcome));
    // With no cause given, the refusal must not speak of the layout, which is how a refusal for
    // shape is told from a later one.
    if (cause.isEmpty())
        QVERIFY2(!outcome.contains(QStringLiteral("leiaute")), qPrintable(outcome));
    else
        QVERIFY2(outcome.contains(cause), qPrintable(outcome));
    // The database is shared by all rows of the table, so an entry written by one of them would
    // also fail those that follow.
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("ENTRADA")), 0);
}

QTEST_GUILESS_MAIN(TestPacketShape)
#include "tst_packetshape.moc"
