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

// Beside them, the counted receipt (GeraEntradaConferida): the discrepancy
// lines sent, and those recorded with their register numbers.
QTR_RECORDS_EXPORT const Layout &cdsDivergencia();  // discrepancy lines, ordered by key
QTR_RECORDS_EXPORT const Layout &cdsDivergOk();     // recorded discrepancies
// The register as the sending branch reads it (ListaDivergencias); times as
// "yyyy-MM-dd HH:mm:ss" texts in UTC.
QTR_RECORDS_EXPORT const Layout &cdsDivergencias();
// What is in transit (getTransito): the invoices sent and not received, and
// the totals per pair of branches; VRNOTAFISC in reais.
QTR_RECORDS_EXPORT const Layout &cdsTransito();
QTR_RECORDS_EXPORT const Layout &cdsTransitoPares();

// A branch's receiving entries (ListaEntradas), newest first; DTHRENTRADA
// in UTC.
QTR_RECORDS_EXPORT const Layout &cdsEntradas();
// The receiving note (NotaRecebimento): its entries in the order asked,
// their items by NRENTRADA + NRSEQITPROD, and the items' discrepancy lines by
// NRENTRADA + NRSEQITPROD + IDMOTIVO.
QTR_RECORDS_EXPORT const Layout &cdsNotaPedido(); // the entries asked: NRENTRADA alone
QTR_RECORDS_EXPORT const Layout &cdsNotaEntradas();
QTR_RECORDS_EXPORT const Layout &cdsNotaItens();
QTR_RECORDS_EXPORT const Layout &cdsNotaDivergencias();

// Characters of a branch code (CDFILIAL), as every layout declares it.
QTR_RECORDS_EXPORT int branchCodeSize();

} // namespace records::layouts
