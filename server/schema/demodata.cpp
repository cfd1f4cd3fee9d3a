/*
 * Fills an empty database with a repeatable set of demo data, and empties one again. Loader writes
 * the small lookup tables, then gathers products, invoices and items in memory, where invoice()
 * derives the stock from the lines of each invoice, and at last writes the lists table by table.
 * loadDemoData() runs this in one transaction, commits it only if every step worked, and then
 * refreshes the statistics. All chance comes from seeded Dice, so the order of draws is part of
 * the result: a draw added, removed or moved changes what the same dice give afterwards.
 */
#include "server/demodata.h"
#include "server/batchinsert.h"
#include "server/decimal.h"
#include "server/receiptgenerator.h"

#include "records/checkdigits.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>

#include <map>
#include <random>
#include <tuple>

namespace server {

namespace {

// Every data table, children first (for the foreign keys).
const char *const dataTables[] = {"DIVERGENCIA", "MOVESTOQUE",   "ITEMENTRADA",  "ENTRADA",    "ESTOQUE",    "ITEMNOTATRANSF",
                                  "NOTATRANSF",  "PERFANALPROD", "SERIEENTRADA", "SESSAOOPER", "OPERFILIAL", "OPERADOR",
                                  "CODBARRAS",   "PRODUTO",      "TIPOOPERAC",   "FILIAL"};

// Deterministic on every platform: the engine is specified by the standard
// and the reduction to a range is our own.
class Dice
{
public:
    explicit Dice(quint64 seed) : m_engine(seed) {}
    // Both ends are included and hi must not be below lo. For between(1, 100) the remainder is 0
    // to 99, and adding lo makes it 1 to 100.
    qint64 between(qint64 lo, qint64 hi) { return lo + qint64(m_engine() % quint64(hi - lo + 1)); }
    // Takes one draw whatever the percentage, so changing a percentage does not by itself shift
    // the draws that follow.
    bool chance(int percent) { return between(1, 100) <= percent; }

private:
    std::mt19937_64 m_engine;
};

// Exit dates are counted from this fixed day and not from today, so that the same seed gives the
// same dates whenever it is loaded.
const QDate demoStart(2025, 1, 6);

struct Branch
{
    const char *code;
    const char *name;
};

// mixInvoices() draws an index from 0 to 3 into this array, so a row added or removed needs a
// change there too. The codes must keep four digits, because branchCnpj() builds on them.
constexpr Branch branches[] = {
    {"0001", "Matriz São Paulo"},
    {"0002", "Filial Campinas"},
    {"0003", "Filial Santos"},
    {"0004", "Filial Ribeirão Preto"},
};

struct OperationType
{
    const char *code;
    const char *name;
    const char *direction;
    const char *scope;
};

// The invoices made below use 51, 52 and 53 only; the other rows just fill the table.
constexpr OperationType operationTypes[] = {
    {"01", "Compra para comercialização", "E", "T"},
    {"02", "Devolução de venda", "E", "T"},
    {"51", "Transferência de mercadoria", "S", "L"},
    {"52", "Transferência de consumo", "S", "L"},
    {"53", "Transferência de ativo", "S", "L"},
    {"55", "Remessa para conserto", "S", "T"},
};

// Names are drawn by position in these three arrays, so adding or reordering an entry changes the
// names that a given seed produces.
const char *const nouns[] = {"Parafuso", "Porca", "Arruela", "Chapa", "Tubo", "Cabo", "Fita", "Luva",
                             "Válvula", "Conector", "Rolamento", "Correia", "Filtro", "Sensor", "Motor", "Bucha"};
const char *const materials[] = {"de aço", "galvanizado", "inox", "de cobre", "de nylon", "reforçado", "industrial",
                                 "de alumínio"};
const char *const sizes[] = {"6 mm", "8 mm", "10 mm", "12 mm", "1/2 pol", "3/4 pol", "1 pol", "2 m", "5 m", "20 m"};

// Amounts in stored units: thousandths of a quantity, hundredths of a value.
struct Line
{
    QString product;
    qint64 quantity;
    qint64 unitPrice;
    QString warehouse, location, lot, subLot;
};

// branch sends and receiving takes the goods; branch and entry together tie the items to their
// invoice. outcomeInvoices() fills the fields by position, so their order matters, and received
// comes last with a default so that only an invoice already received has to give it.
struct Invoice
{
    QString branch, entry, receiving, number, series, operation;
    QDate exit, issue;
    QList<Line> lines;
    bool received = false;
};

// The company's CNPJ root: each branch issues its invoices under it, the
// branch's number as the CNPJ's order (0001 .. 0004), with its two digits.
const QString cnpjRoot = QStringLiteral("45997418");

QString branchCnpj(const QString &branch)
{
    QString cnpj = cnpjRoot + branch;
    // The two identical calls give different digits: the first works on the 12 digits of root and
    // branch, the second on 13, with the first check digit included. Together they make the 14
    // digits of a CNPJ.
    cnpj += QString::number(records::modulo11Digit(cnpj));
    cnpj += QString::number(records::modulo11Digit(cnpj));
    return cnpj;
}

// The bar codes' EAN-13 prefix: 789, Brazil's, and a company number of
// our own; the next five digits number the codes in the order made.
const QString barcodePrefix = QStringLiteral("7891234");

using Position = std::tuple<QString, QString, QString, QString, QString, QString>;

// The literal amounts below are written as decimals; each is exact at its
// scale, so the conversion cannot fail.
qint64 units(double value, int scale)
{
    // At MoneyScale 2.35 gives 235, and at QuantityScale 10.5 gives 10500.
    qint64 u = 0;
    const DecimalStatus status = unitsFromDouble(value, scale, &u);
    Q_ASSERT(status == DecimalStatus::Ok);
    Q_UNUSED(status);
    return u;
}

// Serves for a single run(): the lists, the stock and the counters only grow and are not cleared,
// so a second run() would write the first one's rows again.
class Loader
{
public:
    // Codes and keys are drawn from dice of their own, so the rest of the
    // data set is what the same seed gave before they existed.
    Loader(DbConnection &c, quint64 seed) : m_c(c), m_codeDice(seed ^ 0x6261726b657973ULL) {}

