// GeraEntrada receives the invoices of a request in transactions of up to a
// hundred invoices, each decided on its own. What that must not
// change: an invoice refused inside a batch leaves the others of the batch
// as they were written, a database failure keeps the invoices before it,
// and a server killed between two invoices of a batch leaves every invoice
// either fully received or untouched.

#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/pgcopy.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"
#include "server/receiptsession.h"

#include "protocol/client.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

#include <thread>

using namespace server;

namespace {

const QString a = QStringLiteral("0001");
const QString b = QStringLiteral("0002");
const QDate today(2025, 3, 15);

// Counts the batches worked invoice by invoice after the whole batch
// failed, from the server's info lines: the invoice-by-invoice path gives
// the same answers, so only this shows a fault of the batch's own.
class FallbackCounter
{
public:
    FallbackCounter()
    {
        s_count = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false\nqtr.server.info=true"));
        s_previous = qInstallMessageHandler(handler);
    }
    ~FallbackCounter()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    }
    FallbackCounter(const FallbackCounter &) = delete;
    FallbackCounter &operator=(const FallbackCounter &) = delete;
    int count() const { return s_count; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(QLatin1String("taken invoice by invoice")))
            ++s_count;
        else if (type != QtInfoMsg && s_previous)
            s_previous(type, context, message);
    }
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

class TestReceiptBatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void refusalInsideABatchKeepsTheOthers();
    void failureKeepsTheInvoicesBefore();
    void killedBetweenInvoicesLeavesEachWholeOrUntouched();
    void twoServersConfirmingTheSameInvoices();
    void laterInvoiceSeesWhatEarlierOnesTook();
    void lateFailureKeepsTheInvoicesBefore();
    void textsArriveAsTheyAre_data();
    void textsArriveAsTheyAre();
    void copyRowsRefuseNul();
    void sqliteCheckpointSettingKept_data();
    void sqliteCheckpointSettingKept();
    void sqlitePageCacheSettingKept_data();
    void sqlitePageCacheSettingKept();

private:
    // Statements PostgreSQL does not prepare (transactions, triggers).
    bool direct(const QString &sql)
    {
        QSqlQuery q(m_c->db());
        if (q.exec(sql))
            return true;
        qWarning() << sql << q.lastError().text();
        return false;
    }
    bool invoices(int count, int items, const QString &prefix);
    bool startServer(QProcess &serve, quint16 *port);
    ReceiptAnswer run(const QStringList &keys);
    // Received with its entry, items and moves, its transit emptied; or
    // untouched: nothing written and its transit as it was. Anything else
    // is a half-written invoice.
    QString stateOf(const QString &entry, int items, double transit);

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

void TestReceiptBatch::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
}

void TestReceiptBatch::init()
{
    QString error;
    QVERIFY2(clearAllData(*m_c, &error), qPrintable(error));
    Fixture f(*m_c);
    QVERIFY(direct(QStringLiteral("DROP TRIGGER IF EXISTS QTR_TEST_FALHA")
                   + (TestDatabase::postgres() ? QStringLiteral(" ON ENTRADA") : QString())));
    QVERIFY(direct(QStringLiteral("DROP TRIGGER IF EXISTS QTR_TEST_FALHA_MOV")
                   + (TestDatabase::postgres() ? QStringLiteral(" ON MOVESTOQUE") : QString())));
    QVERIFY(f.transferRoute(a, b, QStringLiteral("P1")));
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(QStringLiteral("ana"), QStringLiteral("pw-ana"), {b}, 10000, &error), qPrintable(error));
}

// `count` invoices PREFIX1.. with `items` items of 2 each, every invoice on
// a transit position of its own holding exactly what it carries.
bool TestReceiptBatch::invoices(int count, int items, const QString &prefix)
{
    Fixture f(*m_c);
    if (!direct(QStringLiteral("BEGIN")))
        return false;
    for (int i = 1; i <= count; ++i) {
        const QString entry = prefix + QString::number(i);
        if (!f.invoice(a, entry, b, QDate(2025, 2, 10), QDate(2025, 2, 10)))
            return false;
        for (int s = 1; s <= items; ++s) {
            if (!f.item(a, entry, QStringLiteral("%1").arg(s, 4, 10, QLatin1Char('0')), QStringLiteral("P1"), 2,
                        QStringLiteral("L-") + entry, s == 1 ? 2.0 * items : 0))
                return false;
        }
    }
    return direct(QStringLiteral("COMMIT"));
}

