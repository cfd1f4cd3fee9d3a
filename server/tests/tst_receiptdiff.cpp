// GeraEntrada over seeded random corpora of shipments, against a small model
// of its rules written here from the documented contract (the header of
// server/receiptgenerator.h): per invoice in the order sent, the first rule
// that applies decides (already received, series, profile, irregular
// stock), a later invoice sees the stock the earlier ones left, across
// batches and across calls. Compared: the three answer packets row by row,
// every stock position, and every entry, entry item and stock move with
// their values and their order.

#include "fixture.h"
#include "outbound.h"
#include "packets.h"
#include "testdb.h"

#include "server/demodata.h"
#include "server/operatorstore.h"
#include "server/receiptgenerator.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <map>
#include <set>

using namespace server;

namespace {

const QString from = QStringLiteral("0001");
const QString to = QStringLiteral("0002");
// A fixed date, handed to the generator in place of the clock's. It has to stay between 2020-02-01
// and 2026-01-01: the two controlled profiles that load() gives P3 end and begin there, and the
// corpus counts on neither being in force.
const QDate today(2025, 3, 15);
const QString clerk = QStringLiteral("ana");

// The numbers are the integers the tables store, quantities in thousandths, so 3250 stands for
// 3.25 and no rounding enters the comparison.
struct ModelItem
{
    QString sequence, product, lot, subLot, warehouse, location;
    qint64 quantity = 0, unit = 0, total = 0, discount = 0;
};

// received marks an invoice taken in before the first call; load() writes it as IDRECEBIDA 'S'
// without an entry for it.
struct ModelInvoice
{
    QString entry, series;
    qint64 value = 0;
    bool received = false;
    QList<ModelItem> items;
};

using Position = std::array<QString, 6>;    // branch, warehouse, location, product, lot, sub-lot

struct Corpus
{
    QList<ModelInvoice> invoices;
    // The map orders positions by their six columns from left to right, as the final query does
    // with ORDER BY 1 to 6, so model and table compare row by row without sorting.
    std::map<Position, qint64> stock;
    // Products whose version-controlled profiles have none in force today:
    // product -> its first such profile.
    std::map<QString, QString> gaps;
};

// What the model expects of one call, and what it leaves.
struct Expected
{
    // Rows joined by "/", as the packets' key columns are read back: "0001/E0007" when generated,
    // with the series or IrreEsto behind it when refused, with the item's sequence and the profile
    // behind it when a profile is wanting.
    QStringList generated, refused, withoutProfile;
    // Rows joined by "|", their columns in the order of the queries at the end of corpus(); a
    // column moved in one place must be moved in the other.
    QStringList entries, entryItems, moves;    // in the order written
};

// The database and the model are both filled from the one corpus returned here. The draws come
// from a single generator, so a draw added or removed shifts the ones after it and changes what a
// seed stands for.
Corpus makeCorpus(quint32 seed, int count)
{
    QRandomGenerator random(seed);
    Corpus corpus;
    // load() inserts PB before PA, and PB also begins earlier, yet PA is the one expected in the
    // answer: first means first by code.
    corpus.gaps = {{QStringLiteral("P3"), QStringLiteral("PA")}};
    const QStringList products{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")};
    const QStringList lots{QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"), QStringLiteral("L4")};
    for (int i = 0; i < count; ++i) {
        ModelInvoice invoice;
        invoice.entry = QStringLiteral("E%1").arg(i, 4, 10, QLatin1Char('0'));
        invoice.series = random.bounded(12) == 0 ? QStringLiteral("9") : QStringLiteral("1");
        invoice.value = random.bounded(100000);
        // One in fifteen on average. Such an invoice may also carry series 9 or a P3 item, which
        // tries the order of the rules: it still has to be answered as generated.
        invoice.received = random.bounded(15) == 0;
        // An invoice without items has no gap and no stock change, so the model receives it: one
        // entry, no entry items, no moves.
        const int items = int(random.bounded(5));    // none to four
        for (int s = 1; s <= items; ++s) {
            ModelItem item;
            // Leading zeros make the text order of NRSEQITPROD in the queries the numeric one.
            item.sequence = QStringLiteral("%1").arg(s, 4, 10, QLatin1Char('0'));
            // P3 (a profile gap) is rare, so most invoices reach the stock.
            item.product = random.bounded(10) == 0 ? products.at(2) : products.at(int(random.bounded(2)));
            item.lot = lots.at(int(random.bounded(lots.size())));
            item.subLot = QStringLiteral("0001");
            item.warehouse = random.bounded(4) == 0 ? QStringLiteral("AL02") : QStringLiteral("AL01");
            item.location = QStringLiteral("L01");
            // From 1000 to 5000 in whole thousands, plus 0, 250 or 500: draws of 2 and 1 give 3 *
            // 1000 + 250 = 3250.
            item.quantity = 1000 * (1 + random.bounded(5)) + random.bounded(3) * 250;
            item.unit = random.bounded(10000);
            item.total = random.bounded(100000);
            item.discount = random.bounded(100);
            invoice.items << item;
        }
        corpus.invoices << invoice;
    }
    // Transit positions shared by many invoices, holding a little less than
    // all of them carry, so that some are refused for stock and a later one
    // may still fit in what the earlier ones left.
    std::map<Position, qint64> carried;
    // The sum also covers invoices that never reach the stock, being already received, of series 9
    // or with a P3 item, so the goods are less scarce than the percentage below suggests.
    for (const ModelInvoice &invoice : std::as_const(corpus.invoices)) {
        for (const ModelItem &item : invoice.items)
            carried[{from, TransitWarehouse, to, item.product, item.lot, item.subLot}] += item.quantity;
    }
    for (const auto &[position, quantity] : carried) {
        // About one position in eight gets no row and has to count as empty. The others get 70 to
        // 99 percent, cut to whole thousandths: 3250 at 85 percent is 3250 * 85 / 100 = 2762.
        if (random.bounded(8) != 0)
            corpus.stock[position] = quantity * qint64(70 + random.bounded(30)) / 100;
    }
    // Some destinations already hold stock, one of them below zero.
    corpus.stock[{to, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("P1"), QStringLiteral("L1"),
                  QStringLiteral("0001")}] = 5000;
    // The stock rule looks at what a position holds afterwards, not at the direction of the move:
    // an invoice bringing 2000 here leaves -1000 and is refused, one bringing 3000 leaves 0 and
    // passes.
    corpus.stock[{to, QStringLiteral("AL02"), QStringLiteral("L01"), QStringLiteral("P2"), QStringLiteral("L2"),
                  QStringLiteral("0001")}] = -3000;
    return corpus;
}

// The rules, one invoice after the other, on the model's own state.
class Model
{
public:
    // The corpus is kept by reference and must outlive the model; its stock is copied, since
    // receive() changes it.
    explicit Model(const Corpus &corpus) : m_corpus(corpus), m_stock(corpus.stock)
    {
        for (const ModelInvoice &invoice : corpus.invoices) {
            if (invoice.received)
                m_received.insert(invoice.entry);
        }
    }

    // Takes indexes into the corpus's invoices. Call it once per generator call and in the same
    // order, because stock and received invoices carry over to the next call. An index given twice
    // would be answered twice, so the caller leaves repeats out.
    Expected receive(const QList<int> &request)
    {
        Expected out;
        for (int index : request) {
            const ModelInvoice &invoice = m_corpus.invoices.at(index);
            const QString key = from + u'/' + invoice.entry;
            // Tested before the other rules, so an invoice received earlier is answered as
            // generated whatever its series, items or stock, and nothing is written for it again.
            if (m_received.count(invoice.entry)) {
                out.generated << key;
                continue;
            }
            if (invoice.series != QLatin1String("1")) {
                out.refused << key + u'/' + invoice.series;
                continue;
            }
            QStringList gaps;
            // An invoice gets a row for each of its items with a gap, not just for the first, and
            // does not appear among the refused.
            for (const ModelItem &item : invoice.items) {
                const auto gap = m_corpus.gaps.find(item.product);
                if (gap != m_corpus.gaps.end())
                    gaps << key + u'/' + item.sequence + u'/' + gap->second;
            }
            if (!gaps.isEmpty()) {
                out.withoutProfile << gaps;
                continue;
            }
            // Changes are summed per position before any is tested: items of 2000 and 3000 from
            // the same lot need 5000 together, and a position of 4000 refuses them although either
            // would fit alone.
            std::map<Position, qint64> changes;
            for (const ModelItem &item : invoice.items) {
                changes[{from, TransitWarehouse, to, item.product, item.lot, item.subLot}] -= item.quantity;
                changes[{to, item.warehouse, item.location, item.product, item.lot, item.subLot}] += item.quantity;
            }
            bool below = false;
            for (const auto &[position, change] : changes) {
                const auto held = m_stock.find(position);
                below = below || (change != 0 && (held == m_stock.end() ? 0 : held->second) + change < 0);
            }
            // The refusal comes before m_stock is touched, so the goods stay there for later
            // invoices.
            if (below) {
                out.refused << key + QStringLiteral("/IrreEsto");
                continue;
            }
            // A position without a row starts at 0. One that is emptied exactly stays in the map
            // with 0, so the table is expected to keep its row as well.
            for (const auto &[position, change] : changes) {
                if (change != 0)
                    m_stock[position] += change;
            }
            m_received.insert(invoice.entry);
            out.generated << key;
            out.entries << QStringList{key, to, to, clerk, QStringLiteral("NF") + invoice.entry, invoice.series,
                                       QString::number(invoice.value)}
                               .join(u'|');
            for (const ModelItem &item : invoice.items) {
                out.entryItems << QStringList{key, item.sequence, item.product, QString::number(item.quantity),
                                              QString::number(item.unit), QString::number(item.total),
                                              QString::number(item.discount), item.warehouse, item.location, item.lot,
                                              item.subLot}
                                      .join(u'|');
                // The move out of transit comes before the one into the warehouse, with the
                // opposite sign. The moves are read back by NRMOVESTQ, which makes this order part
                // of the comparison.
                out.moves << QStringList{key, item.sequence, from, TransitWarehouse, to, item.product, item.lot,
                                         item.subLot, QString::number(-item.quantity)}
                                 .join(u'|');
                out.moves << QStringList{key, item.sequence, to, item.warehouse, item.location, item.product, item.lot,
                                         item.subLot, QString::number(item.quantity)}
                                 .join(u'|');
            }
        }
        return out;
    }

    QStringList stock() const
    {
        QStringList rows;
        for (const auto &[position, quantity] : m_stock)
            rows << QStringList(position.begin(), position.end()).join(u'|') + u'|' + QString::number(quantity);
        return rows;
    }

private:
    const Corpus &m_corpus;
    std::map<Position, qint64> m_stock;
    std::set<QString> m_received;
};

} // namespace

// One database serves the whole run; corpus() empties and reloads it for each data row, so the
// rows do not depend on one another.
class TestReceiptDiff : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void corpus_data();
    void corpus();

private:
    bool load(const Corpus &corpus);
    QStringList rows(const QString &sql);

    TestDatabase m_db;
    std::unique_ptr<DbConnection> m_c;
};

void TestReceiptDiff::initTestCase()
{
    QString error;
    m_c = m_db.open(&error, TestDatabase::Log::Quiet);
    QVERIFY2(m_c, qPrintable(error));
}

// Loads the whole corpus as one transaction; the first statement that fails ends it with false,
// before the commit.
bool TestReceiptDiff::load(const Corpus &corpus)
{
    Fixture f(*m_c);
    if (!m_c->db().transaction() || !f.transferRoute(from, to, QStringLiteral("P1"))
        || !f.product(QStringLiteral("P2")) || !f.product(QStringLiteral("P3"))
        // P1: a profile out of version control; P2: a controlled one in
        // force; P3: two controlled ones, neither in force today.
        || !f.profile(QStringLiteral("P1"), QStringLiteral("PX"), 1, QStringLiteral("N"), QDate(2020, 1, 1), QDate(2020, 2, 1))
        || !f.profile(QStringLiteral("P2"), QStringLiteral("PY"), 1, QStringLiteral("S"), QDate(2020, 1, 1), QDate())
        || !f.profile(QStringLiteral("P3"), QStringLiteral("PB"), 1, QStringLiteral("S"), QDate(2020, 1, 1), QDate(2020, 2, 1))
        || !f.profile(QStringLiteral("P3"), QStringLiteral("PA"), 1, QStringLiteral("S"), QDate(2026, 1, 1), QDate()))
        return false;
    for (const ModelInvoice &invoice : corpus.invoices) {
        if (!f.exec(QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC, CDSERIE, VRNOTAFISC,"
                                   " CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER, CDEMPRESA, IDRECEBIDA)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {from, invoice.entry, QDate(2025, 2, 10), QStringLiteral("NF") + invoice.entry, invoice.series,
                     invoice.value, to, from, QDate(2025, 2, 10), QStringLiteral("51"), QStringLiteral("01"),
                     invoice.received ? QStringLiteral("S") : QStringLiteral("N")}))
            return false;
        for (const ModelItem &item : invoice.items) {
            if (!f.exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD, CDPRODUTO, QTITEMPROD,"
                                       " VRUNITITEM, VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                       " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {from, invoice.entry, item.sequence, item.product, item.quantity, item.unit, item.total,
                         item.discount, item.warehouse, item.location, item.lot, item.subLot}))
                return false;
        }
    }
    for (const auto &[p, quantity] : corpus.stock) {
        if (!f.exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ,"
                                   " NRSUBLOTE, QTESTOQUE) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {p[0], p[1], p[2], p[3], p[4], p[5], quantity}))
            return false;
    }
    return m_c->db().commit();
}