    bool run(const DemoOptions &options, DemoSummary *summary, QString *error);

private:
    // Only gathers rows; the database is written in run(). Each call takes one draw from
    // m_codeDice, so the number of products made before also decides which products get a second
    // code.
    bool product(const QString &code, const QString &tree, const QString &name, QString *error)
    {
        Q_UNUSED(error);
        ++m_summary.products;
        m_products.append({code, tree, name});
        // One EAN-13, a second for about one product in four (another
        // packaging of the same goods).
        const int codes = m_codeDice.chance(25) ? 2 : 1;
        for (int i = 0; i < codes; ++i) {
            // Seven digits of prefix and five of counter make the 12 that the check digit is
            // computed from. The first head is 789123400001, its check digit 9, and the bar code
            // 7891234000019.
            const QString head = barcodePrefix + QStringLiteral("%1").arg(++m_barcodeCount, 5, 10, QLatin1Char('0'));
            const QString barcode = head + QString::number(records::gtinCheckDigit(head));
            m_barcodes.append({barcode, records::normalizedGtin(barcode), code});
        }
        return true;
    }
    // An invalid `to`, as QDate() gives, marks a version without an end. It is kept as a null that
    // still has the date type, so the column receives a typed null and not an empty value.
    bool profile(const QString &product, const QString &profile, int version, const char *controlled, QDate from,
                 QDate to, QString *error)
    {
        Q_UNUSED(error);
        m_profiles.append({product, profile, version, QString::fromLatin1(controlled), from,
                           to.isValid() ? QVariant(to) : QVariant(QMetaType::fromType<QDate>())});
        return true;
    }
    bool invoice(const Invoice &inv, QString *error);
    QVariant accessKey(const Invoice &inv);
    bool mixInvoices(Dice &dice, const DemoOptions &options, QString *error);
    bool outcomeInvoices(QString *error);

