// Figures of the record-set engine on generated transfer data, at 10,000
// invoices x 200,000 items and 100,000 invoices x 2,000,000 items (20 items
// per invoice): the item key filter switch (against a proxy model and an
// indexed SQLite table), item packet load and take-out, and the confirmation's
// walk over every invoice. Run with --benchmark_format=json for JSON.

#include "records/codes.h"
#include "records/datasource.h"
#include "records/layouts.h"
#include "records/recordset.h"
#include "records/recordsetmodel.h"

#include <QCborStreamWriter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>

using namespace records;

namespace {

// The generators, the expected item counts and the rates all use this value. The report texts in
// main() spell out 200,000 and 2,000,000 items, so they have to change with it.
constexpr int ItemsPerInvoice = 20;

// Each figure of this run by name and size (ns per iteration, or the
// benchmark's own unit), one value per repetition, so that main() can print
// each target beside its anchor measured in the same run.
class Figures
{
public:
    // Holds the values gathered for one name and size. Assigning a number to it appends instead of
    // overwriting, so `figures()[{name, size}] = x` in a benchmark that runs again adds a second
    // value and keeps the first.
    struct Slot
    {
        std::vector<double> values;
        Slot &operator=(double value)
        {
            values.push_back(value);
            return *this;
        }
    };
    // Makes an empty slot for a key seen for the first time, which is why median() also has to
    // test for a slot without values.
    Slot &operator[](const std::pair<std::string, int> &key) { return m_all[key]; }
    // The median of the repetitions; -1 when the figure was not measured.
    double median(const std::pair<std::string, int> &key) const
    {
        // Looked up with find() because operator[] would insert an entry, which a const method
        // can't do.
        const auto found = m_all.find(key);
        if (found == m_all.end() || found->second.values.empty())
            return -1;
        // Sorted in a copy, so the stored values keep the order they were measured in.
        std::vector<double> v = found->second.values;
        std::sort(v.begin(), v.end());
        // An odd count gives the middle value and an even count the mean of the two middle ones:
        // 3, 1, 2, 10 sorts to 1, 2, 3, 10 and gives (2 + 3) / 2 = 2.5.
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }

private:
    std::map<std::pair<std::string, int>, Slot> m_all;
};

// Made on first use and kept to the end of the process, so main() can still read the figures after
// the benchmarks have run.
Figures &figures()
{
    static Figures all;
    return all;
}

// Anchors' data (a proxy model, an SQLite table, a hash) is kept only while
// its own benchmark runs: millions of rows of one anchor left in memory
// would weigh on the figures measured after it.
std::map<std::string, std::function<void()>> &anchorReleases()
{
    // Maps an owner's name, such as "proxy 10000", to the function that frees that owner's data.
    // An anchor registers itself right after its own holdOnly() call.
    static std::map<std::string, std::function<void()>> all;
    return all;
}

// Frees the data of every registered anchor except `owner`. The benchmarks call it before touching
// their data. An empty owner equals none of the registered names, so holdOnly({}) frees them all.
void holdOnly(const std::string &owner)
{
    auto &all = anchorReleases();
    for (auto it = all.begin(); it != all.end();) {
        // The owner's own data stays, because the framework may call the same benchmark function
        // several times and would otherwise pay for the build each time.
        if (it->first == owner) {
            ++it;
            continue;
        }
        // The release has to run before the erase, since the function object lives in the entry
        // being erased. erase() then gives the next valid iterator.
        it->second();
        it = all.erase(it);
    }
    // Freed blocks can stay with the allocator; this hands what it can back to the system before
    // the next measurement.
    malloc_trim(0);
}

// Four branches in turn, padded to four digits: invoice 0 gives "0001", invoice 5 gives 1 + 5 % 4
// = 2, so "0002".
QString branchOf(int invoice)
{
    return QStringLiteral("%1").arg(1 + invoice % 4, 4, 10, QLatin1Char('0'));
}

// Differs for each invoice, so branch and entry together name exactly one. Invoice 99,999 gives
// 1,699,993, still seven digits at the larger size.
QString entryOf(int invoice)
{
    return QString::number(1000000 + invoice * 7);
}

// The item packet, written in the documented packet layout straight from
// the generator (no intermediate rows in memory). Text lengths are those of
// real items: 4-character branch codes, 7-digit entries, 4-digit sequences,
// 6-digit product codes, 7-digit tree codes, 20-45 character names, lots of
// 11 characters.
QByteArray itemPacket(int invoices)
{
    static const char *const words[] = {"PARAFUSO", "SEXTAVADO", "ACO", "INOX", "ARRUELA", "LISA",
                                        "PORCA", "ZINCADA", "CABO", "FLEXIVEL", "TUBO", "PVC",
                                        "CONEXAO", "JOELHO", "TINTA", "ACRILICA", "BRANCA", "3/8",
                                        "1/2", "X", "2", "POL", "CX", "C/100"};
    // The fixed seed makes each run generate the same packet for a given size, so figures of
    // different runs rest on equal data.
    std::mt19937 random(20240315);
    QByteArray out;
    QCborStreamWriter w(&out);
    const QList<FieldDef> &fields = layouts::cdsItemProduto().fields;
    // The map and array lengths are written ahead of their contents, so each must equal what
    // follows: here the four keys format, version, fields and rows.
    w.startMap(4);
    w.append(QLatin1StringView("format"));
    w.append(QLatin1StringView("qtr-records"));
    w.append(QLatin1StringView("version"));
    w.append(1);
    w.append(QLatin1StringView("fields"));
    w.startArray(quint64(fields.size()));
    for (const FieldDef &def : fields) {
        // Four again: name, kind, size and fixed. A further key per field needs a higher count
        // here.
        w.startMap(4);
        w.append(QLatin1StringView("name"));
        w.append(def.name);
        w.append(QLatin1StringView("kind"));
        w.append(kindName(def.kind));
        w.append(QLatin1StringView("size"));
        w.append(def.size);
        w.append(QLatin1StringView("fixed"));
        w.append(def.fixed);
        w.endMap();
    }
    w.endArray();
    w.append(QLatin1StringView("rows"));
    // Widened before multiplying, so the row count is not limited to the range of int.
    w.startArray(quint64(invoices) * ItemsPerInvoice);
    for (int invoice = 0; invoice < invoices; ++invoice) {
        // Digits alone, so the Latin-1 bytes are also valid UTF-8, which appendTextString()
        // requires.
        const QByteArray branch = branchOf(invoice).toLatin1();
        const QByteArray entry = entryOf(invoice).toLatin1();
        for (int item = 1; item <= ItemsPerInvoice; ++item) {
            QByteArray name;
            // The limit is drawn anew at every test, from 20 to 45, so words are added at least
            // until the name has 20 characters and at most until it has 45.
            while (name.size() < 20 + int(random() % 26)) {
                if (!name.isEmpty())
                    name += ' ';
                name += words[random() % (sizeof words / sizeof *words)];
            }
            // The last word can overshoot the limit: 44 characters plus a space and "SEXTAVADO"
            // make 54, which are cut to 50.
            name.truncate(50);
            const QByteArray sequence = QByteArray::number(item).rightJustified(4, '0');
            const QByteArray product = QByteArray::number(100000 + random() % 900000);
            const QByteArray tree = QByteArray::number(1000000 + random() % 9000000);
            // "L" and ten digits, from L2024000000 to L2024999999, give the 11 characters.
            const QByteArray lot = "L" + QByteArray::number(2024000000 + random() % 1000000);
            // Whole quantities from 1 to 500 and, below, prices from 0.00 to 999.99. The total
            // written further down is their product, so the three agree.
            const double quantity = double(1 + random() % 500);
            const double price = double(random() % 100000) / 100;
            // The length comes from the layout, but the 15 values below are written by hand in
            // field order. A field added to, removed from or moved in the layout needs the same
            // change here.
            w.startArray(quint64(fields.size()));
            w.appendTextString(branch.constData(), branch.size());
            w.appendTextString(entry.constData(), entry.size());
            w.appendTextString(sequence.constData(), sequence.size());
            w.appendTextString(product.constData(), product.size());
            w.appendTextString(tree.constData(), tree.size());
            w.appendTextString(name.constData(), name.size());
            w.append(quantity);
            w.append(price);
            w.append(quantity * price);
            w.append(0.0);
            w.appendTextString("ALM001", 6);
            w.appendTextString("LOC01", 5);
            w.appendTextString(lot.constData(), lot.size());
            w.appendTextString("01", 2);
            // The last value, which lands in STATUS in the SQLite tables below, is null for every
            // generated item.
            w.appendNull();
            w.endArray();
        }
    }
    w.endArray();
    w.endMap();
    return out;
}

// Built as rows in memory, unlike the items. Branch and entry come from the same two functions as
// in itemPacket(), which is what gives each invoice its 20 items. Each row's 13 values follow the
// layout's field order.
Packet invoicePacket(int invoices)
{
    Packet packet;
    packet.fields = layouts::cdsNotas().fields;
    packet.rows.reserve(invoices);
    for (int invoice = 0; invoice < invoices; ++invoice) {
        packet.rows.append({QStringLiteral("N"), branchOf(invoice), entryOf(invoice),
                            45000.0 + invoice % 300, QString::number(500000 + invoice),
                            QStringLiteral("1"), 1000.0 + invoice % 977, QStringLiteral("0005"),
                            branchOf(invoice), 45000.0 + invoice % 300, QStringLiteral("01"),
                            QStringLiteral("01"), QVariant()});
    }
    return packet;
}

// One size's data, built once per run and shared by the benchmarks.
struct Dataset
{
    // The packet is kept in itemBytes after loading, because other benchmarks load sets of their
    // own from the same bytes.
    explicit Dataset(int count)
        : invoices(count), itemBytes(itemPacket(count)),
          notas(layouts::cdsNotas()), items(layouts::cdsItemProduto())
    {
        notas.setObjectName(QStringLiteral("cdsNotas"));
        items.setObjectName(QStringLiteral("cdsItemProduto"));
        // Sources and model columns are in place before the data goes in, so the grid's model is
        // already attached to the item set when the packets are loaded.
        itemSource.setDataSet(&items);
        notasSource.setDataSet(&notas);
        itemModel.setColumnFields({"NRSEQITPROD", "CDARVPROD", "NMPRODUTO", "QTITEMPROD", "VRUNITITEM",
                                   "VRTOTAITEM", "STATUS"});
        notas.setData(invoicePacket(invoices));
        items.setData(itemBytes);
    }

