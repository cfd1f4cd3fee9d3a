/*
 * Answers an operator's remote calls over a database connection that the session owns: it checks
 * the password or the ticket, routes a method name to its handler and turns the outcome into a
 * reply. A session comes from open, which hands one out once the connection is made and the schema
 * accepted. A call then passes the name checks and the text check before its handler runs, and
 * getNotas and geraEntrada also check the operator's right to the branch before they touch
 * invoices. When the login, ticket or right checks fail in the database, the error text goes to
 * the log and the client gets a fixed message.
 */
#include "server/receiptsession.h"
#include "server/getnotas.h"
#include "server/log.h"
#include "server/migrations.h"
#include "server/packetcheck.h"
#include "server/packetio.h"

#include "records/layouts.h"
#include "server/receiptgenerator.h"
#include "server/sessiontickets.h"
#include "server/transitlist.h"
#include "server/wiretext.h"

#include "protocol/errors.h"
#include "protocol/logtext.h"

namespace server {

namespace {

using protocol::Reply;
namespace codes = protocol::codes;

const QString getNotasName = QStringLiteral("getNotas");
const QString geraEntradaName = QStringLiteral("GeraEntrada");

Reply databaseFailure()
{
    return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
}

} // namespace

// m_operators is built from *m_connection, so the connection must be declared before it in the
// class: members are initialised in order of declaration. An empty today is replaced by the system
// date, so m_today can be called without a test.
ReceiptSession::ReceiptSession(std::unique_ptr<DbConnection> connection, int iterations, Clock today)
    : m_connection(std::move(connection)), m_operators(*m_connection), m_iterations(iterations),
      m_today(today ? std::move(today) : Clock([] { return QDate::currentDate(); }))
{
}

std::unique_ptr<ReceiptSession> ReceiptSession::open(const Settings &settings, Clock today, QString *error)
{
    auto connection = DbConnection::open(settings.database, QStringLiteral("session"), settings.listen.callTimeoutMs, error);
    if (!connection)
        return nullptr;
    // The schema is checked before a session exists, so no call can run against tables of another
    // shape. On failure error is left for the caller and the connection object is destroyed on
    // return.
    if (!requireCurrentSchema(*connection, error))
        return nullptr;
    std::unique_ptr<ReceiptSession> session(
        new ReceiptSession(std::move(connection), settings.pbkdf2Iterations, std::move(today)));
    session->m_maxPacketRows = settings.maxPacketRows;
    session->m_ticketLifetimeSec = settings.ticketLifetimeSec;
    return session;
}

// A name with a control character and a refused password get the same code and text, so the client
// cannot tell one from the other.
Reply ReceiptSession::login(const QString &operatorName, const QString &secret)
{
    // No operator's name holds one; the database is not asked.
    if (controlCharacterAt(operatorName) >= 0)
        return Reply::failure(codes::Auth, QStringLiteral("Operador ou senha inválidos."));
    QString error;
    switch (m_operators.verifyLogin(operatorName, secret, m_iterations, &error)) {
    case OperatorStore::Verdict::Accepted:
        return Reply::success();
    case OperatorStore::Verdict::Refused:
        return Reply::failure(codes::Auth, QStringLiteral("Operador ou senha inválidos."));
    // A check that could not be made is not a wrong password: it leaves the switch and is answered
    // with the Server code instead of Auth.
    case OperatorStore::Verdict::Failed:
        break;
    }
    qCWarning(lcServer).noquote() << "login:" << error;
    return Reply::failure(codes::Server, QStringLiteral("Falha do servidor ao verificar o operador."));
}

Reply ReceiptSession::loginWithTicket(const QString &operatorName, const QString &ticket)
{
    // Built once because two paths return it: a name with a control character and a ticket that
    // verify refuses.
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
    qCWarning(lcServer).noquote() << "ticket login:" << error;
    return Reply::failure(codes::Server, QStringLiteral("Falha do servidor ao verificar o operador."));
}

// On success the ticket's text is the reply's value. Neither login method calls this, so the
// caller asks for a ticket separately.
Reply ReceiptSession::issueTicket(const QString &operatorName)
{
    QString ticket, error;
    if (SessionTickets(*m_connection).issue(operatorName, m_ticketLifetimeSec, &ticket, &error))
        return Reply::success(ticket);
    qCWarning(lcServer).noquote() << "login:" << error;
    return Reply::failure(codes::Server, QStringLiteral("Falha do servidor ao abrir a sessão do operador."));
}

Reply ReceiptSession::call(const protocol::CallContext &context, const QString &object, const QString &method,
                           QVariantList &arguments)
{
    // The name comes from the client, so at most 100 characters of it are echoed in the message;
    // the method name below is cut the same way.
    if (object != RemoteObjectName)
        return Reply::failure(codes::NoSuchObject, QStringLiteral("O servidor não tem o objeto \"%1\".").arg(object.left(100)));
    const bool transit = method == QLatin1String(TransitMethodName);
    if (method != getNotasName && method != geraEntradaName && !transit)
        return Reply::failure(codes::NoSuchMethod,
                              QStringLiteral("O objeto %1 não tem o método \"%2\".").arg(RemoteObjectName, method.left(100)));
    QString unclean;
    // Done once here, ahead of the routing, so the three handlers do not repeat it.
    if (!argumentTextsAreClean(arguments, &unclean))
        return Reply::failure(codes::BadArguments, QStringLiteral("%1: %2").arg(method, unclean));
    if (transit)
        return transitCall(*m_connection, context.operatorName(), m_today(), arguments);
    // The name check above and the transit return leave two names, so whatever is not getNotas is
    // GeraEntrada.
    return method == getNotasName ? getNotas(context, arguments) : geraEntrada(context, arguments);
}

// Returns true with refusal untouched when the operator may use the branch; otherwise refusal
// holds the reply to send. A failed query gives the Server code, a missing right or a disabled
// operator gives Denied.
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
        // The branch is client input and goes through logText before it reaches the log.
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
    // Parsing comes first because the branch whose right is checked next is read from the
    // arguments into the filter.
    if (!parseGetNotasArguments(arguments, &filter, &refusal))
        return Reply::failure(refusal.code, refusal.message);
    Reply denied;
    if (!checkRight(context.operatorName(), filter.receivingBranch, &denied))
        return denied;
    QByteArray invoices, items;
    if (!runGetNotas(*m_connection, filter, context, &invoices, &items, &refusal))
        return Reply::failure(refusal.code, refusal.message);
    return Reply::success(QVariantList{invoices, items});
}

