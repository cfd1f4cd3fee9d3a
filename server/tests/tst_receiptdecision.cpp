// The receipt's rules on data in memory, no database: which rule decides,
// in which order, and the stock a batch moves.

#include "server/receiptdecision.h"

#include <QTest>

#include <map>

using namespace server;

namespace {

// Goods go from branch 0001 to branch 0002 in nearly every test. Stock in transit is still the
// sender's, so `from` is the branch of the transit position and `to` its location.
const QString from = QStringLiteral("0001");
const QString to = QStringLiteral("0002");

// Quantities are whole thousandths, so 2500 means 2.5. Product, place and sub-lot are fixed, so
// two items of one lot sent between the same branches fall on the same two positions, which the
// summing tests rely on.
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

// Builds an invoice that meets the series rule. A test then spoils only the fields it is about, so
// a refusal can be traced to them.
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

// The fields are filled by position: branch, warehouse, location, product, lot, sub-lot. All are
// texts, so a swapped pair would still compile and simply name another position.
StockKey transit(const QString &lot)
{
    return {from, TransitWarehouse, to, QStringLiteral("P1"), lot, QStringLiteral("0001")};
}

// The warehouse and location here must stay the same as those in item(), or lookups by this key
// miss the position the invoice moves.
StockKey arrival(const QString &lot)
{
    return {to, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), lot, QStringLiteral("0001")};
}

// "G", "R" (received), "S:<series>", "P:<sequence>=<profile>,...", "E" (stock).
QString describe(const InvoiceDecision &d)
{
    // There is no default case, so a compiler that checks switches can point out a verdict added
    // later. Until then such a verdict gives an empty text, which matches no expected one.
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
        // The pairs are written in the order the decision holds them, so a comparison fixes their
        // order as well as their content.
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
    // The proposal comes first because it tells which positions matter. decideBatch gets the held
    // quantities without their positions, so `held` must have one entry per change, in the order
    // of the changes.
    const BatchProposal proposal = proposeBatch(batch);
    std::vector<qint64> held;
    for (const auto &[position, change] : proposal.changes) {
        const auto found = stock.find(position);
        // A position missing from `stock` counts as zero. It still needs its entry, or the
        // quantities after it would shift to the wrong positions.
        held.push_back(found == stock.end() ? 0 : found->second);
    }
    // `accepted` and `moved` in the decision carry no positions either. A test that reads them
    // needs these changes to know which position an index stands for.
    if (proposedOut)
        *proposedOut = proposal.changes;
    return decideBatch(batch, proposal, held);
}

// One text per invoice, in batch order, so a single comparison covers the whole batch.
QStringList verdicts(const BatchDecision &decision)
{
    QStringList out;
    for (const InvoiceDecision &d : decision.invoices)
        out << describe(d);
    return out;
}

} // namespace


// QTest runs the private slots in the order declared, and a slot ending in _data feeds the one of
// the same name. Each test builds its own batch and stock, so none depends on another having run.
class TestReceiptDecision : public QObject
{
    Q_OBJECT

private slots:
    void legs();
    void countedLegs_data();
    void countedLegs();
    void firstRuleDecides_data();
    void firstRuleDecides();
    void laterInvoiceSeesWhatEarlierOnesLeft();
    void netZeroPositionIsNotChecked();
    void movedStockIsTheGeneratedInvoicesOnly();
};

void TestReceiptDecision::legs()
{
    const ReceiptInvoice i = invoice(QStringLiteral("N1"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 2500)});
    // Without counted differences there are two legs: first the quantity out of transit, as a
    // negative, then the same quantity into the item's place.
    const auto legs = legsOf(i, i.items.first());
    QCOMPARE(legs[0].quantity, -2500);
    // The positions are compared through the ordering that makes them map keys: when neither sorts
    // before the other, they are the same position.
    QVERIFY(!(legs[0].position < transit(QStringLiteral("L1"))) && !(transit(QStringLiteral("L1")) < legs[0].position));
    QCOMPARE(legs[1].quantity, 2500);
    QVERIFY(!(legs[1].position < arrival(QStringLiteral("L1"))) && !(arrival(QStringLiteral("L1")) < legs[1].position));
}