    // The receipt window's after-scroll rule on the invoice list.
    void followInvoice()
    {
        // Takes the same steps as runKeyFilterSwitches(), but reads the key from the current
        // invoice row. BM_InvoiceWalk runs this inside its own disableControls() on the items, so
        // the pairs nest and each disable needs its enable.
        items.disableControls();
        items.setFiltered(false);
        items.setFilter(invoiceKeyFilter(notas.fieldByName(QStringLiteral("CDFILIAL")).asString(),
                                         notas.fieldByName(QStringLiteral("NRLANCTONF")).asString()));
        items.setFiltered(true);
        items.enableControls();
    }

    int invoices;
    QByteArray itemBytes;
    RecordSet notas;
    RecordSet items;
    DataSource notasSource;
    DataSource itemSource;
    // Declared after itemSource, whose address it takes: members are built in order of declaration
    // and destroyed in reverse, so the source outlives the model.
    RecordSetModel itemModel{&itemSource};
};

// Each size is built at its first request and stays until the process ends; holdOnly() doesn't
// free it. As the sets are shared, a benchmark that filters them or hooks into them has to undo
// that when it finishes.
Dataset &dataset(int invoices)
{
    // Held by pointer, so a Dataset stays at one address, which its sources and the references
    // handed out here rely on.
    static std::map<int, std::unique_ptr<Dataset>> all;
    auto &slot = all[invoices];
    if (!slot)
        slot = std::make_unique<Dataset>(invoices);
    return *slot;
}

// Visits the invoices in a scattered but fixed order.
int nextInvoice(int current, int invoices)
{
    // Starting from 0 with 10,000 invoices, this gives 104,729 % 10,000 = 4,729, then 3,680. The
    // result stays within 0 to invoices - 1, and benchmarks that start from 0 visit the same
    // invoices, so their figures compare. The 64-bit product leaves room for larger sizes.
    return int((qint64(current) * 7919 + 104729) % invoices);
}

// Switches `items` from invoice to invoice as a list following another
// does, and records the time per switch under `figure`.
void runKeyFilterSwitches(benchmark::State &state, const Dataset &data, RecordSet &items, const char *figure)
{
    items.setFilter(invoiceKeyFilter(branchOf(0), entryOf(0)));
    items.setFiltered(true); // builds the index once, as the first move of a fetch does
    int invoice = 0;
    qint64 shown = 0;
    QElapsedTimer clock;
    // Started after the first filtering, so the building of the index is left out of the time per
    // switch.
    clock.start();
    for (auto _ : state) {
        invoice = nextInvoice(invoice, data.invoices);
        items.disableControls();
        items.setFiltered(false);
        items.setFilter(invoiceKeyFilter(branchOf(invoice), entryOf(invoice)));
        items.setFiltered(true);
        items.enableControls();
        // The sum is checked after the loop: each switch must show 20 items, so 1,000 switches
        // must add up to 20,000.
        shown += items.recordCount();
    }
    // Nanoseconds per switch, with the making of the two key texts included, as it is in the hash
    // probe.
    figures()[{figure, data.invoices}] = double(clock.nsecsElapsed()) / double(state.iterations());
    if (shown != qint64(state.iterations()) * ItemsPerInvoice)
        state.SkipWithError("the key filter showed a wrong number of items");
    state.counters["items"] = double(data.invoices) * ItemsPerInvoice;
}

void BM_KeyFilterSwitch(benchmark::State &state)
{
    holdOnly({});
    Dataset &data = dataset(int(state.range(0)));
    runKeyFilterSwitches(state, data, data.items, "switch with grid");
    // The set is the shared one, so it is handed on without a filter.
    data.items.setFiltered(false);
    state.counters["shown"] = ItemsPerInvoice;
}

// The same switch on a set no view is attached to.
void BM_KeyFilterSwitchNoView(benchmark::State &state)
{
    holdOnly({});
    Dataset &data = dataset(int(state.range(0)));
    // A set of its own, loaded before the clock starts and joined to no DataSource, so the
    // difference from BM_KeyFilterSwitch is the attached model.
    RecordSet items(layouts::cdsItemProduto());
    items.setData(data.itemBytes);
    runKeyFilterSwitches(state, data, items, "switch");
}

// The anchor of the switch: a hash probe of the same key (the two key
// texts made the same way) giving the item rows of the invoice.
void BM_HashProbe(benchmark::State &state)
{
    const int invoices = int(state.range(0));
    // Static, so that the index outlives one call and serves the next call at the same size, until
    // another benchmark's or size's holdOnly() frees it.
    static std::map<int, QHash<QString, QList<int>>> all;
    const std::string owner = "hash probe " + std::to_string(invoices);
    holdOnly(owner);
    // The size is captured by value because the function runs long after this call has returned;
    // the static map needs no capture.
    anchorReleases()[owner] = [invoices] { all.erase(invoices); };
    QHash<QString, QList<int>> &index = all[invoices];
    if (index.isEmpty()) {
        index.reserve(invoices);
        for (int invoice = 0; invoice < invoices; ++invoice) {
            // The separator keeps the two texts apart in the key. The rows follow the packet's
            // order: invoice 3 has rows 60 to 79.
            QList<int> &rows = index[branchOf(invoice) + QChar(0x1f) + entryOf(invoice)];
            for (int item = 0; item < ItemsPerInvoice; ++item)
                rows.append(invoice * ItemsPerInvoice + item);
        }
    }
    int invoice = 0;
    qint64 shown = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        invoice = nextInvoice(invoice, invoices);
        // Used without a test for a miss, since nextInvoice() stays below `invoices` and each of
        // those has an entry.
        const auto found = index.constFind(branchOf(invoice) + QChar(0x1f) + entryOf(invoice));
        shown += found->size();
        benchmark::DoNotOptimize(found->constData());
    }
    figures()[{"hash probe", invoices}] = double(clock.nsecsElapsed()) / double(state.iterations());
    if (shown != qint64(state.iterations()) * ItemsPerInvoice)
        state.SkipWithError("the hash probe found a wrong number of items");
    state.counters["items"] = double(invoices) * ItemsPerInvoice;
}

