/*
 * Tells, for a list of invoices, which branch receives each, which entry already received it, and
 * which stock positions it would leave below zero. The invoice heads are read in chunks into a
 * lookup table; then each key is answered in the order given. For an invoice not yet received, its
 * items go through proposeBatch() and the resulting changes are set against the stock held now.
 * Everything is read on one connection inside one snapshot, and nothing is written.
 */
#include "server/receiptdetail.h"

#include "server/receiptdecision.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>


namespace server {

namespace {

// Thousandths in the clerk's notation: "-3,000".
QString quantityText(qint64 thousandths)
{
    // 1234567 comes out as "1.234,567": the locale groups with points, and three decimals are
    // always shown.
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(thousandths) / 1000.0, 'f', 3);
}

bool failed(const QSqlQuery &q, QString *error)
{
    *error = QStringLiteral("DetalheEntrada: %1").arg(q.lastError().text());
    return false;
}

} // namespace

bool readInvoiceDetails(DbConnection &c, const QList<std::pair<QString, QString>> &keys,
                        QList<InvoiceDetail> *details, QString *error)
{
    // Declared before the queries, so it is destroyed after them. It lets the heads, items and
    // stock, read by separate statements, be compared with one another.
    ReadSnapshot snapshot(c);
    QSqlError began;
    if (!snapshot.begin(&began)) {
        *error = QStringLiteral("DetalheEntrada: %1").arg(began.text());
        return false;
    }
    // Prepared once and run again for each invoice or position with new bindings.
    QSqlQuery items(c.db()), stock(c.db());
    if (!items.prepare(QStringLiteral("SELECT I.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, I.NRLOTEESTQ, I.NRSUBLOTE,"
                                      " I.QTITEMPROD, I.CDALMOXARIFE, I.CDLOCALESTOQ"
                                      " FROM ITEMNOTATRANSF I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                                      " WHERE I.CDFILIAL = :F AND I.NRLANCTONF = :N ORDER BY I.NRSEQITPROD")))
        return failed(items, error);
    // The key's parts in StockKey::parts() order.
    if (!stock.prepare(QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE WHERE CDFILIAL = ? AND CDALMOXARIFE = ?"
                                      " AND CDLOCALESTOQ = ? AND CDPRODUTO = ? AND NRLOTEESTQ = ? AND NRSUBLOTE = ?")))
        return failed(stock, error);

    // The invoices and their entries a few hundred at a time, by sending
    // branch: a large confirmation costs a few statements, not two per
    // invoice.
    QHash<std::pair<QString, QString>, std::pair<QString, qint64>> known; // key -> receiving branch, entry
    // The statement below fixes one sending branch and lists many numbers, so the keys are grouped
    // by branch first.
    QMap<QString, QStringList> bySender;
    for (const auto &[branch, number] : keys)
        bySender[branch].append(number);
    constexpr qsizetype chunk = 500;
    for (auto it = bySender.cbegin(); it != bySender.cend(); ++it) {
        const QStringList &numbers = it.value();
        for (qsizetype from = 0; from < numbers.size(); from += chunk) {
            // 1200 numbers of one branch make three statements, of 500, 500 and 200. The last
            // chunk is shorter, so the placeholders are counted from the part and not from the
            // constant.
            const QStringList part = numbers.mid(from, chunk);
            QStringList holders;
            for (qsizetype i = 0; i < part.size(); ++i)
                holders << QStringLiteral("?");
            QSqlQuery invoices(c.db());
            // The left join keeps invoices that have no entry, or only reversed ones; for these
            // the entry column is null and is stored as 0.
            if (!invoices.prepare(QStringLiteral("SELECT N.NRLANCTONF, N.CDFILIRECE, E.NRENTRADA FROM NOTATRANSF N"
                                                 " LEFT JOIN ENTRADA E ON E.CDFILIAL = N.CDFILIAL AND E.NRLANCTONF = N.NRLANCTONF"
                                                 " AND E.IDESTORNADA = 'N'"
                                                 " WHERE N.CDFILIAL = ? AND N.NRLANCTONF IN (%1)")
                                      .arg(holders.join(QStringLiteral(", ")))))
                return failed(invoices, error);
            // Positional binding: the branch must come first, then the numbers, as the question
            // marks stand in the text.
            invoices.addBindValue(it.key());
            for (const QString &number : part)
                invoices.addBindValue(number);
            if (!invoices.exec())
                return failed(invoices, error);
            while (invoices.next())
                known.insert({it.key(), invoices.value(0).toString()},
                             {invoices.value(1).toString(), invoices.value(2).isNull() ? 0 : invoices.value(2).toLongLong()});
        }
    }

    // From here one detail is appended per key, duplicates included, so the result lines up with
    // keys. A failure further down leaves the list partly filled; use it only when true is
    // returned.
    details->clear();
    details->reserve(keys.size());
    for (const auto &[branch, number] : keys) {
        InvoiceDetail d;
        d.branch = branch;
        d.entry = number;
        const auto found = known.constFind({branch, number});
        // A key the database does not know keeps an empty receiving branch, which is how the
        // caller recognises it.
        if (found != known.constEnd()) {
            d.receivingBranch = found->first;
            d.receivingEntry = found->second;
        }
        // Shortfalls are worked out only for an invoice that exists and is still to be received. A
        // received one has already moved its stock, and counting it again would show false
        // shortages.
        if (d.receivingBranch.isEmpty() || d.receivingEntry != 0) {
            details->append(d);
            continue;
        }

        // The engine's own netting of what the invoice moves, each position
        // checked against what it holds now: the stock rule as it decides.
        ReceiptInvoice invoice;
        invoice.branch = branch;
        invoice.entry = number;
        invoice.receiving = d.receivingBranch;
        invoice.seriesKnown = true; // only the stock is asked here, whatever the other rules say
        QHash<QString, std::pair<QString, QString>> products; // product -> masked code, name
        items.bindValue(QStringLiteral(":F"), branch);
        items.bindValue(QStringLiteral(":N"), number);
        if (!items.exec())
            return failed(items, error);
        while (items.next()) {
            ReceiptItem item;
            item.product = items.value(0).toString();
            item.lot = items.value(3).toString();
            item.subLot = items.value(4).toString();
            item.quantity = items.value(5).toLongLong();
            item.warehouse = items.value(6).toString();
            item.location = items.value(7).toString();
            products.insert(item.product, {items.value(1).toString(), items.value(2).toString()});
            invoice.items.append(item);
        }
        // Releases the result so the same statement can be bound and run for the next invoice.
        items.finish();
        // Each invoice is proposed alone, so its shortfalls do not take account of the other
        // invoices in the list.
        const BatchProposal proposal = proposeBatch({invoice});
        for (const auto &[position, change] : proposal.changes) {
            int place = 0;
            for (const QString *part : position.parts())
                stock.bindValue(place++, *part);
            if (!stock.exec())
                return failed(stock, error);
            // A position with no stock row holds zero, so anything taken from it is a shortfall.
            const qint64 held = stock.next() ? stock.value(0).toLongLong() : 0;
            stock.finish();
            // Holding 2000 with a change of -3000 gives -1000 and is reported as having 2,000,
            // losing 3,000 and ending at -1,000. Exactly zero is enough.
            if (held + change >= 0)
                continue;
            const auto &[code, name] = products.value(position.product);
            const QString where = position.warehouse == TransitWarehouse
                                      ? QStringLiteral("o estoque em trânsito da filial %1").arg(position.branch)
                                      : QStringLiteral("o estoque da filial %1 (almoxarifado %2, local %3)")
                                            .arg(position.branch, position.warehouse, position.location);
            // The verb carries the direction, so the change is printed without its sign. A
            // position already negative can be reported even when the invoice adds to it, hence
            // the second verb.
            d.shortfalls << QStringLiteral("produto %1 (%2), lote %3/%4: %5 tem %6, a nota %7 %8 e ficaria em %9")
                                .arg(code, name, position.lot, position.subLot, where, quantityText(held),
                                     change < 0 ? QStringLiteral("tira") : QStringLiteral("põe"),
                                     quantityText(change < 0 ? -change : change), quantityText(held + change));
        }
        details->append(d);
    }
    return true;
}

} // namespace server