// A counted item's moves as "warehouse@branch/location:quantity", in order.
void TestReceiptDecision::countedLegs_data()
{
    QTest::addColumn<qint64>("shortQuantity");
    QTest::addColumn<qint64>("damaged");
    QTest::addColumn<qint64>("over");
    QTest::addColumn<QStringList>("moves");
    // The qint64 casts are needed because QTest checks each value's type against its column, and a
    // plain 0 would be an int.
    QTest::newRow("as sent") << qint64(0) << qint64(0) << qint64(0)
                             << QStringList{"TRANSF@0001/0002:-10000", "AL01@0002/L01:10000"};
    // The whole 10000 leaves transit even though 7000 arrived. The missing 3000 stays with the
    // sender in DIVERG, with the receiving branch as location, just as in transit.
    QTest::newRow("short") << qint64(3000) << qint64(0) << qint64(0)
                           << QStringList{"TRANSF@0001/0002:-10000", "AL01@0002/L01:7000", "DIVERG@0001/0002:3000"};
    QTest::newRow("damaged") << qint64(0) << qint64(1) << qint64(0)
                             << QStringList{"TRANSF@0001/0002:-10000", "AL01@0002/L01:9999", "AVARIA@0002/L01:1"};
    // The surplus does not touch transit or the normal place, which still gets the 10000 sent. It
    // goes to SOBRA as an extra move.
    QTest::newRow("over") << qint64(0) << qint64(0) << qint64(2500)
                          << QStringList{"TRANSF@0001/0002:-10000", "AL01@0002/L01:10000", "SOBRA@0002/L01:2500"};
    // The sound quantity is what remains after both differences: 10000 - 4000 - 5000 = 1000. The
    // damaged move comes before the short one.
    QTest::newRow("short and damaged") << qint64(4000) << qint64(5000) << qint64(0)
                                       << QStringList{"TRANSF@0001/0002:-10000", "AL01@0002/L01:1000",
                                                      "AVARIA@0002/L01:5000", "DIVERG@0001/0002:4000"};
    // Nothing arrived sound: no move of nothing into the place.
    QTest::newRow("all short") << qint64(10000) << qint64(0) << qint64(0)
                               << QStringList{"TRANSF@0001/0002:-10000", "DIVERG@0001/0002:10000"};
}

void TestReceiptDecision::countedLegs()
{
    QFETCH(qint64, shortQuantity);
    QFETCH(qint64, damaged);
    QFETCH(qint64, over);
    QFETCH(QStringList, moves);
    ReceiptItem counted = item(QStringLiteral("0001"), QStringLiteral("L1"), 10000);
    counted.shortQuantity = shortQuantity;
    counted.damagedQuantity = damaged;
    counted.overQuantity = over;
    const ReceiptInvoice i = invoice(QStringLiteral("N1"), {counted});
    QStringList got;
    qint64 sum = 0;
    for (const StockLeg &leg : legsOf(i, counted)) {
        // Product and lot are checked here because the text built below leaves them out.
        QCOMPARE(leg.position.product, QStringLiteral("P1"));
        QCOMPARE(leg.position.lot, QStringLiteral("L1"));
        // The first arg() fills three places in one pass and leaves %4 for the quantity in the
        // second.
        got << QStringLiteral("%1@%2/%3:%4").arg(leg.position.warehouse, leg.position.branch, leg.position.location)
                   .arg(leg.quantity);
        sum += leg.quantity;
    }
    QCOMPARE(got, moves);
    // What leaves transit is all found somewhere, the over quantity besides.
    QCOMPARE(sum, over);
    // The decision checks transit only, for what was sent.
    const BatchDecision decision = decide({i}, {{transit(QStringLiteral("L1")), 9999}});
    // 9999 held against 10000 sent ends at -1, so each row must be refused, even "all short",
    // where nothing reaches the place.
    QCOMPARE(verdicts(decision), QStringList{"E"});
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
    // In this row and the next two, the invoice breaks the rule named first and all the later ones
    // too, so the verdict shows the order and not merely that a rule works.
    QTest::newRow("received before the series") << true << false << true << qint64(0) << "R";
    QTest::newRow("series before the profile") << false << false << true << qint64(0) << "S:7";
    QTest::newRow("profile before the stock") << false << true << true << qint64(0) << "P:0001=PA,0002=PC";
    QTest::newRow("stock short by one thousandth") << false << true << false << qint64(2999) << "E";
    // -1 is not a quantity: it tells the test to leave the position out of the stock altogether.
    QTest::newRow("no transit position") << false << true << false << qint64(-1) << "E";
}

