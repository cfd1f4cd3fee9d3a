#pragma once

#include "server/database.h"

#include "protocol/server.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace server {

// What getNotas selects: the transfer invoices from the sending branch to
// the receiving branch not yet received, with the exit date in the entry
// range, the issue date in the issue range (unless not filtered) and the
// operation type in the list (unless all).
struct InvoiceFilter
{
    QString sendingBranch;
    QString receivingBranch;
    bool allOperationTypes = true;
    QStringList operationTypes;
    QDate entryFrom;
    QDate entryTo;
    bool filterIssueDates = false;
    QDate issueFrom;
    QDate issueTo;
};

// Why a request was refused: a code of protocol/errors.h and a message for
// the user.
struct Refusal
{
    QString code;
    QString message;
};

// Reads the eight positional arguments of getNotas (sending branch,
// receiving branch, operation types, entry from, entry to, issue from, issue
// to, issue switch). Wrong kinds give "bad-arguments"; values that cannot be
// used (an operation-type list that is not codes joined by commas, a missing
// entry date, an issue switch other than "T" or "") give "bad-request".
bool parseGetNotasArguments(const QVariantList &arguments, InvoiceFilter *filter, Refusal *refusal);

// Runs the filter: element 0 the invoice packet (layout cdsNotas, marker
// "N", blank status), element 1 the item packet (layout cdsItemProduto,
// blank status) with every item of those invoices. Checks the call's
// deadline and the server's stop request while reading; a refusal then, or a
// database failure (details logged, not sent), leaves both packets empty.
bool runGetNotas(DbConnection &connection, const InvoiceFilter &filter, const protocol::CallContext &context,
                 QByteArray *invoices, QByteArray *items, Refusal *refusal);

// "01,05,07" -> {"01", "05", "07"}: codes of 1 or 2 characters joined by
// commas, no blanks, no empty piece, at most 200 codes. False for anything
// else.
bool parseOperationTypes(const QString &list, QStringList *codes);

} // namespace server