// qtr-server serving this database on a free port (read from its log).
bool TestReceiptBatch::startServer(QProcess &serve, quint16 *port)
{
    serve.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qtr-server")),
                QStringList{QStringLiteral("serve"), QStringLiteral("--server-port"), QStringLiteral("0")} + m_db.commandLine());
    if (!serve.waitForStarted())
        return false;
    const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QString log;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && serve.state() == QProcess::Running) {
        serve.waitForReadyRead(200);
        log += QString::fromUtf8(serve.readAllStandardError());
        const auto match = listening.match(log);
        if (match.hasMatch()) {
            *port = quint16(match.captured(1).toUInt());
            return true;
        }
    }
    qWarning().noquote() << log;
    return false;
}

ReceiptAnswer TestReceiptBatch::run(const QStringList &keys)
{
    OperatorStore operators(*m_c);
    ReceiptGenerator generator(*m_c, operators, today);
    const protocol::CallContext context(QStringLiteral("ana"), QDeadlineTimer(60000), nullptr);
    return generator.run(invoicesPacket(keys), itemsPacket({}), b, QStringLiteral("ana"), context);
}

QString TestReceiptBatch::stateOf(const QString &entry, int items, double transit)
{
    Fixture f(*m_c);
    const QVariantList key{a, entry};
    const qint64 entries = f.count(QStringLiteral("ENTRADA"), QStringLiteral("CDFILIAL = ? AND NRLANCTONF = ?"), key);
    const qint64 entryItems = f.count(QStringLiteral("ITEMENTRADA"),
                                      QStringLiteral("NRENTRADA IN (SELECT NRENTRADA FROM ENTRADA WHERE CDFILIAL = ? AND NRLANCTONF = ?)"), key);
    const qint64 moves = f.count(QStringLiteral("MOVESTOQUE"),
                                 QStringLiteral("NRENTRADA IN (SELECT NRENTRADA FROM ENTRADA WHERE CDFILIAL = ? AND NRLANCTONF = ?)"), key);
    const qint64 marked = f.count(QStringLiteral("NOTATRANSF"),
                                  QStringLiteral("CDFILIAL = ? AND NRLANCTONF = ? AND IDRECEBIDA = 'S'"), key);
    const double left = f.stockOf(a, TransitWarehouse, b, QStringLiteral("P1"), QStringLiteral("L-") + entry);
    // No position (stockOf gives a negative stand-in) counts as nothing.
    const double arrived = std::max(0.0, f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"),
                                                   QStringLiteral("L-") + entry));
    if (entries == 1 && entryItems == items && moves == 2 * items && marked == 1 && left == 0 && arrived == transit)
        return QStringLiteral("received");
    if (entries == 0 && entryItems == 0 && moves == 0 && marked == 0 && left == transit && arrived == 0)
        return QStringLiteral("untouched");
    return QStringLiteral("half: entries %1, items %2, moves %3, marked %4, transit %5, arrived %6")
        .arg(entries).arg(entryItems).arg(moves).arg(marked).arg(left).arg(arrived);
}

void TestReceiptBatch::refusalInsideABatchKeepsTheOthers()
{
    QVERIFY(invoices(6, 3, QStringLiteral("B")));
    Fixture f(*m_c);
    // B3 carries more than its transit position holds; B5's series is not
    // registered; B6 was received before. Their neighbours in the same
    // transaction must stay received.
    QVERIFY(f.exec(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = 5999 WHERE NRLOTEESTQ = 'L-B3' AND CDALMOXARIFE = 'TRANSF'")));
    QVERIFY(f.exec(QStringLiteral("UPDATE NOTATRANSF SET CDSERIE = '7' WHERE NRLANCTONF = 'B5'")));
    const ReceiptAnswer first = run({QStringLiteral("0001/B6")});
    QCOMPARE(first.text, QStringLiteral("OK"));
    const ReceiptAnswer r = run({QStringLiteral("0001/B1"), QStringLiteral("0001/B2"), QStringLiteral("0001/B3"),
                                 QStringLiteral("0001/B4"), QStringLiteral("0001/B5"), QStringLiteral("0001/B6")});
    QCOMPARE(r.text, QStringLiteral("ERRO"));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}),
             (QStringList{QStringLiteral("B1"), QStringLiteral("B2"), QStringLiteral("B4"), QStringLiteral("B6")}));
    QCOMPARE(DecodedPacket(r.refused).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("DSERRO")}),
             (QStringList{QStringLiteral("B3/IrreEsto"), QStringLiteral("B5/7")}));
    for (const char *entry : {"B1", "B2", "B4", "B6"})
        QCOMPARE(stateOf(QString::fromLatin1(entry), 3, 6), QStringLiteral("received"));
    QCOMPARE(stateOf(QStringLiteral("B3"), 3, 5.999), QStringLiteral("untouched"));
    QCOMPARE(stateOf(QStringLiteral("B5"), 3, 6), QStringLiteral("untouched"));
}

