/*
 * Writes rows of test data with bound values and reads single values back, on the connection given
 * to the constructor. The helpers that write go through exec(), which turns a database error into
 * a warning and false, so calls can be chained with && and stop at the first failure. item() needs
 * the invoice written before it, since it looks up that invoice's receiving branch to place the
 * goods in transit. Amounts pass through stored() on their way in, and stockOf() turns the units
 * back into a double.
 */
#include "fixture.h"

#include "server/decimal.h"
#include "server/receiptgenerator.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

// Amounts go in as the server stores them; a value the conversion refuses
// comes back invalid, which the insert then refuses.
QVariant stored(double value, int scale)
{
    qint64 units = 0;
    if (server::unitsFromDouble(value, scale, &units) != server::DecimalStatus::Ok) {
        qWarning().noquote() << "fixture: cannot store" << value;
        return QVariant();
    }
    return units;
}

} // namespace

// Values are bound by position, so `values` must follow the order of the question marks in `sql`.
// The statement is prepared anew at each call and nothing is kept between calls.
bool Fixture::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_c.db());
    if (!q.prepare(sql)) {
        qWarning().noquote() << "fixture: cannot prepare" << sql << server::describe(q.lastError());
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "fixture:" << sql << server::describe(q.lastError());
        return false;
    }
    return true;
}

bool Fixture::branch(const QString &code, const QString &name)
{
    return exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)"), {code, name});
}

bool Fixture::operationType(const QString &code, const QString &direction, const QString &scope, const QString &name)
{
    // The name is the second column here but the last parameter, so the bound list is not in the
    // order of the parameters.
    return exec(QStringLiteral("INSERT INTO TIPOOPERAC (CDTIPOOPER, NMTIPOOPER, IDENTRSAIDOP, IDORIGDESTOP) VALUES (?, ?, ?, ?)"),
                {code, name, direction, scope});
}

bool Fixture::product(const QString &code, const QString &tree, const QString &name)
{
    return exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO) VALUES (?, ?, ?)"), {code, tree, name});
}

bool Fixture::series(const QString &branch, const QString &series)
{
    return exec(QStringLiteral("INSERT INTO SERIEENTRADA (CDFILIAL, CDSERIE) VALUES (?, ?)"), {branch, series});
}

// `branch` fills both CDFILIAL and CDFILIEMIT, and the invoice number is made from the entry:
// entry 0001 gets NRNOTAFISC NF0001. `total` is stored as given and is not derived from the items
// added later.
bool Fixture::invoice(const QString &branch, const QString &entry, const QString &receiving, QDate exit, QDate issue,
                      const QString &operation, const QString &series, double total, const QString &received)
{
    return exec(QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC, CDSERIE, VRNOTAFISC,"
                               " CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER, CDEMPRESA, IDRECEBIDA)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {branch, entry, exit, QStringLiteral("NF") + entry, series, stored(total, server::MoneyScale), receiving,
                 branch, issue, operation,
                 QStringLiteral("01"), received});
}

// Writes the item first and then its goods in transit, as two statements with no transaction of
// their own. The unit price is fixed at 2.5, so a quantity of 4 gives an item total of 10.
bool Fixture::item(const QString &branch, const QString &entry, const QString &sequence, const QString &product,
                   double quantity, const QString &lot, double transit)
{
    if (!exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD, CDPRODUTO, QTITEMPROD,"
                             " VRUNITITEM, VRTOTAITEM, VRDESCITEM, CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
              {branch, entry, sequence, product, stored(quantity, server::QuantityScale), stored(2.5, server::MoneyScale),
               stored(quantity * 2.5, server::MoneyScale), stored(0.0, server::MoneyScale), QStringLiteral("AL01"),
               QStringLiteral("L01"), lot, QStringLiteral("0001")}))
        return false;
    // The receiving branch serves as the location within the transit warehouse, so goods on their
    // way to different branches stay in separate positions.
    const QString receiving = receivingOf(branch, entry);
    // Any negative `transit` means the item's own quantity, while 0 is taken literally. For a
    // quantity of 4, -1 holds 4, 0 holds nothing and 1.5 holds less than the invoice says.
    const double held = transit < 0 ? quantity : transit;
    // Several items may share one transit position.
    if (count(QStringLiteral("ESTOQUE"),
              QStringLiteral("CDFILIAL = ? AND CDALMOXARIFE = ? AND CDLOCALESTOQ = ? AND CDPRODUTO = ? AND NRLOTEESTQ = ?"),
              {branch, server::TransitWarehouse, receiving, product, lot})
        > 0)
        return exec(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = QTESTOQUE + ? WHERE CDFILIAL = ? AND CDALMOXARIFE = ?"
                                   " AND CDLOCALESTOQ = ? AND CDPRODUTO = ? AND NRLOTEESTQ = ?"),
                    {stored(held, server::QuantityScale), branch, server::TransitWarehouse, receiving, product, lot});
    // The first item of a position creates it; a later one took the UPDATE above. Two items of 4
    // and 6 in the same lot thus end as one position of 10.
    return stock(branch, server::TransitWarehouse, receiving, product, lot, held);
}