// Each row's columns joined by "|", in the statement's order.
QStringList TestReceiptDiff::rows(const QString &sql)
{
    QStringList out;
    QSqlQuery q(m_c->db());
    if (!q.exec(sql)) {
        qWarning().noquote() << sql << describe(q.lastError());
        return {QStringLiteral("(failed)")};
    }
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << cells.join(u'|');
    }
    return out;
}

// corpus() cuts the count into halves: 230 gives calls of 115, 115 and 230 invoices.
void TestReceiptDiff::corpus_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("count");
    // Sizes over one batch of a transaction, so that batches follow one
    // another on shared positions.
    QTest::newRow("seed 1") << quint32(1) << 230;
    QTest::newRow("seed 7") << quint32(7) << 160;
    QTest::newRow("seed 42") << quint32(42) << 120;
}

void TestReceiptDiff::corpus()
{
    QFETCH(quint32, seed);
    QFETCH(int, count);
    QString error;
    QVERIFY2(clearAllData(*m_c, &error), qPrintable(error));
    const Corpus corpus = makeCorpus(seed, count);
    QVERIFY(load(corpus));
    OperatorStore operators(*m_c);
    QVERIFY2(operators.setOperator(clerk, QStringLiteral("pw-ana"), {to}, 10000, &error), qPrintable(error));

    // Three calls: the first two halves in a shuffled order with a few
    // keys sent twice, then the whole corpus again (mostly received by then).
    QRandomGenerator random(seed * 31 + 5);
    QList<int> order;
    for (int i = 0; i < count; ++i)
        order << i;
    // A Fisher-Yates shuffle: from the last place down, each is swapped with a place from 0 to i,
    // itself included. Entries are then expected in the order sent, which is no longer the order
    // of the invoices' numbers.
    for (int i = count - 1; i > 0; --i)
        order.swapItemsAt(i, int(random.bounded(i + 1)));
    // The last call also tries again what the first two refused.
    const QList<QList<int>> calls{order.mid(0, count / 2), order.mid(count / 2), order};
    Model model(corpus);
    Expected written;
    for (const QList<int> &call : calls) {
        QStringList keys, items;
        for (int index : call) {
            const ModelInvoice &invoice = corpus.invoices.at(index);
            keys << from + u'/' + invoice.entry;
            for (const ModelItem &item : invoice.items)
                items << from + u'/' + invoice.entry + u'/' + item.sequence;
        }
        keys << keys.mid(0, 3);    // sent twice: taken once
        // The model gets the call without the repeated keys, so a generator that took them twice
        // would show extra rows.
        const Expected expected = model.receive(call);
        // A new generator for each call, so what it knows of the earlier calls' receipts has to
        // come from the database.
        ReceiptGenerator generator(*m_c, operators, today);
        const protocol::CallContext context(clerk, QDeadlineTimer(120000), nullptr);
        const ReceiptAnswer r = generator.run(invoicesPacket(keys), itemsPacket(items), to, clerk, context);
        // One refused invoice or one item without a profile turns the text to ERRO for the whole
        // call, though the other invoices are received all the same.
        QCOMPARE(r.text, expected.refused.isEmpty() && expected.withoutProfile.isEmpty() ? QStringLiteral("OK")
                                                                                          : QStringLiteral("ERRO"));
        QCOMPARE(DecodedPacket(r.generated).keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}),
                 expected.generated);
        QCOMPARE(DecodedPacket(r.refused).keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"),
                                                QStringLiteral("DSERRO")}),
                 expected.refused);
        QCOMPARE(DecodedPacket(r.withoutProfile).keys({QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"),
                                                       QStringLiteral("NRSEQITPROD"), QStringLiteral("DSERRO")}),
                 expected.withoutProfile);
        // Gathered over the three calls, because the tables are read once, after the last.
        written.entries << expected.entries;
        written.entryItems << expected.entryItems;
        written.moves << expected.moves;
        qInfo() << call.size() << "invoices sent:" << expected.generated.size() << "answered as generated,"
                << expected.refused.size() << "refused," << expected.withoutProfile.size() << "items without profile";
    }
    QCOMPARE(rows(QStringLiteral("SELECT CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTESTOQUE"
                                 " FROM ESTOQUE ORDER BY 1, 2, 3, 4, 5, 6")),
             model.stock());
    // Entries numbered in the order received, their items and moves in
    // entry, sequence and leaving-first order.
    QCOMPARE(rows(QStringLiteral("SELECT CDFILIAL || '/' || NRLANCTONF, CDFILIRECE, CDFILIPROC, CDOPERADOR, NRNOTAFISC,"
                                 " CDSERIE, VRNOTAFISC FROM ENTRADA ORDER BY NRENTRADA")),
             written.entries);
    // The join names each item by its invoice, since the model does not know the entry numbers the
    // database gives out.
    QCOMPARE(rows(QStringLiteral("SELECT E.CDFILIAL || '/' || E.NRLANCTONF, I.NRSEQITPROD, I.CDPRODUTO, I.QTITEMPROD,"
                                 " I.VRUNITITEM, I.VRTOTAITEM, I.VRDESCITEM, I.CDALMOXARIFE, I.CDLOCALESTOQ, I.NRLOTEESTQ,"
                                 " I.NRSUBLOTE FROM ITEMENTRADA I JOIN ENTRADA E ON E.NRENTRADA = I.NRENTRADA"
                                 " ORDER BY I.NRENTRADA, I.NRSEQITPROD")),
             written.entryItems);
    QCOMPARE(rows(QStringLiteral("SELECT E.CDFILIAL || '/' || E.NRLANCTONF, M.NRSEQITPROD, M.CDFILIAL, M.CDALMOXARIFE,"
                                 " M.CDLOCALESTOQ, M.CDPRODUTO, M.NRLOTEESTQ, M.NRSUBLOTE, M.QTMOVESTQ"
                                 " FROM MOVESTOQUE M JOIN ENTRADA E ON E.NRENTRADA = M.NRENTRADA ORDER BY M.NRMOVESTQ")),
             written.moves);
    // One time of receipt per entry, the same on its moves.
    QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM MOVESTOQUE M JOIN ENTRADA E ON E.NRENTRADA = M.NRENTRADA"
                                 " WHERE M.DTHRMOVESTQ <> E.DTHRENTRADA")),
             QStringList{QStringLiteral("0")});
    // The invoices marked 'S' must be those received beforehand plus one for each entry written,
    // so a refused invoice that got the mark would be noticed.
    QCOMPARE(Fixture(*m_c).count(QStringLiteral("NOTATRANSF"), QStringLiteral("IDRECEBIDA = 'S'")),
             qint64(std::count_if(corpus.invoices.cbegin(), corpus.invoices.cend(),
                                  [](const ModelInvoice &i) { return i.received; }))
                 + written.entries.size());
}

QTEST_GUILESS_MAIN(TestReceiptDiff)
#include "tst_receiptdiff.moc"
