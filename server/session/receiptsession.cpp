/*
 * Serves one client session over one database connection: login by password or ticket, then named
 * calls on a single remote object. call() checks the object, method and argument texts, brings
 * back a lost connection, and passes the work to a handler, which replies with a result list or a
 * coded failure. Reads are run a second time if the connection went under them; receipts are not,
 * and must be sent again by the client. Issuing a ticket and generating receipts both wait for a
 * writer turn first. Database errors go to the log, while the client gets a general message.
 */
#include "server/receiptsession.h"

#include "server/barcodelist.h"
#include "server/dbhealth.h"
#include "server/getnotas.h"
#include "server/log.h"
#include "server/lookups.h"
#include "server/migrations.h"
#include "server/packetio.h"

#include "records/layouts.h"
#include "records/packetcheck.h"
#include "server/receiptdetail.h"
#include "server/receiptgenerator.h"
#include "server/sessiontickets.h"
#include "server/transitlist.h"
#include "session/wiretext.h"
#include "storage/writerqueue.h"

#include "protocol/errors.h"
#include "protocol/logtext.h"

namespace server {

namespace {

using protocol::Reply;
namespace codes = protocol::codes;

const QString getNotasName = QStringLiteral("getNotas");
const QString geraEntradaName = QStringLiteral("GeraEntrada");
const QString detalheEntradaName = QStringLiteral("DetalheEntrada");
const QString healthName = QStringLiteral("health");
const QString geraEntradaConferidaName = QStringLiteral("GeraEntradaConferida");
const QString listaDivergenciasName = QStringLiteral("ListaDivergencias");

// Callers log the real error themselves before using this, since the reply does not carry it.
Reply databaseFailure()
{
    return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
}

// A receipt cut off by the database going: what was committed stays, and
// the same request again is safe (an invoice received is answered as
// generated, never received twice).
Reply receiptCutOff()
{
    return Reply::failure(codes::Server,
                          QStringLiteral("A conexão do servidor com o banco de dados caiu; tente de novo."));
}

} // namespace

// m_operators is built from *m_connection, so m_connection must be declared before it in the
// class; the parameter has been moved from and is empty by then. An empty clock is replaced by the
// system date, so m_today can be called without a check.
ReceiptSession::ReceiptSession(std::unique_ptr<DbConnection> connection, int iterations, Clock today)
    : m_connection(std::move(connection)), m_operators(*m_connection), m_iterations(iterations),
      m_today(today ? std::move(today) : Clock([] { return QDate::currentDate(); }))
{
}

// Returns null with *error set by the step that failed. The schema is checked before a session
// exists, so no call can run against tables of another shape.
std::unique_ptr<ReceiptSession> ReceiptSession::open(const Settings &settings, Clock today, QString *error)
{
    auto connection = DbConnection::open(settings.database, QStringLiteral("session"), settings.listen.callTimeoutMs, error);
    if (!connection)
        return nullptr;
    if (!requireCurrentSchema(*connection, error))
        return nullptr;
    std::unique_ptr<ReceiptSession> session(
        new ReceiptSession(std::move(connection), settings.pbkdf2Iterations, std::move(today)));
    // These limits are set after construction, so a session built any other way than through
    // open() would lack the configured values.
    session->m_maxPacketRows = settings.maxPacketRows;
    session->m_ticketLifetimeSec = settings.ticketLifetimeSec;
    // A ticket is issued as part of logging in, so its wait for the writer turn is bounded by the
    // login timeout.
    session->m_ticketWaitMs = settings.listen.loginTimeoutMs;
    return session;
}

Reply ReceiptSession::login(const QString &operatorName, const QString &secret)
{
    // The reply is filled in only when restoring fails. The same opening guards the ticket methods
    // and call(), so the code after it can count on a connection that was just checked.
    if (Reply down; !restoreDatabase(&down))
        return down;
    // No operator's name holds one; the database is not asked.
    if (controlCharacterAt(operatorName) >= 0)
        return Reply::failure(codes::Auth, QStringLiteral("Operador ou senha inválidos."));
    QString error;
    // A wrong password and a name with control characters get the same answer. Failed means the
    // check itself could not be made; it leaves the switch to be logged and answered as a server
    // fault, so the operator is not told that the password is wrong.
    switch (m_operators.verifyLogin(operatorName, secret, m_iterations, &error)) {
    case OperatorStore::Verdict::Accepted:
        return Reply::success();
    case OperatorStore::Verdict::Refused:
        return Reply::failure(codes::Auth, QStringLiteral("Operador ou senha inválidos."));
    case OperatorStore::Verdict::Failed:
        break;
    }
    qCWarning(lcServer).noquote() << "login:" << error;
    return Reply::failure(codes::Server, QStringLiteral("Falha do servidor ao verificar o operador."));
}

Reply ReceiptSession::loginWithTicket(const QString &operatorName, const QString &ticket)
{
    if (Reply down; !restoreDatabase(&down))
        return down;
    // Built once because two paths give it: a name with control characters and a ticket that
    // verify() refuses. The client cannot tell them apart.
    const Reply refused = Reply::failure(
        codes::Auth, QStringLiteral("A sessão do operador expirou ou foi encerrada. Saia do sistema e entre de novo."));
    if (controlCharacterAt(operatorName) >= 0)
        return refused;
    QString error;
    switch (SessionTickets(*m_connection).verify(operatorName, ticket, &error)) {
    case SessionTickets::Verdict::Accepted:
        return Reply::success();
    case SessionTickets::Verdict::Refused:
        return refused;
    case SessionTickets::Verdict::Failed:
        break;
    }
    // Reached only when the ticket could not be checked. The code is Server and not Auth, so the
    // client can tell a broken check from an expired session.
    qCWarning(lcServer).noquote() << "ticket login:" << error;
    return Reply::failure(codes::Server, QStringLiteral("Falha do servidor ao verificar o operador."));
}

Reply ReceiptSession::issueTicket(const QString &operatorName)
{
    if (Reply down; !restoreDatabase(&down))
        return down;
    QString ticket, error;
    // The turn is a local and lasts until the method returns, so it covers the whole of issue().
    // The deadline starts counting on this line, after any time spent restoring the connection.
    const WriterTurn turn(*m_connection, QDeadlineTimer(m_ticketWaitMs));
    if (!turn.held())
        error = QStringLiteral("no turn to write within %1 ms").arg(m_ticketWaitMs);
    else if (SessionTickets(*m_connection).issue(operatorName, m_ticketLifetimeSec, &ticket, &error))
        return Reply::success(ticket);
    // Both failures end here: no turn within the wait, or an error from issue(). The log tells
    // them apart; the client sees one message.
    qCWarning(lcServer).noquote() << "login:" << error;
    return Reply::failure(codes::Server, QStringLiteral("Falha do servidor ao abrir a sessão do operador."));
}

Reply ReceiptSession::call(const protocol::CallContext &context, const QString &object, const QString &method,
                           QVariantList &arguments)
{
    // Names sent by the client are cut to 100 characters before they are echoed, here and for the
    // method below, so a huge name does not make a huge reply.
    if (object != RemoteObjectName)
        return Reply::failure(codes::NoSuchObject, QStringLiteral("O servidor não tem o objeto \"%1\".").arg(object.left(100)));
    // Whether this server's database takes work, for qtr-call ping and a
    // monitor: ["ok" or "down", why], the database not named to a client.
    if (method == healthName && arguments.isEmpty()) {
        // Answered before restoreDatabase(), because a missing database is a result here and not a
        // failure: the reply is a success that says "down". With arguments the call is not taken
        // as a health check and goes on to the method test.
        QString error;
        if (!m_connection->restoreIfLost(&error))
            return Reply::success(QVariantList{QStringLiteral("down"), QStringLiteral("the database cannot be reached")});
        const DatabaseHealth health = checkDatabaseHealth(*m_connection, false);
        return Reply::success(QVariantList{health.ok ? QStringLiteral("ok") : QStringLiteral("down"), health.line});
    }
    const bool transit = method == QLatin1String(TransitMethodName);
    // A new method has to be added both to this list and to the dispatch below. Named here alone,
    // it would fall through to runLookup().
    if (method != getNotasName && method != geraEntradaName && method != detalheEntradaName && !transit
        && method != geraEntradaConferidaName && method != listaDivergenciasName && !isLookupMethod(method)
        && method != BarcodeMethodName)
        return Reply::failure(codes::NoSuchMethod,
                              QStringLiteral("O objeto %1 não tem o método \"%2\".").arg(RemoteObjectName, method.left(100)));
    // Done for all methods before the database is touched, so the handlers need not look for
    // unclean texts themselves.
    QString unclean;
    if (!argumentTextsAreClean(arguments, &unclean))
        return Reply::failure(codes::BadArguments, QStringLiteral("%1: %2").arg(method, unclean));
    if (Reply down; !restoreDatabase(&down))
        return down;
    if (method == geraEntradaName || method == geraEntradaConferidaName) {
        // A refusal for want of the database, which went under the call:
        // nothing was written, and the next call finds it again.
        Reply reply = geraEntrada(context, arguments, method == geraEntradaConferidaName);
        // Catches, for example, a databaseFailure() from checkRight() when the connection dropped
        // during the query. The client is then told to try again instead of being shown a general
        // database error.
        if (!reply.ok && reply.code == codes::Server && m_connection->lost())
            return receiptCutOff();
        return reply;
    }
    // Reads are tried once more on a new connection when theirs was lost
    // under them.
    const auto read = [&] {
        // Runs the handler for the method and may be called twice, so only work that can be
        // repeated belongs here; the receipt methods have already returned above.
        if (method == getNotasName)
            return getNotas(context, arguments);
        if (method == detalheEntradaName)
            return detalheEntrada(context, arguments);
        if (transit)
            return transitCall(*m_connection, context.operatorName(), m_today(), arguments);
        if (method == listaDivergenciasName)
            return listaDivergencias(context, arguments);
        if (method == BarcodeMethodName)
            return barcodesCall(*m_connection, m_operators, context.operatorName(), arguments);
        // What is left can only be a lookup, as the method test above let nothing else through.
        return runLookup(*m_connection, context.operatorName(), method, arguments);
    };
    Reply reply = read();
    // Both conditions are needed. A Server failure on a live connection would probably fail again,
    // and a refusal for rights or arguments is a proper answer. The second reply is returned
    // whatever it says, so there is no endless retry.
    if (!reply.ok && reply.code == codes::Server && m_connection->lost()) {
        qCInfo(lcServer).noquote() << method << ": the database connection was lost; reading again on a new one";
        if (Reply down; !restoreDatabase(&down))
            return down;
        reply = read();
    }
    return reply;
}

// Returns true when the connection can be used, and writes *refusal only when it returns false. It
// may block the session for the patience given below.
bool ReceiptSession::restoreDatabase(Reply *refusal)
{
    // A restart takes a moment: the call waits a little for the database
    // rather than fail at once.
    constexpr int patienceMs = 5000;
    QString error;
    if (m_connection->restoreIfLost(&error, patienceMs))
        return true;
    qCWarning(lcServer).noquote() << "the database connection was lost and cannot be opened again:" << error;
    *refusal = Reply::failure(codes::Server, QStringLiteral("O servidor de aplicação está sem conexão com o banco de "
                                                            "dados; tente de novo em instantes."));
    return false;
}

// True only when the operator has the right to the branch; otherwise *refusal is filled in. A
// query that fails gives a Server code and a missing right gives Denied, so call() can retry the
// first for reads and leave the second alone.
bool ReceiptSession::checkRight(const QString &operatorName, const QString &branch, Reply *refusal)
{
    bool right = false;
    QString error;
    if (!m_operators.hasBranchRight(operatorName, branch, &right, &error)) {
        qCWarning(lcServer).noquote() << error;
        *refusal = databaseFailure();
        return false;
    }
    if (!right) {
        // Disabled since it logged in: that, not the branch, is why.
        bool active = false;
        // Asked only after a right is missing, so a permitted call costs one query and not two.
        if (!m_operators.isActive(operatorName, &active, &error)) {
            qCWarning(lcServer).noquote() << error;
            *refusal = databaseFailure();
            return false;
        }
        if (!active) {
            qCInfo(lcServer).noquote() << "operator" << operatorName << "is disabled";
            *refusal = Reply::failure(
                codes::Denied, QStringLiteral("O operador %1 foi desativado. Avise o suporte.").arg(operatorName));
            return false;
        }
        // The branch comes from the call's arguments, so it goes through logText() before it
        // reaches the log.
        qCInfo(lcServer).noquote() << "operator" << operatorName << "denied branch" << protocol::logText(branch);
        *refusal = Reply::failure(codes::Denied,
                                  QStringLiteral("O operador %1 não tem acesso à filial %2.").arg(operatorName, branch));
        return false;
    }
    return true;
}

Reply ReceiptSession::getNotas(const protocol::CallContext &context, const QVariantList &arguments)
{
    InvoiceFilter filter;
    Refusal refusal;
    // Parsing must come first: the branch whose right is checked is the one in the filter, and the
    // same filter then drives the query.
    if (!parseGetNotasArguments(arguments, &filter, &refusal))
        return Reply::failure(refusal.code, refusal.message);
    Reply denied;
    if (!checkRight(context.operatorName(), filter.receivingBranch, &denied))
        return denied;
    // The two packets go back in this order, invoices then items; the client has only the position
    // to tell them apart.
    QByteArray invoices, items;
    if (!runGetNotas(*m_connection, filter, context, &invoices, &items, &refusal))
        return Reply::failure(refusal.code, refusal.message);
    return Reply::success(QVariantList{invoices, items});
}

// Checks run from cheap to costly: argument count and types, operator, branch, right, packet
// shape, and only then the wait for the writer turn. The generator therefore starts only on a
// request that passed them all.
Reply ReceiptSession::geraEntrada(const protocol::CallContext &context, const QVariantList &arguments, bool counted)
{
    // The counted receipt takes the discrepancy lines as a third packet.
    const QString method = counted ? geraEntradaConferidaName : geraEntradaName;
    const int packetCount = counted ? 3 : 2;
    // The packets come first, then the processing branch and the operator: four arguments for a
    // plain receipt, five for a counted one.
    if (arguments.size() != packetCount + 2)
        return Reply::failure(codes::BadArguments, QStringLiteral("%1 recebe %2 argumentos, não %3.")
                                                       .arg(method)
                                                       .arg(packetCount + 2)
                                                       .arg(arguments.size()));
    // The exact type is asked for, because a variant would otherwise convert quietly and a text
    // could pass for a packet.
    for (int i = 0; i < packetCount; ++i) {
        if (arguments.at(i).metaType().id() != QMetaType::QByteArray)
            return Reply::failure(codes::BadArguments,
                                  QStringLiteral("%1: o argumento %2 deve ser um pacote de dados.").arg(method).arg(i + 1));
    }
    for (int i = packetCount; i < packetCount + 2; ++i) {
        if (arguments.at(i).metaType().id() != QMetaType::QString)
            return Reply::failure(codes::BadArguments,
                                  QStringLiteral("%1: o argumento %2 deve ser um texto.").arg(method).arg(i + 1));
    }
    // The index moves with the packet count: the branch is argument 2 of a plain receipt and
    // argument 3 of a counted one, counting from zero.
    const QString processingBranch = arguments.at(packetCount).toString();
    const QString operatorName = arguments.at(packetCount + 1).toString();
    // The receipt is recorded under the authenticated operator, so a different name in the
    // arguments is refused rather than replaced.
    if (operatorName != context.operatorName()) {
        qCInfo(lcServer).noquote() << method << ": operator" << context.operatorName() << "sent as" << protocol::logText(operatorName);
        return Reply::failure(codes::Denied,
                              QStringLiteral("O operador informado não é o operador autenticado (%1).").arg(context.operatorName()));
    }
    // A branch code has one to four characters. Checking this first spares a query for a code that
    // cannot exist.
    if (processingBranch.isEmpty() || processingBranch.size() > 4)
        return Reply::failure(codes::BadRequest, QStringLiteral("Filial de processamento inválida: \"%1\".").arg(processingBranch.left(20)));
    Reply denied;
    if (!checkRight(context.operatorName(), processingBranch, &denied))
        return denied;

    // Before the writer turn, so a malformed packet does not keep other receipts waiting.
    Reply outOfShape;
    if (refuseOutOfShape(arguments, counted, &outOfShape))
        return outOfShape;

    // Held until the method returns, so the whole generator run and the reading of its answer
    // happen within one turn. The wait ends at the call's own deadline, and the client then gets
    // Busy with nothing written.
    const WriterTurn turn(*m_connection, context.deadline());
    if (!turn.held())
        return Reply::failure(codes::Busy, QStringLiteral("O banco de dados está ocupado com outras entradas; tente de novo."));
    ReceiptGenerator generator(*m_connection, m_operators, m_today());
    const ReceiptAnswer answer =
        counted ? generator.runCounted(arguments.at(0).toByteArray(), arguments.at(1).toByteArray(),
                                       arguments.at(2).toByteArray(), processingBranch, operatorName, context)
                : generator.run(arguments.at(0).toByteArray(), arguments.at(1).toByteArray(), processingBranch,
                                operatorName, context);
    // An answer of every invoice stands: all of it was committed.
    const bool whole = answer.text == QLatin1String("OK") || answer.text == QLatin1String("ERRO");
    // With any other text and a lost connection, the answer may cover only part of the invoices,
    // so it is dropped for the cut-off reply. The same text on a live connection is an ordinary
    // refusal and is passed on as it stands.
    if (!whole && m_connection->lost()) {
        qCWarning(lcServer).noquote() << method << "by" << operatorName << "cut off: the database connection was lost";
        return receiptCutOff();
    }
    // The client reads these by position: text, generated, without profile, refused, and for a
    // counted receipt the discrepancies. refuseOutOfShape() must build the same list, so change
    // both together.
    QVariantList elements{answer.text, answer.generated, answer.withoutProfile, answer.refused};
    if (counted)
        elements.append(answer.discrepancies);
    return Reply::success(elements);
}

// True means refused, with *refusal filled in; false means the packets may go on to the generator.
// The argument types must have been checked already.
bool ReceiptSession::refuseOutOfShape(const QVariantList &arguments, bool counted, Reply *refusal) const
{
    static const struct
    {
        // A function and not a reference, so the static table does not touch the layouts until one
        // is needed.
        const records::Layout &(*layout)();
        const char *what;
    } packets[] = {{records::layouts::cdsNotasAux, "o pacote de notas não confere com o leiaute cdsNotasAux"},
                   {records::layouts::cdsItensAux, "o pacote de itens não confere com o leiaute cdsItensAux"},
                   {records::layouts::cdsDivergencia,
                    "o pacote de divergências não confere com o leiaute cdsDivergencia"}};
    // The table is in argument order, so i picks both the packet and its layout. A plain receipt
    // stops after two and never reads the discrepancy row. The first bad packet ends the check.
    for (int i = 0; i < (counted ? 3 : 2); ++i) {
        QString why;
        if (records::checkPacketShape(arguments.at(i).toByteArray(), packets[i].layout(), m_maxPacketRows, &why))
            continue;
        qCInfo(lcServer).noquote() << "GeraEntrada refused:" << packets[i].what << why;
        // A refusal is sent as a successful reply in the shape of a normal answer: the reason
        // takes the place of the text, and empty packets stand where the results would be, so the
        // client can read it with the same code.
        QVariantList elements{
            QStringLiteral("Requisição recusada: %1 (%2). Nenhuma nota foi gerada.").arg(QString::fromUtf8(packets[i].what), why),
            emptyPacket(records::layouts::cdsNotasOk()), emptyPacket(records::layouts::cdsSemVige()),
            emptyPacket(records::layouts::cdsIrrEsto())};
        if (counted)
            elements.append(emptyPacket(records::layouts::cdsDivergOk()));
        *refusal = Reply::success(elements);
        return true;
    }
    return false;
}

protocol::SessionFactory receiptSessionFactory(const Settings &settings, ReceiptSession::Clock today)
{
    // Settings and clock are captured by value because the factory outlives this call. Each run
    // opens a new session with its own connection.
    return [settings, today](QString *error) -> std::unique_ptr<protocol::Session> {
        return ReceiptSession::open(settings, today, error);
    };
}

// Answers one row per pair asked, in the same order. An invoice the operator may not see is not
// refused: its row comes back with no entry and no shortfalls, just like that of an unknown
// invoice.
Reply ReceiptSession::detalheEntrada(const protocol::CallContext &context, const QVariantList &arguments)
{
    const QString shape = QStringLiteral("DetalheEntrada recebe 1 argumento: uma lista de pares (filial, lançamento).");
    if (arguments.size() != 1 || arguments.at(0).typeId() != QMetaType::QVariantList)
        return Reply::failure(codes::BadArguments, shape);
    const QVariantList pairs = arguments.at(0).toList();
    // The limit that bounds packet rows also bounds this list; exactly the limit is still
    // accepted.
    if (pairs.size() > m_maxPacketRows)
        return Reply::failure(codes::BadArguments,
                              QStringLiteral("DetalheEntrada: no máximo %1 notas por chamada.").arg(m_maxPacketRows));
    QList<std::pair<QString, QString>> keys;
    keys.reserve(pairs.size());
    for (const QVariant &pair : pairs) {
        // toList() gives an empty list for a value that is not one, so it can be called before the
        // type is tested on the next line.
        const QVariantList key = pair.toList();
        if (pair.typeId() != QMetaType::QVariantList || key.size() != 2 || key.at(0).typeId() != QMetaType::QString
            || key.at(1).typeId() != QMetaType::QString)
            return Reply::failure(codes::BadArguments, shape);
        keys.append({key.at(0).toString(), key.at(1).toString()});
    }
    QList<InvoiceDetail> details;
    QString error;
    if (!readInvoiceDetails(*m_connection, keys, &details, &error)) {
        qCWarning(lcServer).noquote() << error;
        return databaseFailure();
    }
    // Only what the operator may see: invoices received by a branch of hers.
    QHash<QString, bool> rights;
    QVariantList rows;
    rows.reserve(details.size());
    for (const InvoiceDetail &d : std::as_const(details)) {
        bool visible = false;
        // With no receiving branch there is nothing to check a right against, so the row stays
        // hidden.
        if (!d.receivingBranch.isEmpty()) {
            auto at = rights.find(d.receivingBranch);
            if (at == rights.end()) {
                bool right = false;
                if (!m_operators.hasBranchRight(context.operatorName(), d.receivingBranch, &right, &error)) {
                    qCWarning(lcServer).noquote() << error;
                    return databaseFailure();
                }
                at = rights.insert(d.receivingBranch, right);
            }
            visible = at.value();
        }
        // The QVariant around the list matters: appending a bare QVariantList would add its four
        // values one by one, and two invoices would give eight elements instead of two rows. An
        // entry of 0 means not received and goes out as an empty variant, not as a number.
        rows.append(QVariant(QVariantList{d.branch, d.entry,
                                          visible && d.receivingEntry ? QVariant(d.receivingEntry) : QVariant(),
                                          visible ? d.shortfalls.join(QLatin1Char('\n')) : QString()}));
    }
    return Reply::success(rows);
}

} // namespace server