void TestReceiptDecision::firstRuleDecides()
{
    QFETCH(bool, received);
    QFETCH(bool, seriesKnown);
    QFETCH(bool, gaps);
    QFETCH(qint64, transitHeld);
    QFETCH(QString, verdict);
    // Both items draw on one transit position, 1000 + 2000 = 3000, so 2999 held falls short by 1
    // only if they are summed.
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
    // The flag must be set for a stock refusal and stay clear for the other refusals.
    QCOMPARE(d.anyRefusedForStock, verdict == QLatin1String("E"));
}

// Three invoices on one transit position holding 4: the first takes 3, the
// second (3 more) is refused, the third (1) fits in what the first left.
// An invoice on a destination already below zero is refused too.
void TestReceiptDecision::laterInvoiceSeesWhatEarlierOnesLeft()
{
    // On L1, 4000 - 3000 leaves 1000. S2 would end at -2000 and is refused without taking
    // anything, so S3 ends at exactly 0, which is allowed. S4 has enough in transit, but its
    // destination would go from -2000 to -1000, still below zero. S5 has no items, so no stock can
    // refuse it.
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
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    QCOMPARE(verdicts(d), (QStringList{QStringLiteral("G"), QStringLiteral("E"), QStringLiteral("G"), QStringLiteral("E"),
                                      QStringLiteral("G")}));
}

// An item that leaves and reaches the same position moves nothing there,
// so what that position holds does not matter.
void TestReceiptDecision::netZeroPositionIsNotChecked()
{
    ReceiptInvoice i = invoice(QStringLiteral("Z1"), {item(QStringLiteral("0001"), QStringLiteral("L1"), 1000)});
    // With these changes both legs name branch 0001, the transit warehouse and location 0001, so
    // -1000 and +1000 meet on one position.
    i.items[0].warehouse = TransitWarehouse;
    i.items[0].location = from;
    i.receiving = from;    // the goods "arrive" where they wait
    StockChanges proposed;
    const BatchDecision d = decide({i}, {}, &proposed);
    QCOMPARE(verdicts(d), QStringList{QStringLiteral("G")});
    // The position must be dropped from the changes, not kept with a change of 0.
    QVERIFY(proposed.empty());
}

void TestReceiptDecision::movedStockIsTheGeneratedInvoicesOnly()
{
    // M1 leaves 2000 of L1, and M2 wants 5000. M2 is refused as a whole, so its L3 item does not
    // move either, though transit holds enough of it.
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
    // `moved` and `accepted` run in the order of the proposed changes, so `index` must advance
    // with every position. -999 marks a position that did not move.
    for (const auto &[position, change] : proposed) {
        byPosition[position] = {change, d.moved[index] ? d.accepted[index] : qint64(-999)};
        ++index;
    }
    // The size is checked first because operator[] in the lines below would add a missing
    // position.
    QCOMPARE(byPosition.size(), size_t(4));
    QCOMPARE(byPosition[transit(QStringLiteral("L1"))], std::make_pair(qint64(-7000), qint64(-2000)));
    QCOMPARE(byPosition[arrival(QStringLiteral("L1"))], std::make_pair(qint64(7000), qint64(2000)));
    QCOMPARE(byPosition[transit(QStringLiteral("L3"))], std::make_pair(qint64(-1000), qint64(-999)));
    QCOMPARE(byPosition[arrival(QStringLiteral("L3"))], std::make_pair(qint64(1000), qint64(-999)));
}

// The rules need no window, so the guiless main runs the tests without a display.
QTEST_GUILESS_MAIN(TestReceiptDecision)
#include "tst_receiptdecision.moc"
