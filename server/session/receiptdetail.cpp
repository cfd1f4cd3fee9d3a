#include "server/receiptdetail.h"

#include "server/receiptgenerator.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <map>
#include <tuple>

namespace server {

namespace {

// Thousandths in the clerk's notation: "-3,000".
QString quantityText(qint64 thousandths)
{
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
    ReadSnapshot snapshot(c);
    QSqlError began;
    if (!snapshot.begin(&began)) {
        *error = QStringLiteral("DetalheEntrada: %1").arg(began.text());
        return false;
    }
    QSqlQuery items(c.db()), stock(c.db());
    if (!items.prepare(QStringLiteral("SELECT I.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO, I.NRLOTEESTQ, I.NRSUBLOTE,"
                                      " I.QTITEMPROD FROM ITEMNOTATRANSF I JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO"
                                      " WHERE I.CDFILIAL = :F AND I.NRLANCTONF = :N ORDER BY I.NRSEQITPROD")))
        return failed(items, error);
    if (!stock.prepare(QStringLiteral("SELECT QTESTOQUE FROM ESTOQUE WHERE CDFILIAL = :F AND CDALMOXARIFE = :W"
                                      " AND CDLOCALESTOQ = :L AND CDPRODUTO = :P AND NRLOTEESTQ = :LT AND NRSUBLOTE = :S")))
        return failed(stock, error);

    // The invoices and their entries a few hundred at a time, by sending
    // branch: a large confirmation costs a few statements, not two per
    // invoice.
    QHash<std::pair<QString, QString>, std::pair<QString, qint64>> known; // key -> receiving branch, entry
    QMap<QString, QStringList> bySender;
    for (const auto &[branch, number] : keys)
        bySender[branch].append(number);
    constexpr qsizetype chunk = 500;
    for (auto it = bySender.cbegin(); it != bySender.cend(); ++it) {
        const QStringList &numbers = it.value();
        for (qsizetype from = 0; from < numbers.size(); from += chunk) {
            const QStringList part = numbers.mid(from, chunk);
            QStringList holders;
            for (qsizetype i = 0; i < part.size(); ++i)
                holders << QStringLiteral("?");
            QSqlQuery invoices(c.db());
            if (!invoices.prepare(QStringLiteral("SELECT N.NRLANCTONF, N.CDFILIRECE, E.NRENTRADA FROM NOTATRANSF N"
                                                 " LEFT JOIN ENTRADA E ON E.CDFILIAL = N.CDFILIAL AND E.NRLANCTONF = N.NRLANCTONF"
                                                 " WHERE N.CDFILIAL = ? AND N.NRLANCTONF IN (%1)")
                                      .arg(holders.join(QStringLiteral(", ")))))
                return failed(invoices, error);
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

    details->clear();
    details->reserve(keys.size());
    for (const auto &[branch, number] : keys) {
        InvoiceDetail d;
        d.branch = branch;
        d.entry = number;
        const auto found = known.constFind({branch, number});
        if (found != known.constEnd()) {
            d.receivingBranch = found->first;
            d.receivingEntry = found->second;
        }
        if (d.receivingBranch.isEmpty() || d.receivingEntry != 0) {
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
            const qint64 held = stock.next() ? stock.value(0).toLongLong() : 0;
            stock.finish();
            if (held - need.quantity >= 0)
                continue;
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
