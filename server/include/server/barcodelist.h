#pragma once

#include "server/database.h"
#include "server/operatorstore.h"

#include "protocol/server.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <utility>

namespace server {

// The bar codes of the products of a fetched item list, read once, so a
// client matches its scans without a call per scan.
//
//   getCodigosBarras(PRODUCTS)  PRODUCTS the product codes, either a data
//       packet with a text field CDPRODUTO, one row per product (up to
//       100,000 rows), or an array of texts (up to the protocol's 1,024
//       items per array); texts of up to 100 characters, repeats allowed.
//       The answer is an array of 1: a data packet of the text fields
//       CDBARRAS and CDPRODUTO, one row per code as stored (8, 12, 13 or
//       14 digits), by product and code. A product without codes, or no
//       product of that code, adds nothing.
//
// Packets both ways because the wire's arrays hold at most 1,024 items and
// a message 16,384 (docs/protocol.md), fewer than the codes of one large
// item list; a packet is one byte string, bounded by the frame alone.
//
// Any active logged-in operator may call it (codes are no branch's).
inline const QString BarcodeMethodName = QStringLiteral("getCodigosBarras");
inline constexpr qsizetype MaxBarcodeProducts = 100000;

struct ProductBarcode
{
    QString code;    // CDBARRAS
    QString product; // CDPRODUTO
};

// The codes of `products` (each once, whatever the repeats), by product
// and code; false with *error when the database fails.
bool readBarcodes(DbConnection &connection, const QStringList &products, QList<ProductBarcode> *codes, QString *error);

// Runs the method for `operatorName`. Refusals: bad-arguments (count or
// kind), bad-request (too many products), denied (the operator is not
// active), server (the database failed; details logged).
protocol::Reply barcodesCall(DbConnection &connection, OperatorStore &operators, const QString &operatorName,
                             const QVariantList &arguments);

} // namespace server