    DbConnection &m_c;
    DemoSummary m_summary;
    // Rows are gathered first and written table by table afterwards, parents
    // before children, because PostgreSQL checks foreign keys per statement.
    QList<QVariantList> m_products;
    QList<QVariantList> m_barcodes;
    QList<QVariantList> m_profiles;
    QList<QVariantList> m_invoices;
    QList<QVariantList> m_items;
    // Filled by outcomeInvoices() alone, with the entry of invoice 100007. Its value of 20.7 is
    // that invoice's total, 3 x 6.90, and has to follow if the line changes.
    QList<QVariantList> m_entries;
    // Lines that land on the same position add up here to one quantity. Being sorted, the map also
    // gives the rows in the same order on each load.
    std::map<Position, qint64> m_stock;  // thousandths
    int m_productCount = 0;
    Dice m_codeDice;
    int m_barcodeCount = 0;
};

// The NF-e access key the invoice's paper copy would carry: issued in São
// Paulo (35) in the month of its issue date by the sending branch, model
// 55, its series and number, normal emission. A series that is not a
// number (D1 of the outcome invoices, a paper series no NF-e can have)
// gets no key: such an invoice is found by its entry or invoice number.
QVariant Loader::accessKey(const Invoice &inv)
{
    bool seriesOk = false, numberOk = false;
    const int series = inv.series.toInt(&seriesOk);
    const int number = inv.number.toInt(&numberOk);
    // The limits are the widths the key has for these parts: three digits for the series and nine
    // for the number. An invoice turned away here takes no draw from m_codeDice.
    if (!seriesOk || !numberOk || series < 0 || series > 999 || number < 0 || number > 999999999)
        return QVariant(QMetaType::fromType<QString>());
    // cNF is the issuer's random part; it may not repeat the number.
    int code = int(m_codeDice.between(0, 99999999));
    // Moves on by one if the draw hit the invoice number; the remainder keeps the code within
    // eight digits, so 99999999 goes round to 0.
    if (code == number)
        code = (code + 1) % 100000000;
    // For invoice 100001 the parts are 35, 2501, the 14 digits of the CNPJ, 55, series 001, number
    // 000005001, emission 1, the eight-digit code and a check digit: 44 digits in all.
    const QString key = records::makeAccessKey(u"35", inv.issue.toString(QStringLiteral("yyMM")), branchCnpj(inv.branch), u"55",
                                               series, number, 1, code);
    Q_ASSERT(records::isValidAccessKey(key));
    return key;
}

// Turns one invoice into its row, its item rows and its share of the stock. Nothing is written
// yet, so it has no failure to report and returns true.
bool Loader::invoice(const Invoice &inv, QString *error)
{
    qint64 total = 0;
    int sequence = 0;
    for (const Line &line : inv.lines) {
        ++sequence;
        // thousandths x hundredths = hundred-thousandths, back to hundredths
        const qint64 lineTotal = roundedQuotient(line.quantity * line.unitPrice, 1000);
        // Every seventh line of an invoice gets 5 percent off: a line of 28200 (282.00) would get
        // 1410. The item keeps its full lineTotal beside the discount, while the invoice total
        // counts the difference.
        const qint64 discount = sequence % 7 == 0 ? roundedQuotient(lineTotal * 5, 100) : 0;
        total += lineTotal - discount;
        m_items.append({inv.branch, inv.entry, QStringLiteral("%1").arg(sequence, 4, 10, QLatin1Char('0')),
                        line.product, line.quantity, line.unitPrice, lineTotal, discount, line.warehouse,
                        line.location, line.lot, line.subLot});
        // Goods already received lie in the receiving branch, at the place the line names. Goods
        // under way still belong to the sender: they lie in its TransitWarehouse, with the
        // receiving branch's code as the location, and the line's own warehouse and location are
        // kept in the item only.
        if (inv.received)
            m_stock[{inv.receiving, line.warehouse, line.location, line.product, line.lot, line.subLot}] += line.quantity;
        else
            m_stock[{inv.branch, TransitWarehouse, inv.receiving, line.product, line.lot, line.subLot}] += line.quantity;
        ++m_summary.items;
    }
    ++m_summary.invoices;
    Q_UNUSED(error);
    // The sender fills both CDFILIAL and CDFILIEMIT, as it also issues the invoice. The values
    // must stay in the order of the NOTATRANSF columns listed in run().
    m_invoices.append({inv.branch, inv.entry, inv.exit, inv.number, inv.series, total, inv.receiving, inv.branch, inv.issue,
                       inv.operation, QStringLiteral("01"), inv.received ? QStringLiteral("S") : QStringLiteral("N"),
                       accessKey(inv)});
    return true;
}

// Adds eight fixed invoices from branch 0001, each set up as a case of its own. Their entries
// start at 100001 and their numbers at 5001, clear of the mix, which starts at 200000 and 10000.
bool Loader::outcomeInvoices(QString *error)
{
    const QString a = QStringLiteral("0001"), b = QStringLiteral("0002");
    // Products of their own, so the mix never touches their stock.
    const struct { const char *code, *tree, *name; } own[] = {
        {"PRD100", "01010010001", "Caixa de papelão 40x30"},
        {"PRD101", "01010010002", "Fita adesiva transparente 45 mm"},
        {"PRD102", "01010010003", "Etiqueta térmica 100x50"},
        {"PRD900", "09090090001", "Reagente de laboratório"},
        {"PRD901", "09090090002", "Solvente industrial"},
    };
    for (const auto &p : own) {
        if (!product(QString::fromLatin1(p.code), QString::fromLatin1(p.tree), QString::fromUtf8(p.name), error))
            return false;
    }
    // PRD900: version-controlled profile whose only version ended in 2020.
    // PRD901: the same profile family with a second version still in force.
    if (!profile(QStringLiteral("PRD900"), QStringLiteral("PA-LAB"), 1, "S", QDate(2020, 1, 1), QDate(2020, 12, 31), error)
        || !profile(QStringLiteral("PRD901"), QStringLiteral("PA-QUIM"), 1, "S", QDate(2019, 1, 1), QDate(2020, 12, 31), error)
        || !profile(QStringLiteral("PRD901"), QStringLiteral("PA-QUIM"), 2, "S", QDate(2021, 1, 1), QDate(), error)
        || !profile(QStringLiteral("PRD100"), QStringLiteral("PA-EMB"), 1, "N", QDate(2018, 1, 1), QDate(2018, 12, 31), error))
        return false;

    // line("PRD100", 120, 2.35, ...) gives a quantity of 120000 and a price of 235. Warehouse,
    // location and sub-lot are the same for all, so the lot, different in each line below, is what
    // keeps their stock positions apart.
    auto line = [](const char *product, double quantity, double price, const char *lot) {
        return Line{QString::fromLatin1(product), units(quantity, QuantityScale), units(price, MoneyScale),
                    QStringLiteral("AL01"), QStringLiteral("L01"), QString::fromLatin1(lot), QStringLiteral("0001")};
    };
    // What sets them apart: 100002 has a series that run() registers for no branch; 100003 holds
    // PRD900, whose profile has expired, and 100006 holds PRD901, whose second version is open;
    // 100004 and 100005 use operations 52 and 53; 100005 was issued 20 days before its exit, in
    // the year before; 100007 is already received; and 100008 goes to branch 0003 while the others
    // go to 0002.
    const QList<Invoice> invoices{
        {a, QStringLiteral("100001"), b, QStringLiteral("000005001"), QStringLiteral("1"), QStringLiteral("51"),
         demoStart, demoStart, {line("PRD100", 120, 2.35, "LT25-0001"), line("PRD101", 48, 6.9, "LT25-0002"), line("PRD102", 10.5, 31.2, "LT25-0003")}},
        {a, QStringLiteral("100002"), b, QStringLiteral("000005002"), QStringLiteral("D1"), QStringLiteral("51"),
         demoStart.addDays(1), demoStart.addDays(1), {line("PRD100", 30, 2.35, "LT25-0004"), line("PRD101", 12, 6.9, "LT25-0005")}},
        {a, QStringLiteral("100003"), b, QStringLiteral("000005003"), QStringLiteral("1"), QStringLiteral("51"),
         demoStart.addDays(1), demoStart.addDays(1), {line("PRD101", 6, 6.9, "LT25-0006"), line("PRD900", 2.5, 189.0, "LT25-0007"), line("PRD102", 4, 31.2, "LT25-0008")}},
        {a, QStringLiteral("100004"), b, QStringLiteral("000005004"), QStringLiteral("1"), QStringLiteral("52"),
         demoStart.addDays(2), demoStart.addDays(2), {line("PRD102", 10, 31.2, "LT25-0009"), line("PRD100", 5, 2.35, "LT25-0010")}},
        {a, QStringLiteral("100005"), b, QStringLiteral("000005005"), QStringLiteral("2"), QStringLiteral("53"),
         demoStart.addDays(3), QDate(2024, 12, 20), {line("PRD100", 1, 2.35, "LT24-0099")}},
        {a, QStringLiteral("100006"), b, QStringLiteral("000005006"), QStringLiteral("1"), QStringLiteral("51"),
         demoStart.addDays(4), demoStart.addDays(3), {line("PRD901", 20, 54.0, "LT25-0011")}},
        {a, QStringLiteral("100007"), b, QStringLiteral("000005007"), QStringLiteral("1"), QStringLiteral("51"),
         demoStart.addDays(-1), demoStart.addDays(-1), {line("PRD101", 3, 6.9, "LT25-0012")}, true},
        {a, QStringLiteral("100008"), QStringLiteral("0003"), QStringLiteral("000005008"), QStringLiteral("1"),
         QStringLiteral("51"), demoStart, demoStart, {line("PRD102", 7, 31.2, "LT25-0013")}},
    };
    // Must come before the stock is adjusted below. invoice() adds to a position, so if the 4000
    // for invoice 100004 were set first, its 10 units would bring it to 14000.
    for (const Invoice &inv : invoices) {
        if (!invoice(inv, error))
            return false;
    }
    // 100004: part of the transit was adjusted away after the exit.
    m_stock[{a, TransitWarehouse, b, QStringLiteral("PRD102"), QStringLiteral("LT25-0009"), QStringLiteral("0001")}] = 4000;
    // 100001 lands on a position that already holds stock.
    m_stock[{b, QStringLiteral("AL01"), QStringLiteral("L01"), QStringLiteral("PRD100"), QStringLiteral("LT25-0001"), QStringLiteral("0001")}] += 50000;

    // 100007 was received before: its entry exists.
    m_entries.append({a, QStringLiteral("100007"), b, b, QStringLiteral("sistema"),
                      QDateTime(demoStart.addDays(-1), QTime(9, 0), Qt::UTC), QStringLiteral("000005007"),
                      QStringLiteral("1"), units(20.7, MoneyScale)});
    return true;
}

bool Loader::mixInvoices(Dice &dice, const DemoOptions &options, QString *error)
{
    // A positive uniformInvoices fixes the number of invoices, the route and the lines per
    // invoice, over 2000 products. Otherwise scale decides: 3 gives 300 invoices and 350 products,
    // the products stop growing at 2000 from scale 20 on, and 0 or less gives 150 products and no
    // invoices.
    const bool uniform = options.uniformInvoices > 0;
    const int invoiceCount = uniform ? options.uniformInvoices : 100 * std::max(0, options.scale);
    m_productCount = uniform ? 2000 : std::min(2000, 100 * std::max(1, options.scale) + 50);
    for (int p = 1; p <= m_productCount; ++p) {
        const QString code = QStringLiteral("P%1").arg(p, 6, 10, QLatin1Char('0'));
        // Eleven digits, in groups of 2, 2, 3 and 4: product 25 gives 06, 05, 025 and 0025, so
        // 06050250025. The last group is the product's own number, which keeps the codes distinct.
        const QString tree = QStringLiteral("%1%2%3%4")
                                 .arg(p % 20 + 1, 2, 10, QLatin1Char('0'))
                                 .arg(p % 7 + 1, 2, 10, QLatin1Char('0'))
                                 .arg(p % 300, 3, 10, QLatin1Char('0'))
                                 .arg(p, 4, 10, QLatin1Char('0'));
        // One draw per statement: the order of a call's arguments is the
        // compiler's choice, and the names must be the same on every machine.
        const char *noun = nouns[dice.between(0, std::size(nouns) - 1)];
        const char *material = materials[dice.between(0, std::size(materials) - 1)];
        const char *size = sizes[dice.between(0, std::size(sizes) - 1)];
        const QString name = QStringLiteral("%1 %2 %3").arg(QString::fromUtf8(noun),
                                                            QString::fromUtf8(material),
                                                            QString::fromUtf8(size));
        if (!product(code, tree, name, error))
            return false;
        // The second draw happens only when the first fails, so about 30 products in 100 get an
        // open version marked S, about 7 an expired one marked N, and the rest no profile.
        if (dice.chance(30)) {
            if (!profile(code, QStringLiteral("PA-%1").arg(p % 9 + 1), 1, "S", QDate(2024, 1, 1), QDate(), error))
                return false;
        } else if (dice.chance(10)) {
            if (!profile(code, QStringLiteral("PA-GER"), 1, "N", QDate(2019, 1, 1), QDate(2019, 12, 31), error))
                return false;
        }
    }
    for (int i = 0; i < invoiceCount; ++i) {
        Invoice inv;
        // In uniform mode the test stops before chance(), so no draw is taken. In the mix half of
        // the invoices are sent from 0001 to 0002 here, and the free choice below adds a few more.
        if (uniform || dice.chance(50)) {
            inv.branch = QStringLiteral("0001");
            inv.receiving = QStringLiteral("0002");
        } else {
            const int from = int(dice.between(0, 3));
            // Stepping 1 to 3 places on, round the four branches, cannot lead back to the sender:
            // from 3, a step of 1 gives 0.
            const int to = (from + int(dice.between(1, 3))) % 4;
            inv.branch = QString::fromLatin1(branches[from].code);
            inv.receiving = QString::fromLatin1(branches[to].code);
        }
        inv.entry = QStringLiteral("%1").arg(200000 + i);
        inv.number = QStringLiteral("%1").arg(10000 + i, 9, 10, QLatin1Char('0'));
        inv.series = dice.chance(70) ? QStringLiteral("1") : QStringLiteral("2");
        const int op = int(dice.between(1, 100));
        // One draw from 1 to 100 shares out the operations: 60 percent 51, 25 percent 52 and 15
        // percent 53.
        inv.operation = op <= 60 ? QStringLiteral("51") : op <= 85 ? QStringLiteral("52") : QStringLiteral("53");
        inv.exit = demoStart.addDays(dice.between(0, 89));
        // The issue is up to two days before the exit, so it can fall just before demoStart.
        inv.issue = inv.exit.addDays(-dice.between(0, 2));
        const int lines = uniform ? options.itemsPerInvoice : int(dice.between(1, 39));
        for (int l = 0; l < lines; ++l) {
            Line line;
            // Draws among the codes made in the loop above, so each item refers to a product that
            // exists.
            line.product = QStringLiteral("P%1").arg(dice.between(1, m_productCount), 6, 10, QLatin1Char('0'));
            const qint64 whole = dice.between(1, 200);      // two draws, in this order
            // Gives 1.000 to 200.999 in thousandths. With prices from 1.00 to 500.00 the product
            // taken in invoice() stays near 10 thousand million at most, far within a qint64.
            line.quantity = whole * 1000 + dice.between(0, 999);
            line.unitPrice = dice.between(100, 50000);
            line.warehouse = QStringLiteral("AL0%1").arg(dice.between(1, 3));
            line.location = QStringLiteral("L%1").arg(dice.between(1, 20), 2, 10, QLatin1Char('0'));
            line.lot = QStringLiteral("LT25-%1").arg(dice.between(1, 9999), 4, 10, QLatin1Char('0'));
            line.subLot = QStringLiteral("%1").arg(dice.between(1, 3), 4, 10, QLatin1Char('0'));
            inv.lines.append(line);
        }
        if (!invoice(inv, error))
            return false;
    }
    return true;
}

bool Loader::run(const DemoOptions &options, DemoSummary *summary, QString *error)
{
    {
        // FILIAL is the first table a load fills, so a single row there is enough to refuse. The
        // check comes before anything is written.
        QSqlQuery q(m_c.db());
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL"))) {
            *error = QStringLiteral("cannot read branches: %1").arg(describe(q.lastError()));
            return false;
        }
        if (q.next() && q.value(0).toLongLong() > 0) {
            *error = QStringLiteral("the database already holds data; load the demo into an empty database "
                                    "(or use --replace to empty it first)");
            return false;
        }
    }
    BatchInsert filial(m_c, QStringLiteral("FILIAL"), {QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL")});
    BatchInsert tipos(m_c, QStringLiteral("TIPOOPERAC"),
                      {QStringLiteral("CDTIPOOPER"), QStringLiteral("NMTIPOOPER"), QStringLiteral("IDENTRSAIDOP"),
                       QStringLiteral("IDORIGDESTOP")});
    BatchInsert series(m_c, QStringLiteral("SERIEENTRADA"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERIE")});
    for (const Branch &b : branches) {
        // Each branch gets series 1 and 2, the two that the mix draws from.
        if (!filial.add({QString::fromLatin1(b.code), QString::fromUtf8(b.name)}, error)
            || !series.add({QString::fromLatin1(b.code), QStringLiteral("1")}, error)
            || !series.add({QString::fromLatin1(b.code), QStringLiteral("2")}, error))
            return false;
        ++m_summary.branches;
    }
    for (const OperationType &t : operationTypes) {
        if (!tipos.add({QString::fromLatin1(t.code), QString::fromUtf8(t.name), QString::fromLatin1(t.direction),
                        QString::fromLatin1(t.scope)},
                       error))
            return false;
        ++m_summary.operationTypes;
    }
    // FILIAL is flushed before SERIEENTRADA, whose rows name its branches.
    if (!filial.flush(error) || !tipos.flush(error) || !series.flush(error))
        return false;

    // outcomeInvoices() does not use these dice, so switching it on or off leaves the products,
    // routes and quantities of the mix as they were. Its bar codes and access keys do change,
    // because both methods draw those from m_codeDice.
    Dice dice(options.seed);
    if (options.outcomeInvoices && !outcomeInvoices(error))
        return false;
    if (!mixInvoices(dice, options, error))
        return false;
    // Values go to columns by position, so a column list below and the append() that fills its
    // rows have to change together. The flush completes one table before the next, which may refer
    // to it, is begun.
    auto write = [&](const QString &table, const QStringList &columns, const QList<QVariantList> &rows) {
        BatchInsert insert(m_c, table, columns);
        for (const QVariantList &row : rows) {
            if (!insert.add(row, error))
                return false;
        }
        return insert.flush(error);
    };
    if (!write(QStringLiteral("PRODUTO"), {QStringLiteral("CDPRODUTO"), QStringLiteral("CDARVPROD"), QStringLiteral("NMPRODUTO")},
               m_products)
        || !write(QStringLiteral("CODBARRAS"),
                  {QStringLiteral("CDBARRAS"), QStringLiteral("CDGTIN"), QStringLiteral("CDPRODUTO")}, m_barcodes)
        || !write(QStringLiteral("PERFANALPROD"),
                  {QStringLiteral("CDPRODUTO"), QStringLiteral("CDPERFANAL"), QStringLiteral("NRVERSAO"),
                   QStringLiteral("IDCONTVERS"), QStringLiteral("DTINIVIGE"), QStringLiteral("DTFIMVIGE")},
                  m_profiles)
        || !write(QStringLiteral("NOTATRANSF"),
                  {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("DTENTRSAID"),
                   QStringLiteral("NRNOTAFISC"), QStringLiteral("CDSERIE"), QStringLiteral("VRNOTAFISC"),
                   QStringLiteral("CDFILIRECE"), QStringLiteral("CDFILIEMIT"), QStringLiteral("DTEMISSAO"),
                   QStringLiteral("CDTIPOOPER"), QStringLiteral("CDEMPRESA"), QStringLiteral("IDRECEBIDA"),
                   QStringLiteral("CDCHAVENFE")},
                  m_invoices)
        || !write(QStringLiteral("ITEMNOTATRANSF"),
                  {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD"),
                   QStringLiteral("CDPRODUTO"), QStringLiteral("QTITEMPROD"), QStringLiteral("VRUNITITEM"),
                   QStringLiteral("VRTOTAITEM"), QStringLiteral("VRDESCITEM"), QStringLiteral("CDALMOXARIFE"),
                   QStringLiteral("CDLOCALESTOQ"), QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE")},
                  m_items)
        || !write(QStringLiteral("ENTRADA"),
                  {QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("CDFILIRECE"),
                   QStringLiteral("CDFILIPROC"), QStringLiteral("CDOPERADOR"), QStringLiteral("DTHRENTRADA"),
                   QStringLiteral("NRNOTAFISC"), QStringLiteral("CDSERIE"), QStringLiteral("VRNOTAFISC")},
                  m_entries))
        return false;

    BatchInsert stock(m_c, QStringLiteral("ESTOQUE"),
                      {QStringLiteral("CDFILIAL"), QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"),
                       QStringLiteral("CDPRODUTO"), QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE"),
                       QStringLiteral("QTESTOQUE")});
    // The six parts of Position are the columns that identify a row of ESTOQUE, so two lines on
    // one position cannot become two rows with the same key.
    for (const auto &[position, quantity] : m_stock) {
        const auto &[branch, warehouse, location, productCode, lot, subLot] = position;
        if (!stock.add({branch, warehouse, location, productCode, lot, subLot, quantity}, error))
            return false;
    }
    if (!stock.flush(error))
        return false;
    m_summary.barcodes = int(m_barcodes.size());
    *summary = m_summary;
    return true;
}

} // namespace

// *summary is set only on full success; until then the counts stay in a local copy. Both the
// loader and its main dice start from options.seed.
bool loadDemoData(DbConnection &connection, const DemoOptions &options, DemoSummary *summary, QString *error)
{
    Transaction tx(connection);
    QSqlError sqlError;
    if (!tx.begin(&sqlError)) {
        *error = describe(sqlError);
        return false;
    }
    Loader loader(connection, options.seed);
    DemoSummary done;
    if (!loader.run(options, &done, error))
        return false;
    // The commit comes before the statistics are gathered, so they describe rows that are already
    // final.
    if (!tx.commit(&sqlError)) {
        *error = describe(sqlError);
        return false;
    }
    // Fresh statistics, so the planner knows the new tables' sizes at once.
    // Our tables only: a plain ANALYZE also visits the system catalogues,
    // and PostgreSQL warns about each one a role that is not a superuser may
    // not analyze.
    for (const char *table : dataTables) {
        // The rows are committed by now, so a false from this loop does not mean the database is
        // still empty.
        QSqlQuery analyze(connection.db());
        if (!analyze.exec(QStringLiteral("ANALYZE %1").arg(QString::fromLatin1(table)))) {
            *error = QStringLiteral("cannot analyze the loaded tables: %1").arg(describe(analyze.lastError()));
            return false;
        }
    }
    *summary = done;
    return true;
}

// Empties more than a demo load fills: operators, sessions, stock movements and divergences go
// too. One transaction holds all the deletes, so it is all tables or none, and afterwards run()
// finds no branches and accepts a new load.
bool clearAllData(DbConnection &connection, QString *error)
{
    Transaction tx(connection);
    QSqlError sqlError;
    if (!tx.begin(&sqlError)) {
        *error = describe(sqlError);
        return false;
    }
    // Follows the order of dataTables: a parent emptied before its children would break their
    // foreign keys, so a new table has to be listed ahead of those it refers to.
    for (const char *table : dataTables) {
        QSqlQuery q(connection.db());
        if (!q.exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table)))) {
            *error = QStringLiteral("cannot empty %1: %2").arg(QString::fromLatin1(table), describe(q.lastError()));
            return false;
        }
    }
    if (!tx.commit(&sqlError)) {
        *error = describe(sqlError);
        return false;
    }
    return true;
}

} // namespace server