void TestReceiptBatch::failureKeepsTheInvoicesBefore()
{
    QVERIFY(invoices(5, 2, QStringLiteral("F")));
    Fixture f(*m_c);
    // The database refuses F3's entry: a failure that is no conflict, so it
    // is not retried.
    if (TestDatabase::postgres()) {
        QVERIFY(direct(QStringLiteral("CREATE OR REPLACE FUNCTION QTR_TEST_FALHA() RETURNS trigger AS $$ BEGIN"
                                      " IF NEW.NRLANCTONF = 'F3' THEN RAISE EXCEPTION 'falha de teste'; END IF;"
                                      " RETURN NEW; END $$ LANGUAGE plpgsql")));
        QVERIFY(direct(QStringLiteral("CREATE TRIGGER QTR_TEST_FALHA BEFORE INSERT ON ENTRADA FOR EACH ROW"
                                      " EXECUTE FUNCTION QTR_TEST_FALHA()")));
    } else {
        QVERIFY(direct(QStringLiteral("CREATE TRIGGER QTR_TEST_FALHA BEFORE INSERT ON ENTRADA WHEN NEW.NRLANCTONF = 'F3'"
                                      " BEGIN SELECT RAISE(ABORT, 'falha de teste'); END")));
    }
    QStringList keys;
    for (int i = 1; i <= 5; ++i)
        keys << QStringLiteral("0001/F%1").arg(i);
    const ReceiptAnswer r = run(keys);
    QVERIFY2(r.text.startsWith(QStringLiteral("Falha no banco de dados do servidor ao gerar a nota 0001/F3: 2 de 5 notas tratadas")),
             qPrintable(r.text));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), (QStringList{QStringLiteral("F1"), QStringLiteral("F2")}));
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(stateOf(QStringLiteral("F%1").arg(i), 2, 4), i <= 2 ? QStringLiteral("received") : QStringLiteral("untouched"));
}

void TestReceiptBatch::killedBetweenInvoicesLeavesEachWholeOrUntouched()
{
    const int count = 400, items = 20;
    QVERIFY(invoices(count, items, QStringLiteral("K")));
    QProcess serve;
    quint16 port = 0;
    QVERIFY(startServer(serve, &port));

    QStringList keys;
    for (int i = 1; i <= count; ++i)
        keys << QStringLiteral("0001/K%1").arg(i);
    const QVariantList args{invoicesPacket(keys), itemsPacket({}), b, QStringLiteral("ana")};
    std::thread caller([port, args] {
        protocol::Client client;
        protocol::ClientOptions options;
        options.port = port;
        options.operatorName = QStringLiteral("ana");
        options.secret = QStringLiteral("pw-ana");
        options.callTimeoutMs = 60000;
        QString code, error;
        if (client.connectToServer(options, &code, &error))
            client.call(RemoteObjectName, QStringLiteral("GeraEntrada"), args);
    });
    // Killed as soon as the first invoices are committed, with most of the
    // request still to do.
    Fixture f(*m_c);
    QDeadlineTimer waiting(60000);
    while (f.count(QStringLiteral("ENTRADA")) == 0 && !waiting.hasExpired())
        QThread::msleep(2);
    serve.kill();
    serve.waitForFinished(10000);
    caller.join();

    int received = 0;
    for (int i = 1; i <= count; ++i) {
        const QString state = stateOf(QStringLiteral("K%1").arg(i), items, 2.0 * items);
        QVERIFY2(state == QLatin1String("received") || state == QLatin1String("untouched"),
                 qPrintable(QStringLiteral("K%1: %2").arg(i).arg(state)));
        received += state == QLatin1String("received");
    }
    qInfo() << received << "of" << count << "invoices received before the kill";
    QVERIFY(received > 0);
    QVERIFY2(received < count, "the server finished before it was killed: the test showed nothing");
}

