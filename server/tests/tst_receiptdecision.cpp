// The receipt's rules on data in memory, no database: which rule decides,
// in which order, and the stock a batch moves.

#include "server/receiptdecision.h"

#include <QTest>

#include <map>

using namespace server;

namespace {

const QString from = QStringLiteral("0001");
const QString to = QStringLiteral("0002");

ReceiptItem item(const QString &sequence, const QString &lot, qint64 quantity)
{
    ReceiptItem i;
    i.sequence = sequence;
    i.product = QStringLiteral("P1");
    i.quantity = quantity;
    i.warehouse = QStringLiteral("AL01");
    i.location = QStringLiteral("L01");
    i.lot = lot;
    i.subLot = QStringLiteral("0001");
    return i;
}

ReceiptInvoice invoice(const QString &entry, const QList<ReceiptItem> &items)
{
    ReceiptInvoice i;
    i.branch = from;
    i.entry = entry;
    i.series = QStringLiteral("1");
    i.receiving = to;
    i.seriesKnown = true;
    i.items = items;
    return i;
}

StockKey transit(const QString &lot)
{
    return {from, TransitWarehouse, to, QStringLiteral("P1"), lot, QStringLiteral("0001")};
}

StockKey arrival(const QString &lot)
{
    return {to, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), lot, QStringLiteral("0001")};
}

// "G", "R" (received), "S:<series>", "P:<sequence>=<profile>,...", "E" (stock).
QString describe(const InvoiceDecision &d)
{
    switch (d.verdict) {
    case Verdict::Generated:
        return QStringLiteral("G");
    case Verdict::AlreadyReceived:
        return QStringLiteral("R");
    case Verdict::SeriesNotRegistered:
        return QStringLiteral("S:") + d.series;
    case Verdict::IrregularStock:
        return QStringLiteral("E");
    case Verdict::WithoutProfile: {
        QStringList items;
        for (const auto &[sequence, profile] : d.items)
            items << sequence + u'=' + profile;
        return QStringLiteral("P:") + items.join(u',');
    }
    }
    return {};
}

// Decides the batch against `stock` (what the positions hold; missing: none).
BatchDecision decide(const QList<ReceiptInvoice> &batch, const std::map<StockKey, qint64> &stock,
                     StockChanges *proposedOut = nullptr)
{
    const BatchProposal proposal = proposeBatch(batch);
    std::vector<qint64> held;
    for (const auto &[position, change] : proposal.changes) {
        const auto found = stock.find(position);
        held.push_back(found == stock.end() ? 0 : found->second);
    }
    if (proposedOut)
        *proposedOut = proposal.changes;
    return decideBatch(batch, proposal, held);
}

QStringList verdicts(const BatchDecision &decision)
{
    QStringList out;
    for (const InvoiceDecision &d : decision.invoices)
        out << describe(d);
    return out;
}

} // namespace


class TestReceiptDecision : public QObject
{
    Q_OBJECT

private slots:
    void legs();
    void firstRuleDecides_data();
    void firstRuleDecides();
    void laterInvoiceSeesWhatEarlierOnesLeft();
    void netZeroPositionIsNotChecked();
    void movedStockIsTheGeneratedInvoicesOnly();
};

void TestReceiptDecision::legs()
{
    const ReceiptInvoice i = invoice(QStringLiteral("N1"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 2500)});
    const auto legs = legsOf(i, i.items.first());
    QCOMPARE(legs[0].quantity, -2500);
    QVERIFY(!(legs[0].position < transit(QStringLiteral("L1"))) && !(transit(QStringLiteral("L1")) < legs[0].position));
    QCOMPARE(legs[1].quantity, 2500);
    QVERIFY(!(legs[1].position < arrival(QStringLiteral("L1"))) && !(arrival(QStringLiteral("L1")) < legs[1].position));
}

void TestReceiptDecision::firstRuleDecides_data()
{
    QTest::addColumn<bool>("received");
    QTest::addColumn<bool>("seriesKnown");
    QTest::addColumn<bool>("gaps");
    QTest::addColumn<qint64>("transitHeld");
    QTest::addColumn<QString>("verdict");
    // The invoice carries 3 of lot L1 (items 0001 and 0002).
    QTest::newRow("passes every rule") << false << true << false << qint64(3000) << "G";
    QTest::newRow("received before the series") << true << false << true << qint64(0) << "R";
    QTest::newRow("series before the profile") << false << false << true << qint64(0) << "S:7";
    QTest::newRow("profile before the stock") << false << true << true << qint64(0) << "P:0001=PA,0002=PC";
    QTest::newRow("stock short by one thousandth") << false << true << false << qint64(2999) << "E";
    QTest::newRow("no transit position") << false << true << false << qint64(-1) << "E";
}