// Bytes the item set holds per row, loaded with the key filter on (key
// index included), by the allocator's own count, mapped blocks included.
void BM_ItemRowBytes(benchmark::State &state)
{
    holdOnly({});
    Dataset &data = dataset(int(state.range(0)));
    double perRow = 0;
    for (auto _ : state) {
        malloc_trim(0);
        // In use on the heap and in blocks of their own (large ones are mapped).
        const auto inUse = [] {
            const struct mallinfo2 m = mallinfo2();
            return m.uordblks + m.hblkhd;
        };
        // Read after the trim and before the set exists, so the difference taken below is what the
        // loaded set has added.
        const size_t before = inUse();
        {
            RecordSet items(layouts::cdsItemProduto());
            // Set while the set is still empty, so the load itself builds the key index and its
            // memory is counted.
            items.setFilter(invoiceKeyFilter(branchOf(0), entryOf(0)));
            items.setFiltered(true);
            items.setData(data.itemBytes);
            const size_t after = inUse();
            // Read while the set is still alive, and divided by all rows, not just the 20 shown:
            // 300,000,000 bytes more for 2,000,000 rows would be 150 per row.
            perRow = (double(after) - double(before)) / (double(data.invoices) * ItemsPerInvoice);
        }
    }
    figures()[{"bytes per row", data.invoices}] = perRow;
    state.counters["bytes_per_row"] = perRow;
}

