/*
 * Tells, for a list of invoice keys, what stands in the way of receiving each one, and writes
 * nothing to the database. The reads share one snapshot and four statements prepared once. Each
 * key yields one detail in the order given: an invoice without a receiving branch or with an
 * existing entry stops early, and the others get a line of text per transit position that lacks
 * stock. Each invoice is measured against the stock as it stands, with no account of the other
 * keys.
 */
#include "server/receiptdetail.h"

#include "server/receiptgenerator.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <map>
#include <tuple>

namespace server {

namespace {

// Thousandths in the clerk's notation: "-3,000".
QString quantityText(qint64 thousandths)
{
    // Dividing by 1000 restores the decimals: 1234567 reads "1.234,567".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(thousandths) / 1000.0, 'f', 3);
}

// Always returns false, so that a caller can report and leave in one statement.
bool failed(const QSqlQuery &q, QString *error)
{
    *error = QStringLiteral("DetalheEntrada: %1").arg(q.lastError().text());
    return false;
}

} // namespace

bool readInvoiceDetails(DbConnection &c, const QList<std::pair<QString, QString>> &keys,
                        QList<InvoiceDetail> *details, QString *error)
{
    ReadSnapshot snapshot(c);
    QSqlError began;
    if (!snapshot.begin(&began)) {
        *error = QStringLiteral("DetalheEntrada: %1").arg(began.text());
        return false;
    }
    QSqlQuery invoice(c.db()), entry(c.db()), items(c.db()), stock(c.db());
    if (!invoice.prepare(QStringLiteral("SELECT CDFILIRECE FROM NOTATRANSF WHERE CDFILIAL = :F AND NRLANCTONF = :N")))
        return failed(invoice, error);
    if (!entry.prepare(QStringLiteral("SELECT NRENTRADA FROM ENTRADA WHERE CDFILIAL = :F AND NRLANCTONF = :N")))
        return failed(entry, error);
    if (!items.prepare(QStringLiteral("SELECT I.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, I.NRLOTEESTQ, I.NRSUBLOTE,"
                                      " I.QTITEMPROD FROM ITEMNOTATRANSF I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                                      " WHERE I.CDFILIAL = :F AND I.NRLANCTONF = :N ORDER BY I.NRSEQITPROD")))
        return failed(items, error);
    if (!stock.prepare(QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE WHERE CDFILIAL = :F AND CDALMOXARIFE = :W"
                                      " AND CDLOCALESTOQ = :L AND CDPRODUTO = :P AND NRLOTEESTQ = :LT AND NRSUBLOTE = :S")))
        return failed(stock, error);

    // Cleared only once all statements are prepared. A failure after this point leaves the details
    // finished so far in the list.
    details->clear();
    for (const auto &[branch, number] : keys) {
        InvoiceDetail d;
        d.branch = branch;
        d.entry = number;
        invoice.bindValue(QStringLiteral(":F"), branch);
        invoice.bindValue(QStringLiteral(":N"), number);
        if (!invoice.exec())
            return failed(invoice, error);
        if (invoice.next())
            d.receivingBranch = invoice.value(0).toString();
        invoice.finish();
        // Also the way out for an invoice that is not found: its detail carries only the key.
        if (d.receivingBranch.isEmpty()) {
            details->append(d);
            continue;
        }
        entry.bindValue(QStringLiteral(":F"), branch);
        entry.bindValue(QStringLiteral(":N"), number);
        if (!entry.exec())
            return failed(entry, error);
        if (entry.next())
            d.receivingEntry = entry.value(0).toLongLong();
        entry.finish();
        // A nonzero entry number says that the invoice is already received, so its stock no longer
        // matters.
        if (d.receivingEntry != 0) {
            details->append(d);
            continue;
        }

        // What the invoice would take out of the sending branch's transit
        // position for the receiving branch, per position, in item order.
        struct Need
        {
            QString code, name;
            qint64 quantity = 0;
        };
        // Items of one product, lot and sub-lot draw on the same position and are added up first.
        // With 5000 held, two items of 3000 would each pass alone but together lack 1000. The map
        // finds the sum, and the list beside it keeps the item order.
        std::map<std::tuple<QString, QString, QString>, Need> needs; // product, lot, sub-lot
        QList<std::tuple<QString, QString, QString>> order;
        items.bindValue(QStringLiteral(":F"), branch);
        items.bindValue(QStringLiteral(":N"), number);
        if (!items.exec())
            return failed(items, error);
        while (items.next()) {
            const auto key = std::make_tuple(items.value(0).toString(), items.value(3).toString(),
                                             items.value(4).toString());
            auto [at, fresh] = needs.try_emplace(key);
            if (fresh) {
                order.append(key);
                at->second.code = items.value(1).toString();
                at->second.name = items.value(2).toString();
            }
            at->second.quantity += items.value(5).toLongLong();
        }
        items.finish();
        for (const auto &key : std::as_const(order)) {
            const Need &need = needs.at(key);
            stock.bindValue(QStringLiteral(":F"), branch);
            stock.bindValue(QStringLiteral(":W"), TransitWarehouse);
            stock.bindValue(QStringLiteral(":L"), d.receivingBranch);
            stock.bindValue(QStringLiteral(":P"), std::get<0>(key));
            stock.bindValue(QStringLiteral(":LT"), std::get<1>(key));
            stock.bindValue(QStringLiteral(":S"), std::get<2>(key));
            if (!stock.exec())
                return failed(stock, error);
            // A position without a row holds 0.
            const qint64 held = stock.next() ? stock.value(0).toLongLong() : 0;
            stock.finish();
            // The same limit that receipt generation applies: ending at exactly 0 is allowed.
            if (held - need.quantity >= 0)
                continue;
            // The eight texts are filled in by one arg() call, so a percent sign in a product name
            // is not taken for a placeholder.
            d.shortfalls << QStringLiteral("produto %1 (%2), lote %3/%4: o estoque em trânsito da filial %5 tem %6, "
                                           "a nota tira %7 e ficaria em %8")
                                .arg(need.code, need.name, std::get<1>(key), std::get<2>(key), branch,
                                     quantityText(held), quantityText(need.quantity),
                                     quantityText(held - need.quantity));
        }
        details->append(d);
    }
    return true;
}

} // namespace server
