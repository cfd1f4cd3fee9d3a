#pragma once

#include "server/transitlist.h"

#include <QString>

namespace server {

// qtr-call transit's two forms of the list. The table: the invoices, then
// the totals per pair and per age band, values in the grids' display format
// ("#,##0.00", the current locale's separators). CSV: one header line and
// one record per row, ';'-separated, the kind of row first (invoice, pair,
// band, total), values with a '.' and two decimals, exact.
QString transitTable(const TransitList &list);
QString transitCsv(const TransitList &list);

// Hundredths as exact text: 123456 -> "1234.56", -5 -> "-0.05".
QString hundredthsText(qint64 value);

} // namespace server
