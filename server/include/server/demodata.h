#pragma once

#include "server/database.h"

#include <QString>

namespace server {

// A generated data set, the same for the same options on every machine.
struct DemoOptions
{
    quint64 seed = 1;
    int scale = 1;                       // 100 x scale mixed invoices between the four branches
    // The invoices of docs/server.md that show every outcome of a receipt,
    // between branches 0001 and 0002.
    bool outcomeInvoices = true;
    // Instead of the mix: exactly this many invoices from 0001 to 0002 with
    // exactly `itemsPerInvoice` items each, all receivable (benchmarks).
    int uniformInvoices = 0;
    int itemsPerInvoice = 20;
};

struct DemoSummary
{
    int branches = 0;
    int operationTypes = 0;
    int products = 0;
    int invoices = 0;
    int items = 0;
    int barcodes = 0; // EAN-13 codes of the products, one or two each
};

// Loads the data set into a migrated database that holds no branches yet,
// in one transaction: all of it or nothing. Operators are not created here.
bool loadDemoData(DbConnection &connection, const DemoOptions &options, DemoSummary *summary, QString *error);

// Empties every data table (operators included), in one transaction.
bool clearAllData(DbConnection &connection, QString *error);

} // namespace server
