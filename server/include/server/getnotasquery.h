#pragma once

#include "server/getnotas.h"

#include "records/field.h"
#include "records/packetstream.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace server {

// Rows go into packet bytes through the records library's streaming writer.
using records::PacketStream;

// The statements getNotas runs, the same on every backend: the selection
// (one WHERE clause), the invoices in exit date and key order, the items of
// those invoices in key order and the products those items name, each
// product read once. Placeholders are numbered (`?1` for SQLite, `$1` for
// PostgreSQL); every value is bound, as UTF-8 text.
struct GetNotasQuery
{
    GetNotasQuery(const InvoiceFilter &filter, char placeholder);

    QString invoices;          // SELECT ... ORDER BY exit date, key
    QString items;             // every item of the selected invoices, in key order
    QString itemsOfInvoice;    // one invoice's items in key order: ?1/$1 branch, ?2/$2 entry
    QString products;          // CDPRODUTO, CDARVPROD, NMPRODUTO of the products those items name
    QList<QByteArray> values;  // for the placeholders of the selection, in order

    static const QStringList &invoiceColumns();
    static const QStringList &itemColumns();     // without the product's own fields
};

// Where each cell of a packet's row comes from: a column of the statement
// (by its name), a constant text, one of the item's product fields, or
// nothing (null).
struct CellPlan
{
    enum Source { Column, Constant, ProductTree, ProductName, Null };
    Source source = Null;
    int column = -1;
    records::FieldKind kind = records::FieldKind::Text;
    int scale = 0;              // floats: the stored units' scale
    QByteArray constant;        // the cell's bytes
};

// The plan of a layout's row; false when a column names no field of the
// layout, or a float field is no stored amount (a fault of this program).
bool planCells(const records::Layout &layout, const QStringList &columns,
               const QList<QPair<QString, QString>> &constants, QList<CellPlan> *plan);

// The plans of getNotas's two packets from the statements' columns: the
// invoices' marker "N" and blank statuses written as constants. False (the
// refusal set) on a fault of this program.
bool planGetNotasPackets(QList<CellPlan> *invoicePlan, QList<CellPlan> *itemPlan, Refusal *refusal);

// A product's two cells, as bytes ready for the packet.
struct ProductCells
{
    QByteArray tree;
    QByteArray name;
};
using ProductMap = QHash<QByteArray, ProductCells>;

// Checks the call's deadline and the server's stop request; the refusal
// when either has come.
bool keepReading(const protocol::CallContext &context, Refusal *refusal);
Refusal readFailure();
Refusal buildFailure();

} // namespace server