// The same filter on a QSortFilterProxyModel over a QStandardItemModel that
// holds the three key columns of every item (CDFILIAL, NRLANCTONF,
// NRSEQITPROD), compared exactly, as the set compares them.
class KeyProxy : public QSortFilterProxyModel
{
public:
    // Both halves of the key change before the single invalidateFilter(), so a switch filters the
    // rows once and not with a half-changed key.
    void setKey(const QString &branch, const QString &entry)
    {
        m_branch = branch;
        m_entry = entry;
        invalidateFilter();
    }

protected:
    // Asked for every source row at each switch, so the cost grows with the whole list and not
    // with the 20 rows shown.
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        const QAbstractItemModel *source = sourceModel();
        return source->data(source->index(row, 0, parent)).toString() == m_branch
            && source->data(source->index(row, 1, parent)).toString() == m_entry;
    }

private:
    QString m_branch;
    QString m_entry;
};

struct ProxyData
{
    // The model gets its full size at once, so filling it inserts no rows. It takes ownership of
    // the items set into it.
    explicit ProxyData(int invoices) : model(invoices * ItemsPerInvoice, 3)
    {
        for (int invoice = 0; invoice < invoices; ++invoice) {
            const QString branch = branchOf(invoice);
            const QString entry = entryOf(invoice);
            for (int item = 0; item < ItemsPerInvoice; ++item) {
                const int row = invoice * ItemsPerInvoice + item;
                model.setItem(row, 0, new QStandardItem(branch));
                model.setItem(row, 1, new QStandardItem(entry));
                model.setItem(row, 2, new QStandardItem(QString::number(item + 1).rightJustified(4, QLatin1Char('0'))));
            }
        }
        // Connected after the filling, so the proxy doesn't have to follow a change signal for
        // each item.
        proxy.setSourceModel(&model);
    }
    // Declared before the proxy, so the proxy is destroyed first and its source is still there.
    QStandardItemModel model;
    KeyProxy proxy;
};

