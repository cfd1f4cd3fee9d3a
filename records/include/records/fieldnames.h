#pragma once

#include <QString>

// The field names of the seven record-set layouts (records/layouts.h), which
// are the database column names. Rules name fields through these so that a
// misspelt name fails to compile instead of throwing when the rule runs.
namespace records::fields {

// Invoice key, and the item sequence within an invoice.
inline const QString CDFILIAL = QStringLiteral("CDFILIAL");
inline const QString NRLANCTONF = QStringLiteral("NRLANCTONF");
inline const QString NRSEQITPROD = QStringLiteral("NRSEQITPROD");

// Invoice.
inline const QString IDMARCADO = QStringLiteral("IDMARCADO"); // marker, records/codes.h
inline const QString DTENTRSAID = QStringLiteral("DTENTRSAID");
inline const QString NRNOTAFISC = QStringLiteral("NRNOTAFISC");
inline const QString CDSERIE = QStringLiteral("CDSERIE");
inline const QString VRNOTAFISC = QStringLiteral("VRNOTAFISC");
inline const QString CDFILIRECE = QStringLiteral("CDFILIRECE");
inline const QString CDFILIEMIT = QStringLiteral("CDFILIEMIT");
inline const QString DTEMISSAO = QStringLiteral("DTEMISSAO");
inline const QString CDTIPOOPER = QStringLiteral("CDTIPOOPER");
inline const QString CDEMPRESA = QStringLiteral("CDEMPRESA");

// Invoice and item outcome, records/codes.h.
inline const QString STATUS = QStringLiteral("STATUS");

// Item.
inline const QString CDPRODUTO = QStringLiteral("CDPRODUTO");
inline const QString CDARVPROD = QStringLiteral("CDARVPROD");
inline const QString NMPRODUTO = QStringLiteral("NMPRODUTO");
inline const QString QTITEMPROD = QStringLiteral("QTITEMPROD");
inline const QString VRUNITITEM = QStringLiteral("VRUNITITEM");
inline const QString VRTOTAITEM = QStringLiteral("VRTOTAITEM");
inline const QString VRDESCITEM = QStringLiteral("VRDESCITEM");
inline const QString CDALMOXARIFE = QStringLiteral("CDALMOXARIFE");
inline const QString CDLOCALESTOQ = QStringLiteral("CDLOCALESTOQ");
inline const QString NRLOTEESTQ = QStringLiteral("NRLOTEESTQ");
inline const QString NRSUBLOTE = QStringLiteral("NRSUBLOTE");

// Discrepancy line of a counted receipt (cdsDivergencia) and its register
// row (cdsDivergOk).
inline const QString IDMOTIVO = QStringLiteral("IDMOTIVO");     // "F" short, "A" damaged, "S" over
inline const QString QTDIVERG = QStringLiteral("QTDIVERG");
inline const QString DSOBSERV = QStringLiteral("DSOBSERV");
inline const QString NRDIVERG = QStringLiteral("NRDIVERG");     // register number
inline const QString VRDIVERG = QStringLiteral("VRDIVERG");
// The register as listed (cdsDivergencias).
inline const QString NRENTRADA = QStringLiteral("NRENTRADA");
inline const QString CDOPERADOR = QStringLiteral("CDOPERADOR");
inline const QString DTHRDIVERG = QStringLiteral("DTHRDIVERG");
inline const QString IDSITUACAO = QStringLiteral("IDSITUACAO"); // "A" open, "L" settled
inline const QString CDOPERLIQU = QStringLiteral("CDOPERLIQU");
inline const QString DTHRLIQU = QStringLiteral("DTHRLIQU");
inline const QString DSOBSLIQU = QStringLiteral("DSOBSLIQU");

// What is in transit (cdsTransito, cdsTransitoPares): counts the list works
// out, beside the invoice's own columns.
inline const QString NRDIAS = QStringLiteral("NRDIAS");   // whole days since DTENTRSAID
inline const QString QTITENS = QStringLiteral("QTITENS"); // items of the invoice, of the pair, or of the entry
inline const QString QTNOTAS = QStringLiteral("QTNOTAS"); // invoices of the pair
// Receiving entries as read back for the note and the entries list
// (cdsEntradas, cdsNotaEntradas, cdsNotaItens, cdsNotaDivergencias).
inline const QString NMFILIAL = QStringLiteral("NMFILIAL");
inline const QString NMFILIRECE = QStringLiteral("NMFILIRECE");
inline const QString CDFILIPROC = QStringLiteral("CDFILIPROC");
inline const QString NMFILIPROC = QStringLiteral("NMFILIPROC");
inline const QString DTHRENTRADA = QStringLiteral("DTHRENTRADA");
inline const QString IDESTORNADA = QStringLiteral("IDESTORNADA"); // "S" reversed, "N" live
inline const QString QTDIVERGS = QStringLiteral("QTDIVERGS");     // discrepancy rows of the entry
inline const QString QTRECEBIDA = QStringLiteral("QTRECEBIDA");   // quantity into the item's place

// Refusal text of a result row.
inline const QString DSERRO = QStringLiteral("DSERRO");

} // namespace records::fields