// Two server processes on one database, two clerks confirming the same
// invoices through them at once, in opposite orders (so their transactions
// lock the same rows in other orders): each invoice gets exactly one entry,
// and both clerks are told every invoice is received.
void TestReceiptBatch::twoServersConfirmingTheSameInvoices()
{
    const int count = 250, items = 4;
    QVERIFY(invoices(count, items, QStringLiteral("D")));
    QProcess first, second;
    quint16 ports[2] = {0, 0};
    QVERIFY(startServer(first, &ports[0]));
    QVERIFY(startServer(second, &ports[1]));
    QStringList keys;
    for (int i = 1; i <= count; ++i)
        keys << QStringLiteral("0001/D%1").arg(i);
    QStringList reversed(keys.crbegin(), keys.crend());
    QString answers[2];
    qsizetype generated[2] = {0, 0};
    auto confirm = [&](int which, const QStringList &order) {
        protocol::Client client;
        protocol::ClientOptions options;
        options.port = ports[which];
        options.operatorName = QStringLiteral("ana");
        options.secret = QStringLiteral("pw-ana");
        options.callTimeoutMs = 120000;
        QString code, error;
        if (!client.connectToServer(options, &code, &error)) {
            answers[which] = error;
            return;
        }
        const protocol::CallResult r = client.call(RemoteObjectName, QStringLiteral("GeraEntrada"),
                                                   {invoicesPacket(order), itemsPacket({}), b, QStringLiteral("ana")});
        answers[which] = r.ok ? r.answer.toList().value(0).toString() : r.message;
        generated[which] = DecodedPacket(r.answer.toList().value(1).toByteArray()).rows();
    };
    std::thread one(confirm, 0, keys);
    std::thread other(confirm, 1, reversed);
    one.join();
    other.join();
    first.kill();
    second.kill();
    first.waitForFinished(10000);
    second.waitForFinished(10000);
    QCOMPARE(answers[0], QStringLiteral("OK"));
    QCOMPARE(answers[1], QStringLiteral("OK"));
    QCOMPARE(generated[0], count);
    QCOMPARE(generated[1], count);
    for (int i = 1; i <= count; ++i)
        QCOMPARE(stateOf(QStringLiteral("D%1").arg(i), items, 2.0 * items), QStringLiteral("received"));
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("ENTRADA")), count);
}

// Three invoices of one batch on one transit position holding 4: the first
// takes 3, so the second (3 more) is refused for stock, and the third (1)
// still finds what the first left, not what the second would have.
void TestReceiptBatch::laterInvoiceSeesWhatEarlierOnesTook()
{
    Fixture f(*m_c);
    const QString lot = QStringLiteral("L-S");
    for (const auto &[entry, quantity, held] : {std::tuple{"S1", 3.0, 4.0}, std::tuple{"S2", 3.0, 0.0}, std::tuple{"S3", 1.0, 0.0}}) {
        QVERIFY(f.invoice(a, QString::fromLatin1(entry), b, QDate(2025, 2, 10), QDate(2025, 2, 10)));
        QVERIFY(f.item(a, QString::fromLatin1(entry), QStringLiteral("0001"), QStringLiteral("P1"), quantity, lot, held));
    }
    FallbackCounter fallbacks;
    const ReceiptAnswer r = run({QStringLiteral("0001/S1"), QStringLiteral("0001/S2"), QStringLiteral("0001/S3")});
    QCOMPARE(fallbacks.count(), 0);
    QCOMPARE(r.text, QStringLiteral("ERRO"));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), (QStringList{QStringLiteral("S1"), QStringLiteral("S3")}));
    QCOMPARE(DecodedPacket(r.refused).keys({QStringLiteral("NRLANCTONF"), QStringLiteral("DSERRO")}),
             QStringList{QStringLiteral("S2/IrreEsto")});
    QCOMPARE(f.stockOf(a, TransitWarehouse, b, QStringLiteral("P1"), lot), 0.0);
    QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), lot), 4.0);
    QCOMPARE(f.count(QStringLiteral("ENTRADA"), QStringLiteral("NRLANCTONF = 'S2'")), 0);
    QCOMPARE(f.count(QStringLiteral("MOVESTOQUE")), 4);
}