bool Fixture::transferRoute(const QString &from, const QString &to, const QString &product)
{
    // The chain stops at the first row refused, leaving the rows before it in place. `this->` is
    // needed because the parameter `product` hides the method of that name.
    return branch(from) && branch(to) && operationType(QStringLiteral("51")) && series(to, QStringLiteral("1"))
        && this->product(product);
}

bool Fixture::invoiceWithItems(const QString &branch, const QString &entry, const QString &receiving, QDate exit,
                               int items, const QString &product, double quantity)
{
    if (!invoice(branch, entry, receiving, exit, exit))
        return false;
    // For entry 12, the third round writes sequence 0003 with lot 12-3. As the lots differ, no two
    // items of the invoice share a transit position, and each position holds exactly `quantity`.
    for (int s = 1; s <= items; ++s) {
        if (!item(branch, entry, QStringLiteral("%1").arg(s, 4, 10, QLatin1Char('0')), product, quantity,
                  QStringLiteral("%1-%2").arg(entry).arg(s)))
            return false;
    }
    return true;
}

// A plain insert that sets the quantity of a new position; it does not add to one that is already
// there, which is why item() looks for the position before calling it.
bool Fixture::stock(const QString &branch, const QString &warehouse, const QString &location, const QString &product,
                    const QString &lot, double quantity, const QString &subLot)
{
    return exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                               " QTESTOQUE) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {branch, warehouse, location, product, lot, subLot, stored(quantity, server::QuantityScale)});
}

bool Fixture::profile(const QString &product, const QString &profile, int version, const QString &controlled,
                      QDate from, QDate to)
{
    // An invalid `to` is bound as a null of type QDate, so DTFIMVIGE becomes NULL and the
    // parameter keeps its date type.
    return exec(QStringLiteral("INSERT INTO PERFANALPROD (CDPRODUTO, CDPERFANAL, NRVERSAO, IDCONTVERS, DTINIVIGE, DTFIMVIGE)"
                               " VALUES (?, ?, ?, ?, ?, ?)"),
                {product, profile, version, controlled, from,
                 to.isValid() ? QVariant(to) : QVariant(QMetaType::fromType<QDate>())});
}

// A query that returns no row counts as a failure too, so -1 is ambiguous for a query that can
// itself yield -1. A NULL in the first column reads as 0.
qint64 Fixture::scalar(const QString &sql)
{
    QSqlQuery q(m_c.db());
    if (!q.exec(sql) || !q.next()) {
        qWarning() << sql << server::describe(q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}

// Only `values` are bound: `table` and `where` become part of the statement's text, and `where`
// needs one question mark for each value. An empty `where` counts the whole table.
qint64 Fixture::count(const QString &table, const QString &where, const QVariantList &values)
{
    QSqlQuery q(m_c.db());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1%2").arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "fixture: count" << table << server::describe(q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}

// Matches the full position, sub-lot included. The result for a missing position is far from any
// ordinary stock, so a test can tell it from a position that holds 0; a failed query gives the
// same value.
double Fixture::stockOf(const QString &branch, const QString &warehouse, const QString &location, const QString &product,
                        const QString &lot, const QString &subLot)
{
    QSqlQuery q(m_c.db());
    q.prepare(QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE WHERE CDFILIAL = ? AND CDALMOXARIFE = ? AND CDLOCALESTOQ = ?"
                             " AND CDPRODUTO = ? AND NRLOTEESTQ = ? AND NRSUBLOTE = ?"));
    for (const QVariant &v : QVariantList{branch, warehouse, location, product, lot, subLot})
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return -99999;   // no such position
    return server::doubleFromUnits(q.value(0).toLongLong(), server::QuantityScale);
}

// Empty when the invoice does not exist and also when the query fails, in both cases without a
// warning.
QString Fixture::receivingOf(const QString &branch, const QString &entry)
{
    QSqlQuery q(m_c.db());
    q.prepare(QStringLiteral("SELECT CDFILIRECE FROM NOTATRANSF WHERE CDFILIAL = ? AND NRLANCTONF = ?"));
    q.addBindValue(branch);
    q.addBindValue(entry);
    if (!q.exec() || !q.next())
        return QString();
    return q.value(0).toString();
}
