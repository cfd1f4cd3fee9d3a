/*
 * Matches a marked SQL statement to a remote method of the application server and calls that
 * method for its data packet. serverLookupFor compares text and parameter names with a fixed
 * table; callServerLookup then makes the call, each attempt on a connection of its own, and moves
 * to another server when the one asked went away. A failed attempt fills two texts, a technical
 * one and one for the clerk, so after several attempts the caller sees those of the last.
 */
#include "data/internal/serverlookups.h"
#include "data/internal/clientoptions.h"

#include "host/hostcontext.h"
#include "host/serverchoice.h"

#include "protocol/client.h"
#include "protocol/errors.h"

#include <QList>

namespace host::internal {

namespace {

// The text here must already have single spaces and no blanks at the ends: the search folds white
// space in the caller's statement, not in this one.
struct Known
{
    QString sql; // with '?' markers
    ServerLookup lookup;
};

// The module's branch and operation type lookups (receipt window, filter
// dialog), as the server's methods beside getNotas and GeraEntrada.
const QList<Known> &known()
{
    static const QString object = QStringLiteral("qtr41000.rdmRecebRemes");
    static const QList<Known> lookups{
        {QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL WHERE ((CDFILIAL = ?) OR (? = 'T')) ORDER BY CDFILIAL"),
         {object, QStringLiteral("getFiliais"), {QStringLiteral("P_CDFILIAL"), QStringLiteral("P_TCDFILIAL")}}},
        {QStringLiteral("SELECT CDTIPOOPER, NMTIPOOPER FROM TIPOOPERAC WHERE IDENTRSAIDOP = 'S' AND IDORIGDESTOP = 'L'"
                        " ORDER BY CDTIPOOPER"),
         {object, QStringLiteral("getTiposOperacao"), {}}},
    };
    return lookups;
}

} // namespace

ServerLookup serverLookupFor(const QString &markedSql, const QStringList &occurrences)
{
    const QString sql = markedSql.simplified();
    for (const Known &k : known()) {
        // The markers all look alike in the text, so the names decide whether the values are in
        // the method's order. P_CDFILIAL, P_TCDFILIAL matches the branch lookup; the same two
        // names swapped do not.
        if (sql.compare(k.sql, Qt::CaseInsensitive) == 0 && occurrences == k.lookup.parameters)
            return k.lookup;
    }
    return {};
}

namespace {

// One attempt. wentAway is set just for failures to connect or to call; a bad address or an
// unreadable answer leaves it as the caller set it, false, and so ends the retries.
bool callServerLookupOnce(const ServerLookup &lookup, const QVariantList &arguments, records::Packet *packet,
                      QString *why, QString *clerkText, bool *wentAway)
{
    const HostValues &values = hostValues();
    const protocol::ClientOptions options = serverClientOptions(values, values.serverHost, values.serverPort);
    const QString endpoint = QStringLiteral("%1:%2").arg(options.host).arg(values.serverPort);
    const QString unreachable = QStringLiteral(
        "Não foi possível consultar o servidor de aplicação. Verifique a rede e tente de novo; se "
        "continuar, avise o suporte.");
    // Checked before a connection is tried, so a configuration error gets its own sentence instead
    // of advice to check the network.
    if (options.host.isEmpty() || values.serverPort < 1 || values.serverPort > 65535) {
        *why = QStringLiteral("o endereço do servidor (%1) não é válido").arg(endpoint);
        *clerkText = QStringLiteral(
            "O endereço do servidor de aplicação não está configurado corretamente. Avise o suporte.");
        return false;
    }

    protocol::Client client;
    QString code, message;
    if (!client.connectToServer(options, &code, &message)) {
        *wentAway = ServerChoice::wentAway(code, true);
        *why = QStringLiteral("%1 em %2 (%3)").arg(message, endpoint, code);
        *clerkText = code == protocol::codes::Auth ? QStringLiteral("O servidor de aplicação recusou a entrada: %1").arg(message)
                                                   : unreachable;
        return false;
    }
    const protocol::CallResult result = client.call(lookup.object, lookup.method, arguments);
    // Closed before the result is looked at, so the failure paths below need no disconnect of
    // their own.
    client.disconnectFromServer();
    if (!result.ok) {
        *wentAway = ServerChoice::wentAway(result.code);
        *why = QStringLiteral("%1 (%2)").arg(result.message, result.code);
        // The server's own sentence for its refusals; the transport's in ours.
        const bool transport = result.code == protocol::codes::Timeout || result.code == protocol::codes::Disconnected
                               || result.code == protocol::codes::NotConnected || result.message.isEmpty();
        *clerkText = transport ? unreachable : result.message;
        return false;
    }
    QString error;
    // The type is tested first, so decodePacket is given nothing but real byte arrays.
    if (result.answer.metaType().id() != QMetaType::QByteArray
        || !records::decodePacket(result.answer.toByteArray(), packet, &error)) {
        *why = QStringLiteral("a resposta não é um pacote de dados: %1").arg(error);
        *clerkText = QStringLiteral("O servidor de aplicação respondeu de forma inesperada. Avise o suporte.");
        return false;
    }
    return true;
}

} // namespace

bool callServerLookup(const ServerLookup &lookup, const QVariantList &arguments, records::Packet *packet,
                      QString *why, QString *clerkText)
{
    // The lookups only read: with several servers, one that went away hands
    // the same question to the next.
    const int attempts = ServerChoice::attempts();
    // The returns inside end the loop. With attempts = 3, failures 1 and 2 may go on to another
    // server, and failure 3 stops because 3 >= 3.
    for (int attempt = 1;; ++attempt) {
        bool wentAway = false;
        // Noted before the call, because leave must be told which server failed. The host values
        // are read afresh on each turn, so a changed address is used by the next attempt.
        const ServerAddress asked{hostValues().serverHost.trimmed(), hostValues().serverPort};
        if (callServerLookupOnce(lookup, arguments, packet, why, clerkText, &wentAway))
            return true;
        if (attempt >= attempts || !wentAway || !ServerChoice::leave(asked.host, asked.port))
            return false;
    }
}

} // namespace host::internal
