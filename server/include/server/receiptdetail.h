#pragma once

#include "server/database.h"

#include <QList>
#include <QString>

namespace server {

// What the server can say about invoices after a GeraEntrada, read-only,
// beside it ("DetalheEntrada"): the receiving entry of each invoice that has
// one, and for an invoice still pending the stock positions its receipt
// would take below zero, with what they hold and what the invoice takes.
// GeraEntrada's own answer stays as it is; a client that wants more asks
// for this afterwards.
struct InvoiceDetail
{
    QString branch;             // CDFILIAL
    QString entry;              // NRLANCTONF
    qint64 receivingEntry = 0;  // ENTRADA.NRENTRADA; 0: none
    QString receivingBranch;    // NOTATRANSF.CDFILIRECE; empty: no such invoice
    QStringList shortfalls;     // one line per position that would go below zero
};

// Reads the details of `keys` (branch, entry pairs). False with *error when
// the database fails; an unknown invoice gives a detail with an empty
// receiving branch.
bool readInvoiceDetails(DbConnection &c, const QList<std::pair<QString, QString>> &keys,
                        QList<InvoiceDetail> *details, QString *error);

} // namespace server
