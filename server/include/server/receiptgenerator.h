#pragma once

#include "server/database.h"
#include "server/operatorstore.h"
#include "server/receiptdecision.h"

#include "protocol/server.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <memory>

namespace server {

// The answer of GeraEntrada: element 0 and the three result packets.
struct ReceiptAnswer
{
    QString text;                 // "OK", "ERRO", or why the request was not (fully) taken
    QByteArray generated;         // layout cdsNotasOk
    QByteArray withoutProfile;    // layout cdsSemVige
    QByteArray refused;           // layout cdsIrrEsto
    // A counted receipt's only (GeraEntradaConferida), layout cdsDivergOk:
    // the register rows of the request's invoices received, with their
    // numbers, also those an earlier request recorded.
    QByteArray discrepancies;
};

// Generates receiving entries from the outbound packets of a confirmation.
//
// First the whole request is checked, with nothing written: both packets
// must match their layouts (cdsNotasAux, cdsItensAux), every invoice and
// item must exist in the server's tables, every item must belong to an
// invoice sent, and the operator must have a right on each invoice's
// receiving branch. Any failure refuses the whole request: the answer text
// says why and the three packets are empty.
//
// Then the invoices in transactions of a hundred, then of up to a thousand
// (so each is all or nothing, also when the server dies in between), each
// decided on its own in the order sent (server/receiptdecision.h), from the server's own rows (the client's amounts,
// products and quantities are not read); a refused invoice writes nothing
// and a later one finds the stock as the earlier ones left it:
//   already received          -> answered as generated, nothing written
//   series not registered as an entry series of the receiving branch
//                             -> cdsIrrEsto with DSERRO = the series
//   an item's product has a version-controlled analysis profile with no
//   version in force today    -> cdsSemVige, one row per such item
//   a stock position would go below zero -> cdsIrrEsto with "IrreEsto"
//   otherwise: the entry, its items and the stock moves are written and the
//   invoice is marked received -> cdsNotasOk.
// The first rule that applies decides. Two requests for one invoice at the
// same time produce one entry; the other is answered as generated.
//
// The answer is "OK" when every invoice was generated, "ERRO" when any was
// refused. When the call's deadline passes, the server stops, or the
// database fails, the invoices not yet handled are left alone and the text
// says so; the packets then hold what was done.
class ReceiptGenerator
{
public:
    ReceiptGenerator(DbConnection &connection, OperatorStore &operators, QDate today);
    ~ReceiptGenerator();
    ReceiptGenerator(const ReceiptGenerator &) = delete;
    ReceiptGenerator &operator=(const ReceiptGenerator &) = delete;

    ReceiptAnswer run(const QByteArray &invoicePacket, const QByteArray &itemPacket, const QString &processingBranch,
                      const QString &operatorName, const protocol::CallContext &context);
    // The same receipt with what the clerk counted: the lines of
    // `discrepancyPacket` (layout cdsDivergencia, server/discrepancy.h) are
    // checked with the request, any bad one refusing it whole, and each
    // counted item moves as legsOf() says; every line of an invoice
    // generated becomes a register row (table DIVERGENCIA) in the
    // invoice's own transaction. An invoice already received keeps the rows
    // its receipt recorded; the answer lists them.
    ReceiptAnswer runCounted(const QByteArray &invoicePacket, const QByteArray &itemPacket,
                             const QByteArray &discrepancyPacket, const QString &processingBranch,
                             const QString &operatorName, const protocol::CallContext &context);

private:
    class Run;
    ReceiptAnswer receive(const QByteArray &invoicePacket, const QByteArray &itemPacket,
                          const QByteArray *discrepancyPacket, const QString &processingBranch,
                          const QString &operatorName, const protocol::CallContext &context);
    DbConnection &m_connection;
    OperatorStore &m_operators;
    QDate m_today;
};

} // namespace server
