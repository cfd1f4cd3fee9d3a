/*
 * Builds invoice and item rows from index arithmetic alone and encodes them as two packets, so
 * equal arguments give equal rows. Both row sets take their keys from branchOf and entryOf, which
 * ties an item to its invoice. The values of a row are positional: their order must follow the
 * fields copied from the layouts.
 */
#include "transferdata.h"

#include "records/layouts.h"
#include "records/packet.h"

namespace moduletest {

QString branchOf(int invoice)
{
    // Four branches in rotation: invoices 0 to 3 give "0001" to "0004", and invoice 4 gives "0001"
    // again.
    return QStringLiteral("%1").arg(1 + invoice % 4, 4, 10, QLatin1Char('0'));
}

QString entryOf(int invoice)
{
    // Steps of 7 leave gaps between neighbours: invoice 0 gives 1000000, invoice 1 gives 1000007.
    return QString::number(1000000 + invoice * 7);
}

TransferData transferData(int invoices, int itemsPerInvoice)
{
    records::Packet notas;
    notas.fields = records::layouts::cdsNotas().fields;
    records::Packet itens;
    itens.fields = records::layouts::cdsItemProduto().fields;
    notas.rows.reserve(invoices);
    // Widened before multiplying, so the product is not computed in int.
    itens.rows.reserve(qsizetype(invoices) * itemsPerInvoice);
    for (int invoice = 0; invoice < invoices; ++invoice) {
        const QString branch = branchOf(invoice);
        const QString entry = entryOf(invoice);
        const double date = 45000.0 + invoice % 300;
        notas.rows.append({QStringLiteral("N"), branch, entry, date,
                           QString::number(500000 + invoice), QStringLiteral("1"),
                           1000.0 + invoice % 977, QStringLiteral("0005"), branch, date,
                           QStringLiteral("51"), QStringLiteral("01"), QString()});
        for (int item = 1; item <= itemsPerInvoice; ++item) {
            const QString sequence = QStringLiteral("%1").arg(item, 4, 10, QLatin1Char('0'));
            const double quantity = 1 + (invoice + item) % 50;
            // Between 0.00 and 99.99: invoice 1, item 2 gives 31 + 34 = 65, so 0.65.
            const double price = double((invoice * 31 + item * 17) % 10000) / 100;
            itens.rows.append({branch, entry, sequence, QString::number(100000 + item),
                               QStringLiteral("0101001") + sequence,
                               QStringLiteral("PRODUTO %1").arg(item), quantity, price,
                               quantity * price, 0.0, QStringLiteral("ALM001"),
                               QStringLiteral("LOC01"), QStringLiteral("L2024"),
                               QStringLiteral("01"), QString()});
        }
    }
    return {records::encodePacket(notas), records::encodePacket(itens)};
}

} // namespace moduletest
