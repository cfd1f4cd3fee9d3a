#pragma once

#include "server/database.h"
#include "server/operatorstore.h"
#include "server/settings.h"

#include "protocol/server.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>

namespace server {

// The remote object's name as clients call it.
inline const QString RemoteObjectName = QStringLiteral("qtr41000.rdmRecebRemes");

// The application behind one client connection: checks logins against the
// operator table and serves "qtr41000.rdmRecebRemes" (getNotas,
// GeraEntrada, and beside them DetalheEntrada, GeraEntradaConferida and
// ListaDivergencias) on the connection's own
// database connection.
//
// Refusals, each an error reply that leaves the connection open:
//   no-such-object / no-such-method  another object or method
//   bad-arguments                    wrong count or kind of arguments
//   bad-request                      unusable values (getNotas filters)
//   denied                           GeraEntrada's operator is not the one
//                                    logged in; the operator has no right
//                                    on getNotas' receiving branch or on the
//                                    processing branch
//   server                           the database failed (details logged);
//                                    a GeraEntrada cut off by the database
//                                    going: "tente de novo" (safe to repeat)
//
// Also the host's lookups (server/lookups.h). A database connection the
// server dropped is opened again before the next statement, and a read
// that met the drop is run once more on the new one.
class ReceiptSession : public protocol::Session
{
public:
    // Today's date for the analysis-profile rule; the clock by default.
    using Clock = std::function<QDate()>;

    // Opens the session's database connection; nullptr and *error when it
    // cannot be opened or the schema is not current.
    static std::unique_ptr<ReceiptSession> open(const Settings &settings, Clock today, QString *error);

    protocol::Reply login(const QString &operatorName, const QString &secret) override;
    // Refused as a wrong secret is ("auth"), in words that tell the clerk to
    // log in again: forged, expired, another operator's, revoked.
    protocol::Reply loginWithTicket(const QString &operatorName, const QString &ticket) override;
    // A ticket good for the settings' security/ticketLifetimeSec.
    protocol::Reply issueTicket(const QString &operatorName) override;
    protocol::Reply call(const protocol::CallContext &context, const QString &object, const QString &method,
                         QVariantList &arguments) override;

private:
    ReceiptSession(std::unique_ptr<DbConnection> connection, int iterations, Clock today);
    // A packet argument of GeraEntrada that does not keep its layout's
    // shape: the whole request refused, as the generator words it.
    bool refuseOutOfShape(const QVariantList &arguments, bool counted, protocol::Reply *refusal) const;

    protocol::Reply getNotas(const protocol::CallContext &context, const QVariantList &arguments);
    // GeraEntrada, or with `counted` GeraEntradaConferida: the same
    // arguments with the discrepancy lines as a third packet, and a fifth
    // element in the answer (server/receiptgenerator.h).
    protocol::Reply geraEntrada(const protocol::CallContext &context, const QVariantList &arguments,
                                bool counted = false);
    // Read-only, beside GeraEntrada (server/receiptdetail.h): for each
    // (branch, entry) pair its receiving entry or the stock positions its
    // receipt would take below zero; an invoice received by a branch the
    // operator has no right on, or unknown, comes back with neither.
    protocol::Reply detalheEntrada(const protocol::CallContext &context, const QVariantList &arguments);
    // Read-only, beside GeraEntradaConferida (server/session/discrepancylist.cpp):
    // the discrepancy register of a sending branch, as it reads it.
    protocol::Reply listaDivergencias(const protocol::CallContext &context, const QVariantList &arguments);
    // Read-only, for the receiving note (server/session/entrylist.cpp): a
    // receiving branch's entries by date range, and the notes of entries by
    // number, everything from the database.
    protocol::Reply listaEntradas(const protocol::CallContext &context, const QVariantList &arguments);
    protocol::Reply notaRecebimento(const protocol::CallContext &context, const QVariantList &arguments);
    // The reversal of an entry (server/session/entryreversal.cpp, server/reversal.h).
    protocol::Reply estornaEntrada(const protocol::CallContext &context, const QVariantList &arguments);
    // Whether the operator is active and may reverse receipts; false with a
    // refusal when the database could not be read.
    bool hasReversalRight(const QString &operatorName, bool *right, protocol::Reply *refusal);
    bool checkRight(const QString &operatorName, const QString &branch, protocol::Reply *refusal);
    // A connection the database dropped (a restart) is opened again before
    // the next statement; false with a refusal when it cannot be.
    bool restoreDatabase(protocol::Reply *refusal);

    std::unique_ptr<DbConnection> m_connection;
    OperatorStore m_operators;
    int m_iterations;
    int m_ticketLifetimeSec = 12 * 3600;
    int m_ticketWaitMs = 15000;         // how long a ticket's write waits for its turn (the login timeout)
    Clock m_today;
    qsizetype m_maxPacketRows = 200000;
    int m_reversalDays = 30; // receipt/reversalDays
};

// The factory protocol::Server calls on each connection's thread.
protocol::SessionFactory receiptSessionFactory(const Settings &settings, ReceiptSession::Clock today = {});

} // namespace server