void TestReceiptDecision::firstRuleDecides()
{
    QFETCH(bool, received);
    QFETCH(bool, seriesKnown);
    QFETCH(bool, gaps);
    QFETCH(qint64, transitHeld);
    QFETCH(QString, verdict);
    ReceiptInvoice i = invoice(QStringLiteral("N1"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 1000),
                                                      item(QStringLiteral("0002"), QStringLiteral("L1"), 2000)});
    i.received = received;
    i.seriesKnown = seriesKnown;
    i.series = QStringLiteral("7");
    if (gaps) {
        // One row per item, its first profile.
        i.profileGaps = {{QStringLiteral("0001"), QStringLiteral("PA")}, {QStringLiteral("0001"), QStringLiteral("PB")},
                         {QStringLiteral("0002"), QStringLiteral("PC")}};
    }
    std::map<StockKey, qint64> stock;
    if (transitHeld >= 0)
        stock[transit(QStringLiteral("L1"))] = transitHeld;
    const BatchDecision d = decide({i}, stock);
    QCOMPARE(verdicts(d), QStringList{verdict});
    QCOMPARE(d.anyRefusedForStock, verdict == QLatin1String("E"));
}

// Three invoices on one transit position holding 4: the first takes 3, the
// second (3 more) is refused, the third (1) fits in what the first left.
// An invoice on a destination already below zero is refused too.
void TestReceiptDecision::laterInvoiceSeesWhatEarlierOnesLeft()
{
    const QList<ReceiptInvoice> batch{
        invoice(QStringLiteral("S1"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 3000)}),
        invoice(QStringLiteral("S2"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 3000)}),
        invoice(QStringLiteral("S3"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 1000)}),
        invoice(QStringLiteral("S4"), {item(QStringLiteral("0001"), QStringLiteral("L2"), 1000)}),
        invoice(QStringLiteral("S5"), {}),
    };
    const std::map<StockKey, qint64> stock{{transit(QStringLiteral("L1")), 4000},
                                           {transit(QStringLiteral("L2")), 1000},
                                           {arrival(QStringLiteral("L2")), -2000}};
    const BatchDecision d = decide(batch, stock);
    QCOMPARE(verdicts(d), (QStringList{QStringLiteral("G"), QStringLiteral("E"), QStringLiteral("G"), QStringLiteral("E"),
                                      QStringLiteral("G")}));
}

// An item that leaves and reaches the same position moves nothing there,
// so what that position holds does not matter.
void TestReceiptDecision::netZeroPositionIsNotChecked()
{
    ReceiptInvoice i = invoice(QStringLiteral("Z1"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 1000)});
    i.items[0].warehouse = TransitWarehouse;
    i.items[0].location = from;
    i.receiving = from;    // the goods "arrive" where they wait
    StockChanges proposed;
    const BatchDecision d = decide({i}, {}, &proposed);
    QCOMPARE(verdicts(d), QStringList{QStringLiteral("G")});
    QVERIFY(proposed.empty());
}

void TestReceiptDecision::movedStockIsTheGeneratedInvoicesOnly()
{
    const QList<ReceiptInvoice> batch{
        invoice(QStringLiteral("M1"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 2000)}),
        invoice(QStringLiteral("M2"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 5000),
                                       item(QStringLiteral("0002"), QStringLiteral("L3"), 1000)}),
    };
    StockChanges proposed;
    const BatchDecision d = decide(batch, {{transit(QStringLiteral("L1")), 4000}, {transit(QStringLiteral("L3")), 1000}},
                                   &proposed);
    QCOMPARE(verdicts(d), (QStringList{QStringLiteral("G"), QStringLiteral("E")}));
    // Proposed: both invoices' changes; accepted: the first's alone.
    std::map<StockKey, std::pair<qint64, qint64>> byPosition;    // proposed, accepted (when moved)
    size_t index = 0;
    for (const auto &[position, change] : proposed) {
        byPosition[position] = {change, d.moved[index] ? d.accepted[index] : qint64(-999)};
        ++index;
    }
    QCOMPARE(byPosition.size(), size_t(4));
    QCOMPARE(byPosition[transit(QStringLiteral("L1"))], std::make_pair(qint64(-7000), qint64(-2000)));
    QCOMPARE(byPosition[arrival(QStringLiteral("L1"))], std::make_pair(qint64(7000), qint64(2000)));
    QCOMPARE(byPosition[transit(QStringLiteral("L3"))], std::make_pair(qint64(-1000), qint64(-999)));
    QCOMPARE(byPosition[arrival(QStringLiteral("L3"))], std::make_pair(qint64(1000), qint64(-999)));
}

QTEST_GUILESS_MAIN(TestReceiptDecision)
#include "tst_receiptdecision.moc"
