#pragma once

#include "server/csvreader.h"
#include "server/database.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace server {

// Bar codes of products from a CSV file (qtr-server import-barcodes), its
// columns named by a header line, in any order:
//   CDBARRAS;CDPRODUTO
// CDBARRAS a GTIN-8, -12, -13 or -14 whose last digit is its check digit,
// CDPRODUTO a product already stored. A code is one product's: a UPC-A
// and the EAN-13 of the same number (records::normalizedGtin) are one
// code. A file is written whole or not at all: every bad line is reported
// and none is written. A code stored for the same product is left alone,
// or rewritten in the file's form (an EAN-13 for the UPC-A it was); a code
// stored for another product refuses its line (a code is never moved
// silently); so importing the same file twice changes nothing.
inline const QString BarcodeHeader = QStringLiteral("CDBARRAS;CDPRODUTO");

struct BarcodeImportResult
{
    QList<CsvProblem> problems; // the file's, by line; none written when any
    int inserted = 0;
    int updated = 0;
    int unchanged = 0;
};

// False with *error when the database fails (nothing written then either);
// true otherwise, with the file's problems, if any, in result->problems.
bool importBarcodes(DbConnection &connection, const QByteArray &bytes, BarcodeImportResult *result, QString *error);

} // namespace server