// The database refuses F3's stock moves, the last rows its receipt writes:
// the invoices before it stay received, F3 and those after it untouched.
void TestReceiptBatch::lateFailureKeepsTheInvoicesBefore()
{
    QVERIFY(invoices(5, 2, QStringLiteral("F")));
    if (TestDatabase::postgres()) {
        QVERIFY(direct(QStringLiteral("CREATE OR REPLACE FUNCTION QTR_TEST_FALHA_MOV() RETURNS trigger AS $$ BEGIN"
                                      " IF NEW.NRLOTEESTQ = 'L-F3' THEN RAISE EXCEPTION 'falha de teste'; END IF;"
                                      " RETURN NEW; END $$ LANGUAGE plpgsql")));
        QVERIFY(direct(QStringLiteral("CREATE TRIGGER QTR_TEST_FALHA_MOV BEFORE INSERT ON MOVESTOQUE FOR EACH ROW"
                                      " EXECUTE FUNCTION QTR_TEST_FALHA_MOV()")));
    } else {
        QVERIFY(direct(QStringLiteral("CREATE TRIGGER QTR_TEST_FALHA_MOV BEFORE INSERT ON MOVESTOQUE WHEN NEW.NRLOTEESTQ = 'L-F3'"
                                      " BEGIN SELECT RAISE(ABORT, 'falha de teste'); END")));
    }
    QStringList keys;
    for (int i = 1; i <= 5; ++i)
        keys << QStringLiteral("0001/F%1").arg(i);
    FallbackCounter fallbacks;
    const ReceiptAnswer r = run(keys);
    // The batch fails as a whole, then the invoices go one by one.
    QCOMPARE(fallbacks.count(), 1);
    QVERIFY2(r.text.startsWith(QStringLiteral("Falha no banco de dados do servidor ao gerar a nota 0001/F3: 2 de 5 notas tratadas")),
             qPrintable(r.text));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), (QStringList{QStringLiteral("F1"), QStringLiteral("F2")}));
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(stateOf(QStringLiteral("F%1").arg(i), 2, 4), i <= 2 ? QStringLiteral("received") : QStringLiteral("untouched"));
}

// Keys and lots go into the database's temporary tables (by COPY on
// PostgreSQL, whose text format gives tabs, newlines and backslashes a
// meaning of their own): each must arrive as it was, or the receipt would
// move the wrong position or find no invoice.
void TestReceiptBatch::textsArriveAsTheyAre_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("lot");
    QTest::addColumn<QString>("otherLot");   // the neighbour's
    QTest::newRow("plain") << "T1" << "L-T1" << "L-T1x";
    QTest::newRow("backslash and quotes in the key") << "T\\'\"2" << "L\\2" << "L\\2x";
    QTest::newRow("COPY's null marker") << "\\N" << "\\N" << "\\Nx";
    QTest::newRow("tab in the lot") << "T3" << "L\t3" << "L\t3x";
    QTest::newRow("newline and return in the lot") << "T4" << "L\n\r4" << "L\n\r4x";
    QTest::newRow("backslash before t in the lot") << "T5" << "L\\t5" << "L\\t5x";
    QTest::newRow("letters beyond ASCII") << "Tç6" << "Lã€6" << "Lã€6x";
    // Ordered one way by their UTF-16 units and the other by their code
    // points, as the database orders them.
    QTest::newRow("beyond the first 65,536 characters") << "T7" << "L\U0001F600" << "L\uFF21";
}

void TestReceiptBatch::textsArriveAsTheyAre()
{
    QFETCH(QString, entry);
    QFETCH(QString, lot);
    QFETCH(QString, otherLot);
    Fixture f(*m_c);
    QVERIFY(f.invoice(a, entry, b, QDate(2025, 2, 10), QDate(2025, 2, 10)));
    QVERIFY(f.item(a, entry, QStringLiteral("0001"), QStringLiteral("P1"), 2, lot));
    // A neighbour whose lot differs from the odd one only by its escapes.
    QVERIFY(f.invoice(a, QStringLiteral("NB"), b, QDate(2025, 2, 10), QDate(2025, 2, 10)));
    QVERIFY(f.item(a, QStringLiteral("NB"), QStringLiteral("0001"), QStringLiteral("P1"), 5, otherLot));
    FallbackCounter fallbacks;
    const ReceiptAnswer r = run({a + u'/' + entry, QStringLiteral("0001/NB")});
    QCOMPARE(fallbacks.count(), 0);
    QCOMPARE(r.text, QStringLiteral("OK"));
    QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("NRLANCTONF")}), (QStringList{entry, QStringLiteral("NB")}));
    QCOMPARE(f.stockOf(a, TransitWarehouse, b, QStringLiteral("P1"), lot), 0.0);
    QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), lot), 2.0);
    QCOMPARE(f.stockOf(b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), otherLot), 5.0);
    QCOMPARE(f.count(QStringLiteral("MOVESTOQUE"), QStringLiteral("NRLOTEESTQ = ?"), {lot}), 2);
    QCOMPARE(f.count(QStringLiteral("ESTOQUE")), 4);
}