// Records nothing in figures(), so its time appears in the framework's output and not in the
// report of main().
void BM_ProxyModelKeyFilter(benchmark::State &state)
{
    static std::map<int, std::unique_ptr<ProxyData>> all;
    const int invoices = int(state.range(0));
    const std::string owner = "proxy " + std::to_string(invoices);
    holdOnly(owner);
    anchorReleases()[owner] = [invoices] { all.erase(invoices); };
    auto &slot = all[invoices];
    if (!slot)
        slot = std::make_unique<ProxyData>(invoices);
    KeyProxy &proxy = slot->proxy;
    int invoice = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        invoice = nextInvoice(invoice, invoices);
        proxy.setKey(branchOf(invoice), entryOf(invoice));
        // Asking for the count also makes the proxy build its row mapping, which it otherwise does
        // on demand.
        shown += proxy.rowCount();
    }
    if (shown != qint64(state.iterations()) * ItemsPerInvoice)
        state.SkipWithError("the proxy showed a wrong number of items");
    state.counters["items"] = double(invoices) * ItemsPerInvoice;
}

// The same key on an in-memory SQLite table of all item columns with an
// index on (CDFILIAL, NRLANCTONF); each query reads its rows' three key
// columns.
QSqlDatabase sqliteItems(int invoices)
{
    // One named connection per size. An in-memory database lives as long as its connection stays
    // open, so a later call finds the filled table under this name.
    const QString name = QStringLiteral("bench_items_%1").arg(invoices);
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open())
        qFatal("SQLite: %s", qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE ITEMPRODUTO (CDFILIAL TEXT, NRLANCTONF TEXT, NRSEQITPROD TEXT, "
                          "CDPRODUTO TEXT, CDARVPROD TEXT, NMPRODUTO TEXT, QTITEMPROD REAL, VRUNITITEM REAL, "
                          "VRTOTAITEM REAL, VRDESCITEM REAL, CDALMOXARIFE TEXT, CDLOCALESTOQ TEXT, "
                          "NRLOTEESTQ TEXT, NRSUBLOTE TEXT, STATUS TEXT)"));
    // One transaction for all rows; without it SQLite would commit after every insert.
    db.transaction();
    RecordSet items(layouts::cdsItemProduto());
    items.setData(dataset(invoices).itemBytes);
    q.prepare(QStringLiteral("INSERT INTO ITEMPRODUTO VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int r = 0; r < items.recordCount(); ++r) {
        // Values are bound by position, so the table's 15 columns have to stand in the order of
        // the layout's fields.
        for (int f = 0; f < items.fieldCount(); ++f)
            q.bindValue(f, items.value(r, f));
        if (!q.exec())
            qFatal("SQLite: %s", qPrintable(q.lastError().text()));
    }
    db.commit();
    // Made after the rows are in, which costs one build instead of an update per insert.
    q.exec(QStringLiteral("CREATE INDEX ITEMPRODUTO_KEY ON ITEMPRODUTO (CDFILIAL, NRLANCTONF)"));
    return db;
}

