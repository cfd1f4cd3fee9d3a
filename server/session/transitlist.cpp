/*
 * Lists the transfer invoices not yet received that an operator may see, totals them by age band,
 * by pair of branches and overall, and turns the result into its wire answer and back.
 * transitCall() checks the arguments, readTransit() fills a TransitList from the database, and
 * transitAnswer() packs it into five parts: date, invoices, pairs, bands and grand total.
 * transitFromAnswer() reads the same five parts by position, so a change of order or type on one
 * side must be made on the other. Money is a whole number of units in memory and a double in the
 * two packets.
 */
#include "server/transitlist.h"
#include "server/log.h"
#include "server/oledate.h"
#include "server/packetio.h"

#include "protocol/errors.h"
#include "protocol/value.h"
#include "records/decimal.h"
#include "records/fieldnames.h"
#include "records/layouts.h"

#include <QSqlQuery>

#include <cmath>
#include <limits>
#include <map>

namespace server {

namespace {

using protocol::Reply;
namespace codes = protocol::codes;

// The date keeps its own type on the wire: transitFromAnswer() accepts this type alone and would
// not take a bare number for a date.
QVariant wireDate(QDate d)
{
    return QVariant::fromValue(protocol::OleDate{oleFromDate(d)});
}

// Dates come back as QDate from PostgreSQL and as ISO text from SQLite.
QDate dateOf(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate();
    // The first ten characters drop a time of day: "2024-03-05T10:00:00" is read as "2024-03-05".
    // Other text gives an invalid date, which readTransit() counts as age 0.
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

// Called for each invoice on its pair, its band and the grand total, which keeps the three sums in
// agreement.
void add(TransitTotal *total, const TransitInvoice &invoice)
{
    ++total->invoices;
    total->value += invoice.value;
    total->items += invoice.items;
}

} // namespace

// The upper limits are inclusive: 2 days is band 0, 3 and 7 are band 1, 8 and 30 are band 2, and
// 31 is band 3. The names in transitBandName() repeat these limits and must change with them.
int transitBand(int ageDays)
{
    return ageDays <= 2 ? 0 : ageDays <= 7 ? 1 : ageDays <= 30 ? 2 : 3;
}

QString transitBandName(int band)
{
    static const char *const names[TransitBandCount] = {"0-2", "3-7", "8-30", "31+"};
    // A band out of range takes the nearest name instead of reading past the array: -1 gives
    // "0-2".
    return QString::fromLatin1(names[std::clamp(band, 0, TransitBandCount - 1)]);
}

// Runs two statements: the operator's branches, then the pending invoices that leave from or go to
// one of them. An operator without branches gets true and a list with named but empty bands, not
// an error. On false, *error holds the reason and the list is not to be used.
bool readTransit(DbConnection &connection, const QString &operatorName, const QString &sending,
                 const QString &receiving, QDate today, TransitList *list, QString *error)
{
    *list = {};
    list->today = today;
    // Begun before the first statement, so that the rights and the invoices are both read under
    // it.
    ReadSnapshot snapshot(connection);
    QSqlError sqlError;
    if (!snapshot.begin(&sqlError)) {
        *error = describe(sqlError);
        return false;
    }
    // The operator's branches first (none for a disabled operator), so the
    // list's statement is a plain filter the planner can use an index for.
    QStringList rights;
    {
        // The inner scope ends this query, and its open result, before the list's statement runs.
        QSqlQuery r(connection.db());
        r.prepare(QStringLiteral("SELECT r.CDFILIAL FROM OPERFILIAL r JOIN OPERADOR o ON o.CDOPERADOR = r.CDOPERADOR"
                                 " WHERE r.CDOPERADOR = ? AND o.IDATIVO = 'S'"));
        r.addBindValue(operatorName);
        if (!r.exec()) {
            *error = describe(r.lastError());
            return false;
        }
        while (r.next())
            rights << r.value(0).toString();
    }
    // The bands are set up before the early return below, so an empty list still names each of
    // them.
    list->bands.resize(TransitBandCount);
    for (int b = 0; b < TransitBandCount; ++b)
        list->bands[b].band = transitBandName(b);
    if (rights.isEmpty())
        return true;
    // Three branches give "?, ?, ?". No branches would give "IN ()", which PostgreSQL rejects; the
    // return above keeps that from happening.
    const QString marks = QStringList(rights.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    // The pending invoices' items counted once, grouped, rather than once per
    // invoice.
    QString where = QStringLiteral(" WHERE n.IDRECEBIDA <> 'S' AND (n.CDFILIAL IN (%1) OR n.CDFILIRECE IN (%1))").arg(marks);
    // The filter tests the branches twice, as sender and as receiver, so they are bound twice:
    // branches A and B give A, B, A, B.
    QVariantList values = QVariantList(rights.begin(), rights.end()) + QVariantList(rights.begin(), rights.end());
    // Both filters are joined with AND to the rights, so they can narrow the list but not widen
    // it. Asking for a sender outside the operator's branches still shows its invoices to a
    // receiver that is one of them.
    if (!sending.isEmpty()) {
        where += QStringLiteral(" AND n.CDFILIAL = ?");
        values << sending;
    }
    if (!receiving.isEmpty()) {
        where += QStringLiteral(" AND n.CDFILIRECE = ?");
        values << receiving;
    }
    // The same filter text goes into the subquery and the outer statement. It works in both
    // because each names NOTATRANSF "n". The left join keeps invoices without items, and COALESCE
    // makes their count 0.
    QString sql = QStringLiteral(
        "SELECT n.CDFILIAL, n.CDFILIRECE, n.NRLANCTONF, n.NRNOTAFISC, n.CDSERIE, n.DTENTRSAID, n.VRNOTAFISC,"
        " COALESCE(c.N, 0) FROM NOTATRANSF n"
        " LEFT JOIN (SELECT i.CDFILIAL, i.NRLANCTONF, COUNT(*) AS N FROM ITEMNOTATRANSF i"
        "  JOIN NOTATRANSF n ON n.CDFILIAL = i.CDFILIAL AND n.NRLANCTONF = i.NRLANCTONF%1"
        "  GROUP BY i.CDFILIAL, i.NRLANCTONF) c ON c.CDFILIAL = n.CDFILIAL AND c.NRLANCTONF = n.NRLANCTONF%1")
                      .arg(where);
    // The filter stands in the statement twice, so its values are needed twice, in the same order:
    // two branches and a sender are 5 values, bound as 10.
    values = values + values;
    // Sending and receiving branch must come first in the order: the loop below starts a new pair
    // total whenever either changes, and unsorted rows would split a pair into several totals.
    sql += QStringLiteral(" ORDER BY n.CDFILIAL, n.CDFILIRECE, n.DTENTRSAID, n.NRLANCTONF");
    QSqlQuery q(connection.db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = describe(q.lastError());
        return false;
    }
    for (const QVariant &v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec()) {
        *error = describe(q.lastError());
        return false;
    }
    while (q.next()) {
        TransitInvoice invoice;
        invoice.sending = q.value(0).toString();
        invoice.receiving = q.value(1).toString();
        invoice.entry = q.value(2).toString();
        invoice.number = q.value(3).toString();
        invoice.series = q.value(4).toString();
        invoice.exit = dateOf(q.value(5));
        // Whole days since the exit: 1 March seen on 9 March is 8 days, band "8-30". An exit after
        // today, or no valid date, counts as 0 and lands in the first band.
        invoice.ageDays = invoice.exit.isValid() ? int(std::max<qint64>(0, invoice.exit.daysTo(today))) : 0;
        // Kept as a whole number, so the totals add up without rounding; transitAnswer() converts
        // it for the packets.
        invoice.value = q.value(6).toLongLong();
        invoice.items = q.value(7).toInt();
        // Rows come by pair, so a pair's total is the last one or a new one.
        if (list->pairs.isEmpty() || list->pairs.last().sending != invoice.sending
            || list->pairs.last().receiving != invoice.receiving)
            list->pairs.append({invoice.sending, invoice.receiving, {}, 0, 0, 0});
        add(&list->pairs.last(), invoice);
        add(&list->bands[transitBand(invoice.ageDays)], invoice);
        add(&list->total, invoice);
        // Moved last, because the three totals above still read the invoice.
        list->invoices.append(std::move(invoice));
    }
    // next() returns false both at the end and on a read error, so the error has to be asked for.
    // A list cut short is emptied, since its totals would look complete.
    if (q.lastError().isValid()) {
        *error = describe(q.lastError());
        *list = {};
        return false;
    }
    return true;
}

// Packs a list for the wire. The packets' number cells take doubles, hence the casts of counts;
// the bands and the grand total are plain lists and keep their whole numbers, money included.
QVariantList transitAnswer(const TransitList &list)
{
    using namespace records::fields;
    PacketWriter invoices(records::layouts::cdsTransito());
    invoices.reserve(list.invoices.size());
    // The positions are looked up once, ahead of the loop, rather than by name for each invoice.
    const int iSending = invoices.column(CDFILIAL), iReceiving = invoices.column(CDFILIRECE),
              iEntry = invoices.column(NRLANCTONF), iNumber = invoices.column(NRNOTAFISC), iSeries = invoices.column(CDSERIE),
              iExit = invoices.column(DTENTRSAID), iDays = invoices.column(NRDIAS), iValue = invoices.column(VRNOTAFISC),
              iItems = invoices.column(QTITENS);
    for (const TransitInvoice &i : list.invoices) {
        QVariantList &row = invoices.newRow();
        row[iSending] = i.sending;
        row[iReceiving] = i.receiving;
        row[iEntry] = i.entry;
        row[iNumber] = i.number;
        row[iSeries] = i.series;
        // Without a valid date the cell stays as newRow() made it.
        if (i.exit.isValid())
            row[iExit] = oleFromDate(i.exit);
        row[iDays] = double(i.ageDays);
        row[iValue] = records::doubleFromUnits(i.value, records::MoneyScale);
        row[iItems] = double(i.items);
    }
    PacketWriter pairs(records::layouts::cdsTransitoPares());
    for (const TransitTotal &p : list.pairs) {
        QVariantList &row = pairs.newRow();
        row[pairs.column(CDFILIAL)] = p.sending;
        row[pairs.column(CDFILIRECE)] = p.receiving;
        row[pairs.column(QTNOTAS)] = double(p.invoices);
        row[pairs.column(VRNOTAFISC)] = records::doubleFromUnits(p.value, records::MoneyScale);
        row[pairs.column(QTITENS)] = double(p.items);
    }
    QVariantList bands;
    for (const TransitTotal &b : list.bands)
        bands.append(QVariant(QVariantList{b.band, b.invoices, b.value, b.items}));
    // The position of each part is its only label: transitFromAnswer() expects the date at 0, the
    // packets at 1 and 2, the bands at 3 and a three-value total at 4.
    return {wireDate(list.today), invoices.encode(), pairs.encode(), bands,
            QVariantList{list.total.invoices, list.total.value, list.total.items}};
}

namespace {

// A whole number of a packet's float cell; false when it is none or
// outside [0, limit].
bool wholeCell(const PacketReader &reader, qsizetype row, const QString &field, double limit, qint64 *value, QString *error)
{
    double d = 0;
    if (!reader.number(row, field, &d, error))
        return false;
    // Written as a negated range test so that NaN, which fails any comparison, is refused too. 2.5
    // fails the second test. Both come before the cast to qint64, which is undefined for a value
    // out of its range.
    if (!(d >= 0 && d <= limit) || d != std::floor(d)) {
        *error = QStringLiteral("row %1: %2 is not a count: %3").arg(row + 1).arg(field).arg(d);
        return false;
    }
    *value = qint64(d);
    return true;
}

// The way back from transitAnswer()'s doubleFromUnits(): the double becomes whole units at the
// same scale, and one that cannot be converted is refused with the row, counted from 1, and the
// field.
bool moneyCell(const PacketReader &reader, qsizetype row, const QString &field, qint64 *cents, QString *error)
{
    double d = 0;
    if (!reader.number(row, field, &d, error))
        return false;
    const records::DecimalStatus status = records::unitsFromDouble(d, records::MoneyScale, cents);
    if (status != records::DecimalStatus::Ok) {
        *error = QStringLiteral("row %1: %2: %3").arg(row + 1).arg(field, records::decimalStatusText(status));
        return false;
    }
    return true;
}

// Stops at the first cell that cannot be read, with the cells before it already written to their
// targets.
bool textCells(const PacketReader &reader, qsizetype row, std::initializer_list<std::pair<QString, QString *>> cells,
               QString *error)
{
    for (const auto &[field, value] : cells) {
        if (!reader.text(row, field, value, error))
            return false;
    }
    return true;
}

} // namespace

// Rebuilds a TransitList from transitAnswer()'s parts. The ages, pairs, bands and grand total are
// taken as sent, not worked out again from the invoices. On false, *error says which part was
// refused.
bool transitFromAnswer(const QVariant &answer, TransitList *list, QString *error)
{
    using namespace records::fields;
    *list = {};
    const QVariantList parts = answer.toList();
    auto date = [](const QVariant &v) {
        // The exact type is asked for besides canConvert(), which would also accept types merely
        // convertible to a date. Anything else gives an invalid date and does not refuse the
        // answer.
        return v.canConvert<protocol::OleDate>() && v.metaType() == QMetaType::fromType<protocol::OleDate>()
                   ? dateFromOle(v.value<protocol::OleDate>().days).value_or(QDate())
                   : QDate();
    };
    // Types are checked before the values are used, because QVariant converts quietly:
    // toByteArray() on a string would give bytes that are no packet.
    if (answer.metaType().id() != QMetaType::QVariantList || parts.size() != 5
        || parts[1].metaType().id() != QMetaType::QByteArray || parts[2].metaType().id() != QMetaType::QByteArray
        || parts[4].toList().size() != 3) {
        *error = QStringLiteral("the answer is not a transit list");
        return false;
    }
    list->today = date(parts[0]);
    // Counts beyond what an int holds are not a list's.
    constexpr double maxCount = std::numeric_limits<int>::max();
    PacketReader invoices(records::layouts::cdsTransito());
    if (!invoices.load(parts[1].toByteArray(), error)) {
        *error = QStringLiteral("the invoices: %1").arg(*error);
        return false;
    }
    list->invoices.reserve(invoices.rowCount());
    for (qsizetype r = 0; r < invoices.rowCount(); ++r) {
        TransitInvoice i;
        double exit = 0;
        qint64 days = 0, items = 0;
        // The tests run left to right and stop at the first failure, so *error speaks of that
        // cell; the prefix added below names the packet.
        if (!textCells(invoices, r,
                       {{CDFILIAL, &i.sending},
                        {CDFILIRECE, &i.receiving},
                        {NRLANCTONF, &i.entry},
                        {NRNOTAFISC, &i.number},
                        {CDSERIE, &i.series}},
                       error)
            || !invoices.number(r, DTENTRSAID, &exit, error) || !wholeCell(invoices, r, NRDIAS, maxCount, &days, error)
            || !moneyCell(invoices, r, VRNOTAFISC, &i.value, error)
            || !wholeCell(invoices, r, QTITENS, maxCount, &items, error)) {
            *error = QStringLiteral("the invoices: %1").arg(*error);
            *list = {};
            return false;
        }
        // A number that dateFromOle() cannot turn into a date leaves the exit invalid and keeps
        // the invoice.
        i.exit = dateFromOle(exit).value_or(QDate());
        // These casts lose nothing: wholeCell() has held both numbers to what an int can store.
        i.ageDays = int(days);
        i.items = int(items);
        list->invoices.append(std::move(i));
    }
    PacketReader pairs(records::layouts::cdsTransitoPares());
    if (!pairs.load(parts[2].toByteArray(), error)) {
        *error = QStringLiteral("the pairs: %1").arg(*error);
        *list = {};
        return false;
    }
    for (qsizetype r = 0; r < pairs.rowCount(); ++r) {
        TransitTotal p;
        qint64 count = 0;
        // A pair's items are a sum over many invoices, so they get the wider limit and stay
        // 64-bit, while its invoice count is held to an int.
        if (!textCells(pairs, r, {{CDFILIAL, &p.sending}, {CDFILIRECE, &p.receiving}}, error)
            || !wholeCell(pairs, r, QTNOTAS, maxCount, &count, error) || !moneyCell(pairs, r, VRNOTAFISC, &p.value, error)
            || !wholeCell(pairs, r, QTITENS, double(records::MaxStoredUnits), &p.items, error)) {
            *error = QStringLiteral("the pairs: %1").arg(*error);
            *list = {};
            return false;
        }
        p.invoices = int(count);
        list->pairs.append(std::move(p));
    }
    for (const QVariant &row : parts[3].toList()) {
        const QVariantList r = row.toList();
        if (r.size() != 4) {
            *error = QStringLiteral("a band of the answer has %1 values, not 4").arg(r.size());
            *list = {};
            return false;
        }
        // The two branch fields stay empty, as a band belongs to no pair. The values follow
        // transitAnswer()'s order: name, invoices, value, items.
        list->bands.append({{}, {}, r[0].toString(), r[1].toInt(), r[2].toLongLong(), r[3].toLongLong()});
    }
    const QVariantList t = parts[4].toList();
    list->total = {{}, {}, {}, t[0].toInt(), t[1].toLongLong(), t[2].toLongLong()};
    return true;
}

// Answers the call with two optional branch codes, sending then receiving. A wrong count or type
// is BadArguments and an overlong code BadRequest; all are settled before the database is touched.
Reply transitCall(DbConnection &connection, const QString &operatorName, QDate today, const QVariantList &arguments)
{
    if (arguments.size() != 2)
        return Reply::failure(codes::BadArguments,
                              QStringLiteral("getTransito recebe 2 argumentos, não %1.").arg(arguments.size()));
    for (int i = 0; i < 2; ++i) {
        const QVariant &a = arguments.at(i);
        // A null argument passes whatever its type: it becomes an empty text, which readTransit()
        // takes as no filter.
        if (!a.isNull() && a.metaType().id() != QMetaType::QString)
            return Reply::failure(codes::BadArguments,
                                  QStringLiteral("getTransito: o argumento %1 deve ser um texto.").arg(i + 1));
        // The refused text is repeated in the reply, cut to 20 characters so that a huge argument
        // does not come back whole.
        if (a.toString().size() > 4)
            return Reply::failure(codes::BadRequest,
                                  QStringLiteral("getTransito: filial inválida: \"%1\".").arg(a.toString().left(20)));
    }
    TransitList list;
    QString error;
    if (!readTransit(connection, operatorName, arguments.at(0).toString(), arguments.at(1).toString(), today, &list,
                     &error)) {
        // The database's own words go to the log; the caller gets a general sentence.
        qCWarning(lcServer).noquote() << "getTransito:" << error;
        return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
    }
    return Reply::success(transitAnswer(list));
}

} // namespace server