// No PostgreSQL text holds a NUL: a row with one is refused before it is sent.
void TestReceiptBatch::copyRowsRefuseNul()
{
    CopyRows rows;
    QVERIFY(rows.addText(QStringLiteral("a\tb\\")));
    QVERIFY(!rows.addText(QStringLiteral("x") + QChar(0) + QStringLiteral("y")));
    rows.endRow();
    QCOMPARE(rows.data(), QByteArray("a\\tb\\\\\n"));
}

void TestReceiptBatch::sqliteCheckpointSettingKept_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("answer");
    QTest::newRow("received") << QStringList{QStringLiteral("0001/K1"), QStringLiteral("0001/K2")} << "OK";
    QTest::newRow("refused after the keys were loaded") << QStringList{QStringLiteral("0001/K1"), QStringLiteral("0001/K9")}
                                                        << "Requisição recusada";
}

// A request holds SQLite's automatic checkpoint back while it works its
// batches; the connection must have its own setting again afterwards,
// whatever the request's end, or its log would grow unchecked.
void TestReceiptBatch::sqliteCheckpointSettingKept()
{
    if (TestDatabase::postgres())
        QSKIP("SQLite's log");
    QFETCH(QStringList, keys);
    QFETCH(QString, answer);
    QVERIFY(invoices(2, 2, QStringLiteral("K")));
    QVERIFY(direct(QStringLiteral("PRAGMA wal_autocheckpoint = 777")));
    const ReceiptAnswer r = run(keys);
    QVERIFY2(r.text.startsWith(answer), qPrintable(r.text));
    QSqlQuery q(m_c->db());
    QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) && q.next());
    QCOMPARE(q.value(0).toInt(), 777);
    q.finish();
    QVERIFY(direct(QStringLiteral("PRAGMA wal_autocheckpoint = 1000")));
}

void TestReceiptBatch::sqlitePageCacheSettingKept_data()
{
    QTest::addColumn<int>("setting");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("answer");
    const QStringList received{QStringLiteral("0001/K1"), QStringLiteral("0001/K2")};
    const QStringList refused{QStringLiteral("0001/K1"), QStringLiteral("0001/K9")};
    QTest::newRow("KiB, received") << -2000 << received << "OK";
    QTest::newRow("KiB, refused after the keys were loaded") << -2000 << refused << "Requisição recusada";
    QTest::newRow("pages, received") << 300 << received << "OK";
    QTest::newRow("larger than the request's, received") << -262144 << received << "OK";
}

// A request works its batches with a larger page cache; the connection
// must have its own setting again afterwards, whatever the request's end
// and however the setting is given, or each connection would keep the
// request's memory.
void TestReceiptBatch::sqlitePageCacheSettingKept()
{
    if (TestDatabase::postgres())
        QSKIP("SQLite's page cache");
    QFETCH(int, setting);
    QFETCH(QStringList, keys);
    QFETCH(QString, answer);
    QVERIFY(invoices(2, 2, QStringLiteral("K")));
    QVERIFY(direct(QStringLiteral("PRAGMA cache_size = %1").arg(setting)));
    const ReceiptAnswer r = run(keys);
    QVERIFY2(r.text.startsWith(answer), qPrintable(r.text));
    QSqlQuery q(m_c->db());
    QVERIFY(q.exec(QStringLiteral("PRAGMA cache_size")) && q.next());
    QCOMPARE(q.value(0).toInt(), setting);
    q.finish();
    QVERIFY(direct(QStringLiteral("PRAGMA cache_size = -2000")));
}

QTEST_GUILESS_MAIN(TestReceiptBatch)
#include "tst_receiptbatch.moc"
