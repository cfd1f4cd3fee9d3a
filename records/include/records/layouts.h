#pragma once

#include "records/export.h"
#include "records/field.h"

namespace records::layouts {

// The seven record-set layouts of the receipt window, as declared data.
// Field names are the database column names.
QTR_RECORDS_EXPORT const Layout &cdsNotas();        // invoice list
QTR_RECORDS_EXPORT const Layout &cdsItemProduto();  // item list
QTR_RECORDS_EXPORT const Layout &cdsNotasAux();     // outbound invoices, ordered by DTENTRSAID
QTR_RECORDS_EXPORT const Layout &cdsItensAux();     // outbound items, ordered by NRSEQITPROD
QTR_RECORDS_EXPORT const Layout &cdsNotasOk();      // generated invoices
QTR_RECORDS_EXPORT const Layout &cdsSemVige();      // items without a valid analysis profile
QTR_RECORDS_EXPORT const Layout &cdsIrrEsto();      // refused invoices

// Characters of a branch code (CDFILIAL), as every layout declares it.
QTR_RECORDS_EXPORT int branchCodeSize();

} // namespace records::layouts
