#include "host/serverlink.h"

#include "data/internal/clientoptions.h"

#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/serverchoice.h"

#include "protocol/client.h"
#include "protocol/errors.h"

namespace host {

namespace {

namespace texts {
const QString ConnectFailed =
    QStringLiteral("Não foi possível conectar ao servidor de aplicação %1 (%2): %3");
const QString CallFailed =
    QStringLiteral("Falha na chamada de %1 ao servidor de aplicação %2: %3");
const QString NoHost = QStringLiteral("o endereço do servidor não foi informado");
const QString NoOperator = QStringLiteral("nenhum operador foi informado para a entrada");
const QString BadPort = QStringLiteral("a porta %1 não é válida");
const QString Unsendable = QStringLiteral("o argumento %1 não pode ser enviado (tipo %2)");
const QString ArgumentCount =
    QStringLiteral("o servidor devolveu %1 argumentos para os %2 enviados");
const QString WriteBack = QStringLiteral("o argumento %1, por referência: %2");
const QString Unreachable = QStringLiteral("servidor inacessível");
const QString Timeout = QStringLiteral("o servidor não respondeu a tempo");
const QString Tls = QStringLiteral("a conexão segura (TLS) foi recusada");
const QString TlsRequired = QStringLiteral(
    "o servidor só aceita conexões seguras (TLS), e este computador não as usa (server/tls nas configurações)");
const QString NotConnected = QStringLiteral("não há conexão com o servidor");
const QString Disconnected = QStringLiteral("a conexão com o servidor foi interrompida");
const QString Protocol = QStringLiteral("o servidor respondeu fora do protocolo");
const QString Version = QStringLiteral("a versão do protocolo do servidor é incompatível");
const QString TooLarge = QStringLiteral("a mensagem excede o limite de tamanho");
// What the clerk reads: what happened and what to do, without endpoints,
// object names or the transport's own words (those stay in the message).
namespace clerk {
const QString Unreachable = QStringLiteral(
    "Não foi possível falar com o servidor de aplicação: servidor inacessível. Verifique a rede e "
    "tente de novo; se continuar, avise o suporte.");
const QString Timeout = QStringLiteral(
    "A operação foi cancelada porque o servidor não respondeu a tempo. Tente de novo em "
    "instantes; se continuar, avise o suporte.");
const QString Tls = QStringLiteral(
    "A conexão segura com o servidor de aplicação foi recusada. Avise o suporte.");
const QString TlsRequired = QStringLiteral(
    "O servidor de aplicação só aceita conexões seguras (TLS), e este computador não está "
    "configurado para elas. Avise o suporte.");
const QString Dropped = QStringLiteral(
    "A conexão com o servidor de aplicação caiu. Tente de novo; se continuar, avise o suporte.");
const QString Stopping = QStringLiteral(
    "O servidor de aplicação estava sendo desligado e não fez a operação. Tente de novo; se continuar, "
    "avise o suporte.");
const QString Unexpected = QStringLiteral(
    "O servidor de aplicação respondeu de forma inesperada. Avise o suporte.");
const QString Settings = QStringLiteral(
    "O endereço do servidor de aplicação não está configurado corretamente. Avise o suporte.");
const QString Refused = QStringLiteral("O servidor de aplicação recusou a entrada: %1");
const QString NoOperator = QStringLiteral(
    "Nenhum operador está configurado neste computador para entrar no servidor de aplicação. "
    "Avise o suporte.");
} // namespace clerk
} // namespace texts

// The clerk's sentence for a failure the transport reported; an error reply
// of the server is the server's own sentence.
QString clerkReasonFor(const QString &code, const QString &message, bool connecting)
{
    namespace c = protocol::codes;
    namespace k = texts::clerk;
    if (code == c::Unreachable)
        return k::Unreachable;
    if (code == c::Timeout)
        return k::Timeout;
    if (code == c::Tls)
        return k::Tls;
    if (code == c::TlsRequired)
        return k::TlsRequired;
    if (code == c::NotConnected || code == c::Disconnected)
        return k::Dropped;
    // Said only to a connection idle or about to call: nothing was done.
    if (code == c::Shutdown && !connecting)
        return k::Stopping;
    if (code == c::Protocol || code == c::Version || code == c::TooLarge || message.isEmpty())
        return k::Unexpected;
    return connecting ? k::Refused.arg(message) : message;
}

// A reason for the clerk. Failures the client end finds itself get a
// Portuguese sentence with the technical detail after it; an error reply of
// the server is given as the server worded it.
QString reasonFor(const QString &code, const QString &message)
{
    namespace c = protocol::codes;
    QString local;
    if (code == c::Unreachable)
        local = texts::Unreachable;
    else if (code == c::Timeout)
        local = texts::Timeout;
    else if (code == c::Tls)
        local = texts::Tls;
    else if (code == c::TlsRequired)
        local = texts::TlsRequired;
    else if (code == c::NotConnected)
        local = texts::NotConnected;
    else if (code == c::Disconnected)
        local = texts::Disconnected;
    else if (code == c::Protocol)
        local = texts::Protocol;
    else if (code == c::Version)
        local = texts::Version;
    else if (code == c::TooLarge)
        local = texts::TooLarge;
    if (local.isEmpty())
        return message.isEmpty() ? code : message;
    return message.isEmpty() ? local : QStringLiteral("%1 (%2)").arg(local, message);
}

} // namespace

ServerLink::ServerLink(QObject *parent)
    : QObject(parent), m_client(std::make_unique<protocol::Client>()), m_remote(*this)
{
}

ServerLink::~ServerLink()
{
    m_client->disconnectFromServer();
}

QString ServerLink::endpoint() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

bool ServerLink::Connected() const
{
    return m_client->isConnected();
}

void ServerLink::setConnected(bool connected)
{
    if (connected)
        Open();
    else
        Close();
}

void ServerLink::Open()
{
    if (Connected())
        return;
    // With several servers, one that cannot be reached hands over to the
    // next, where the ticket logs in as well; the clerk reads only the last
    // failure.
    const int attempts = ServerChoice::attempts();
    for (int attempt = 1; !connectOnce(attempt >= attempts); ++attempt)
        ServerChoice::leave(m_host, m_port);
}

bool ServerLink::followsHost() const
{
    const HostValues &values = hostValues();
    return values.servers.size() > 1 && values.servers.contains(ServerAddress{m_host.trimmed(), m_port});
}

bool ServerLink::connectOnce(bool last)
{
    if (onBeforeConnect)
        onBeforeConnect(this);

    auto refuse = [this](const QString &reason, const QString &clerkText = texts::clerk::Settings) {
        return Failure(texts::ConnectFailed.arg(endpoint(), m_serverName, reason), clerkText);
    };
    if (m_host.trimmed().isEmpty())
        throw refuse(texts::NoHost);
    if (m_port < 1 || m_port > 65535)
        throw refuse(texts::BadPort.arg(m_port));

    const HostValues &values = hostValues();
    // Nothing to log in as: the settings are short, whatever the server
    // would make of an empty name.
    if (values.currentOperator.trimmed().isEmpty())
        throw refuse(texts::NoOperator, texts::clerk::NoOperator);
    const protocol::ClientOptions options = internal::serverClientOptions(values, m_host, m_port);

    QString code;
    QString message;
    if (m_client->connectToServer(options, &code, &message))
        return true;
    if (!last && ServerChoice::wentAway(code, true) && followsHost())
        return false;
    // Which server it could not reach is what support asks for first:
    // the message names it, behind the box's "Detalhes".
    throw refuse(reasonFor(code, message), clerkReasonFor(code, message, true));
}

void ServerLink::Close()
{
    m_client->disconnectFromServer();
}

RemoteObject &ServerLink::AppServer()
{
    Open();
    return m_remote;
}

QVariant ServerLink::callRemote(const QString &method, const QList<CallArg> &arguments)
{
    Open();
    auto failure = [&](const QString &reason, const QString &clerkText = texts::clerk::Unexpected) {
        return Failure(texts::CallFailed.arg(method, endpoint(), reason), clerkText);
    };

    QVariantList values;
    values.reserve(arguments.size());
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QVariant &value = arguments.at(i).value();
        if (!protocol::isWireValue(value))
            throw failure(texts::Unsendable.arg(i + 1).arg(QString::fromLatin1(value.typeName())));
        values.append(value);
    }