void BM_SqliteKeyQuery(benchmark::State &state)
{
    const int invoices = int(state.range(0));
    const std::string owner = "sqlite " + std::to_string(invoices);
    holdOnly(owner);
    anchorReleases()[owner] = [invoices] {
        const QString name = QStringLiteral("bench_items_%1").arg(invoices);
        // `false` keeps a closed connection from being opened here. The temporary handle is gone
        // at the end of the statement, as removeDatabase() needs: Qt warns when a connection is
        // removed while handles to it remain.
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    };
    QSqlDatabase db = sqliteItems(invoices);
    QSqlQuery q(db);
    // The rows are read once from first to last, so Qt needn't cache them for moving back.
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT CDFILIAL, NRLANCTONF, NRSEQITPROD FROM ITEMPRODUTO "
                             "WHERE CDFILIAL = ? AND NRLANCTONF = ?"));
    int invoice = 0;
    qint64 shown = 0;
    for (auto _ : state) {
        invoice = nextInvoice(invoice, invoices);
        q.bindValue(0, branchOf(invoice));
        q.bindValue(1, entryOf(invoice));
        q.exec();
        while (q.next()) {
            benchmark::DoNotOptimize(q.value(2));
            ++shown;
        }
    }
    if (shown != qint64(state.iterations()) * ItemsPerInvoice)
        state.SkipWithError("SQLite returned a wrong number of items");
    state.counters["items"] = double(invoices) * ItemsPerInvoice;
}

void BM_ItemPacketLoad(benchmark::State &state)
{
    holdOnly({});
    Dataset &data = dataset(int(state.range(0)));
    // No filter is set, so this is the load without the key index; BM_ItemPacketLoadFiltered
    // measures the one with it.
    RecordSet items(layouts::cdsItemProduto());
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
        items.setData(data.itemBytes);
    // The time of one whole packet, not of one row; main() turns it into rows per second.
    figures()[{"packet load", data.invoices}] = double(clock.nsecsElapsed()) / double(state.iterations());
    const double rows = double(data.invoices) * ItemsPerInvoice;
    // The framework multiplies the value by the iterations and divides by the time, so the rows of
    // one iteration are given here.
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["packet_bytes"] = double(data.itemBytes.size());
}

