#pragma once

// Generated transfer data for the receipt window's tests and bench
// programs: invoice and item packets in the window's layouts, of any size,
// deterministic.

#include <QByteArray>
#include <QString>

namespace moduletest {

struct TransferData
{
    QByteArray invoices; // cdsNotas
    QByteArray items;    // cdsItemProduto
};

// `invoices` invoices of `itemsPerInvoice` items each, every marker "N"
// and every status blank. Invoice i has the key (branchOf(i), entryOf(i));
// its items the sequences "0001", "0002", ...
TransferData transferData(int invoices, int itemsPerInvoice);

QString branchOf(int invoice);
QString entryOf(int invoice);

} // namespace moduletest