    // Read at each call, so that a change by the host counts at the next one.
    m_client->setCallTimeoutMs(hostValues().callTimeoutMs);
    protocol::CallResult result = m_client->call(m_serverName, method, values);
    if (!result.ok && ServerChoice::wentAway(result.code) && ServerChoice::leave(m_host, m_port)) {
        // Its server went away: the next connection goes to another. A call
        // that only reads is asked there at once; any other is reported, and
        // the clerk decides whether to ask again.
        m_client->disconnectFromServer();
        if (m_repeatable.contains(method)) {
            Open();
            m_client->setCallTimeoutMs(hostValues().callTimeoutMs);
            result = m_client->call(m_serverName, method, values);
        }
    }
    if (!result.ok && result.code == protocol::codes::NoSuchMethod)
        throw UnknownMethod(
            texts::CallFailed.arg(method, endpoint(), reasonFor(result.code, result.message)),
            clerkReasonFor(result.code, result.message, false));
    if (!result.ok)
        throw failure(reasonFor(result.code, result.message),
                      clerkReasonFor(result.code, result.message, false));
    if (result.arguments.size() != arguments.size())
        throw failure(texts::ArgumentCount.arg(result.arguments.size()).arg(arguments.size()));

    // All or nothing: check every by-reference value before writing any.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString problem = arguments.at(i).writeBackProblem(result.arguments.at(i));
        if (!problem.isEmpty())
            throw failure(texts::WriteBack.arg(i + 1).arg(problem));
    }
    for (qsizetype i = 0; i < arguments.size(); ++i)
        arguments.at(i).writeBack(result.arguments.at(i));
    return result.answer;
}

} // namespace host