// The anchor of the packet load: the same rows inserted into an in-memory
// SQLite table through Qt SQL, one prepared statement, one transaction.
void BM_SqliteInsert(benchmark::State &state)
{
    holdOnly({});
    Dataset &data = dataset(int(state.range(0)));
    RecordSet items(layouts::cdsItemProduto());
    items.setData(data.itemBytes);
    int round = 0;
    QElapsedTimer clock;
    qint64 ns = 0;
    for (auto _ : state) {
        // A new name for each round, such as bench_insert_10000_1, gives each one an empty
        // database of its own.
        const QString name = QStringLiteral("bench_insert_%1_%2").arg(data.invoices).arg(++round);
        {
            // The inner block ends the query and the handle before removeDatabase() is called on
            // their connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral(":memory:"));
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral("CREATE TABLE ITEMPRODUTO (CDFILIAL TEXT, NRLANCTONF TEXT, NRSEQITPROD TEXT, "
                                  "CDPRODUTO TEXT, CDARVPROD TEXT, NMPRODUTO TEXT, QTITEMPROD REAL, VRUNITITEM REAL, "
                                  "VRTOTAITEM REAL, VRDESCITEM REAL, CDALMOXARIFE TEXT, CDLOCALESTOQ TEXT, "
                                  "NRLOTEESTQ TEXT, NRSUBLOTE TEXT, STATUS TEXT)"));
            q.prepare(QStringLiteral("INSERT INTO ITEMPRODUTO VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
            // The recorded time runs from the start of the transaction to the end of the commit.
            // Opening, creating the table and preparing are left out, though the framework's own
            // time and rows/s include them.
            clock.start();
            db.transaction();
            for (int r = 0; r < items.recordCount(); ++r) {
                for (int f = 0; f < items.fieldCount(); ++f)
                    q.bindValue(f, items.value(r, f));
                q.exec();
            }
            db.commit();
            ns += clock.nsecsElapsed();
        }
        QSqlDatabase::removeDatabase(name);
    }
    figures()[{"sqlite insert", data.invoices}] = double(ns) / double(state.iterations());
    const double rows = double(data.invoices) * ItemsPerInvoice;
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}

// The load as a fetch does it: the item filter is already on (the invoice
// list's first move set it), so the load also builds the key index.
void BM_ItemPacketLoadFiltered(benchmark::State &state)
{
    holdOnly({});
    Dataset &data = dataset(int(state.range(0)));
    RecordSet items(layouts::cdsItemProduto());
    items.setFilter(invoiceKeyFilter(branchOf(0), entryOf(0)));
    items.setFiltered(true);
    for (auto _ : state)
        items.setData(data.itemBytes);
    // Shows that the filter set before the load still holds after it: the 20 items of invoice 0
    // are in view, not the whole packet.
    if (items.recordCount() != ItemsPerInvoice)
        state.SkipWithError("the filtered load showed a wrong number of items");
    const double rows = double(data.invoices) * ItemsPerInvoice;
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ItemPacketTakeOut(benchmark::State &state)
{
    holdOnly({});
    Dataset &data = dataset(int(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        // The packet is made and freed within the iteration, so both count in the time.
        const QByteArray packet = data.items.data();
        size = packet.size();
        benchmark::DoNotOptimize(packet.constData());
    }
    const double rows = double(data.invoices) * ItemsPerInvoice;
    state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["packet_bytes"] = double(size);
}

// The confirmation's collection: views suspended, every move of the invoice
// list re-filters the items (the after-scroll rule), and the items shown are
// walked and compared by key.
void BM_InvoiceWalk(benchmark::State &state)
{
    holdOnly({});
    Dataset &data = dataset(int(state.range(0)));
    RecordSet &notas = data.notas;
    RecordSet &items = data.items;
    // From here on each move of the invoice list filters the items to the new current invoice, so
    // the inner loop below walks 20 rows and not the whole set.
    notas.afterScroll = [&data](RecordSet &) { data.followInvoice(); };
    // Fetched once, outside the loops; each asString() below then reads the row that is current at
    // that moment.
    Field invoiceBranch = notas.fieldByName(QStringLiteral("CDFILIAL"));
    Field invoiceEntry = notas.fieldByName(QStringLiteral("NRLANCTONF"));
    Field itemBranch = items.fieldByName(QStringLiteral("CDFILIAL"));
    Field itemEntry = items.fieldByName(QStringLiteral("NRLANCTONF"));
    qint64 matched = 0;
    for (auto _ : state) {
        notas.disableControls();
        items.disableControls();
        for (notas.first(); !notas.eof(); notas.next()) {
            const QString branch = invoiceBranch.asString();
            const QString entry = invoiceEntry.asString();
            for (items.first(); !items.eof(); items.next()) {
                // The filter has already chosen these rows, so each one should match: 10,000
                // invoices give 200,000 matches per iteration, which the check after the loop
                // relies on.
                if (itemBranch.asString() == branch && itemEntry.asString() == entry)
                    ++matched;
            }
        }
        notas.enableControls();
        items.enableControls();
    }
    // Both sets are shared, so the hook and the filter are taken off again before other benchmarks
    // use them.
    notas.afterScroll = nullptr;
    items.setFiltered(false);
    if (matched != qint64(state.iterations()) * data.invoices * ItemsPerInvoice)
        state.SkipWithError("the walk matched a wrong number of items");
    state.counters["invoices"] = data.invoices;
    state.counters["invoices/s"] =
        benchmark::Counter(double(data.invoices), benchmark::Counter::kIsIterationInvariantRate);
}

void sizes(benchmark::internal::Benchmark *b)
{
    // main() looks its figures up by these two sizes, so they have to change together. A Unit()
    // given after Apply() replaces the microseconds set here.
    b->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_KeyFilterSwitch)->Apply(sizes);
BENCHMARK(BM_KeyFilterSwitchNoView)->Apply(sizes);
BENCHMARK(BM_HashProbe)->Apply(sizes);
// A single load is enough, as the figure is a number of bytes and not a time to be averaged.
BENCHMARK(BM_ItemRowBytes)->Apply(sizes)->Iterations(1);
BENCHMARK(BM_ProxyModelKeyFilter)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteKeyQuery)->Apply(sizes);
BENCHMARK(BM_ItemPacketLoad)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsert)->Apply(sizes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ItemPacketLoadFiltered)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemPacketTakeOut)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvoiceWalk)->Apply(sizes)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the framework's own flags out of argv; whatever is left over is reported as
    // unrecognized and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Each target beside its anchor, both from this run (the median of
    // each one's repetitions).
    auto figure = [](const char *name, int size) { return figures().median({name, size}); };
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    // These must be sizes that the benchmarks ran with, otherwise median() gives -1 and the lines
    // drop out.
    const int large = 100000, small = 10000;
    const double rows = double(large) * ItemsPerInvoice;
    const double sw = figure("switch", large), probe = figure("hash probe", large), grid = figure("switch with grid", large);
    // A figure that was not measured is -1, for instance when --benchmark_filter left its
    // benchmark out. Each comparison is therefore printed only when both of its sides are there.
    if (sw > 0 && probe > 0) {
        std::printf("key filter switch, 2,000,000 items, no view: %.2f us; hash probe of the same key: %.2f us; %.2fx"
                    " (target <= 1.5x: %s)\n", sw / 1000, probe / 1000, sw / probe, verdict(sw <= 1.5 * probe));
        // The same switch with a tenth of the items: near 1x means that its cost hardly depends on
        // the size of the list.
        const double swSmall = figure("switch", small);
        if (swSmall > 0)
            std::printf("key filter switch, 200,000 vs 2,000,000 items: %.2f us vs %.2f us; %.2fx (target <= 1.3x: %s)\n",
                        swSmall / 1000, sw / 1000, sw / swSmall, verdict(sw <= 1.3 * swSmall));
        const double probeSmall = figure("hash probe", small);
        if (probeSmall > 0)
            std::printf("hash probe, 200,000 vs 2,000,000 items (the machine's own growth for a lookup): %.2f us vs %.2f us;"
                        " %.2fx\n", probeSmall / 1000, probe / 1000, probe / probeSmall);
        if (grid > 0)
            std::printf("key filter switch, 2,000,000 items, grid attached: %.2f us (%.2fx the hash probe)\n", grid / 1000,
                        grid / probe);
    }
    const double load = figure("packet load", large), insert = figure("sqlite insert", large);
    if (load > 0) {
        // Nanoseconds to rows per second: a load of 800,000,000 ns is 0.8 s, and 2,000,000 rows in
        // that time are 2.5 M rows/s, just meeting the target.
        const double rate = rows / (load / 1e9);
        std::printf("packet load, 2,000,000 rows: %.0f ms, %.2f M rows/s (target >= 2.5 M: %s)\n", load / 1e6, rate / 1e6,
                    verdict(rate >= 2.5e6));
        if (insert > 0)
            std::printf("SQLite in-memory insert of the same rows: %.0f ms; packet load is %.1fx faster (target >= 10x: %s)\n",
                        insert / 1e6, insert / load, verdict(insert >= 10 * load));
    }
    const double bytes = figure("bytes per row", large);
    if (bytes > 0)
        std::printf("item set held, key index included: %.0f bytes per row (target <= 150: %s)\n", bytes,
                    verdict(bytes <= 150));
    // A target that is not met shows in the printed verdict and leaves the exit code at 0.
    return 0;
}