Reply ReceiptSession::geraEntrada(const protocol::CallContext &context, const QVariantList &arguments)
{
    // The count is tested before anything else, since the at() calls below need indexes 0 to 3 to
    // exist.
    if (arguments.size() != 4)
        return Reply::failure(codes::BadArguments,
                              QStringLiteral("GeraEntrada recebe 4 argumentos, não %1.").arg(arguments.size()));
    for (int i = 0; i < 2; ++i) {
        if (arguments.at(i).metaType().id() != QMetaType::QByteArray)
            return Reply::failure(codes::BadArguments,
                                  QStringLiteral("GeraEntrada: o argumento %1 deve ser um pacote de dados.").arg(i + 1));
    }
    for (int i = 2; i < 4; ++i) {
        if (arguments.at(i).metaType().id() != QMetaType::QString)
            return Reply::failure(codes::BadArguments,
                                  QStringLiteral("GeraEntrada: o argumento %1 deve ser um texto.").arg(i + 1));
    }
    const QString processingBranch = arguments.at(2).toString();
    const QString operatorName = arguments.at(3).toString();
    // The name sent must equal the authenticated one exactly, case included, so an entry cannot be
    // recorded under another operator.
    if (operatorName != context.operatorName()) {
        qCInfo(lcServer).noquote() << "GeraEntrada: operator" << context.operatorName() << "sent as" << protocol::logText(operatorName);
        return Reply::failure(codes::Denied,
                              QStringLiteral("O operador informado não é o operador autenticado (%1).").arg(context.operatorName()));
    }
    // One to four characters pass: "0001" is accepted, while "" and "00001" are refused before the
    // database is asked.
    if (processingBranch.isEmpty() || processingBranch.size() > 4)
        return Reply::failure(codes::BadRequest, QStringLiteral("Filial de processamento inválida: \"%1\".").arg(processingBranch.left(20)));
    Reply denied;
    if (!checkRight(context.operatorName(), processingBranch, &denied))
        return denied;

    Reply outOfShape;
    if (refuseOutOfShape(arguments, &outOfShape))
        return outOfShape;

    // The date is read once for the request, so a request that runs past midnight is judged by a
    // single day.
    ReceiptGenerator generator(*m_connection, m_operators, m_today());
    const ReceiptAnswer answer = generator.run(arguments.at(0).toByteArray(), arguments.at(1).toByteArray(),
                                               processingBranch, operatorName, context);
    return Reply::success(QVariantList{answer.text, answer.generated, answer.withoutProfile, answer.refused});
}

// Returns true when a packet was refused. The refusal is a success reply with the same four parts
// as a normal answer, a text and three packets, here empty, so the client reads both in one way.
// The first packet that fails decides the text.
bool ReceiptSession::refuseOutOfShape(const QVariantList &arguments, Reply *refusal) const
{
    static const struct
    {
        const records::Layout &(*layout)();
        const char *what;
    } packets[] = {{records::layouts::cdsNotasAux, "o pacote de notas não confere com o leiaute cdsNotasAux"},
                   {records::layouts::cdsItensAux, "o pacote de itens não confere com o leiaute cdsItensAux"}};
    for (int i = 0; i < 2; ++i) {
        QString why;
        if (checkPacketShape(arguments.at(i).toByteArray(), packets[i].layout(), m_maxPacketRows, &why))
            continue;
        qCInfo(lcServer).noquote() << "GeraEntrada refused:" << packets[i].what << why;
        *refusal = Reply::success(QVariantList{
            QStringLiteral("Requisição recusada: %1 (%2). Nenhuma nota foi gerada.").arg(QString::fromUtf8(packets[i].what), why),
            emptyPacket(records::layouts::cdsNotasOk()), emptyPacket(records::layouts::cdsSemVige()),
            emptyPacket(records::layouts::cdsIrrEsto())});
        return true;
    }
    return false;
}

protocol::SessionFactory receiptSessionFactory(const Settings &settings, ReceiptSession::Clock today)
{
    // The lambda holds copies of settings and today, so it may outlive the arguments given here. A
    // call to it opens a new session with its own connection.
    return [settings, today](QString *error) -> std::unique_ptr<protocol::Session> {
        return ReceiptSession::open(settings, today, error);
    };
}

} // namespace server
