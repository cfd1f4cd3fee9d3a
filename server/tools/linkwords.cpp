/*
 * Builds the failure reports of the command-line client as finished text and prints nothing
 * itself. Both public functions have meaningOf turn the protocol code into an English phrase and
 * lines lay the report out; they differ in the subject they name and in the flag that picks the
 * wording for an authentication code.
 */
#include "server/tools/linkwords.h"

#include "protocol/errors.h"

#include <QHash>

namespace server {

namespace {

QString meaningOf(const QString &code, bool connecting)
{
    namespace c = protocol::codes;
    // Kept out of the table because its meaning depends on the moment: while connecting the login
    // was turned down, during a call there is no login in force.
    if (code == c::Auth)
        return connecting ? QStringLiteral("the server did not accept this operator with this secret")
                          : QStringLiteral("not logged in");
    static const QHash<QString, QString> meanings = {
        {c::Unreachable, QStringLiteral("no server answered at this address and port")},
        {c::Timeout, QStringLiteral("the server did not answer in time")},
        {c::Tls, QStringLiteral("the secure connection (TLS) failed")},
        {c::TlsRequired, QStringLiteral("the server takes TLS connections only (--tls)")},
        {c::NotConnected, QStringLiteral("not connected to the server")},
        {c::Disconnected, QStringLiteral("the connection was closed")},
        {c::Protocol, QStringLiteral("an answer broke the protocol")},
        {c::Version, QStringLiteral("the server speaks another protocol version")},
        {c::TooLarge, QStringLiteral("a message was over the size limit")},
        {c::Denied, QStringLiteral("the operator has no right to this")},
        {c::NoSuchObject, QStringLiteral("the server has no such object")},
        {c::NoSuchMethod, QStringLiteral("the server has no such method")},
        {c::BadArguments, QStringLiteral("the arguments are not those the method takes")},
        {c::BadRequest, QStringLiteral("the server cannot use these arguments")},
        {c::Busy, QStringLiteral("the server takes no more connections now; try again later")},
        {c::Idle, QStringLiteral("the server closed the connection after the idle timeout")},
        {c::Shutdown, QStringLiteral("the server is stopping")},
        {c::Server, QStringLiteral("the server failed; its log says why")},
    };
    // A code missing from the table still reads as a refusal, and the report shows the code itself
    // in brackets.
    return meanings.value(code, QStringLiteral("refused"));
}

QString lines(const QString &what, const QString &code, const QString &meaning, const QString &message)
{
    // The three texts go in with a single arg call, so a percent sign and digit inside one of them
    // is not taken for a placeholder.
    QString text = QStringLiteral("qtr-call: %1 [%2]: %3\n").arg(what, code, meaning);
    // Line breaks and runs of spaces become single spaces, which keeps the other end's words on
    // one indented line; a blank message adds no line.
    const QString said = message.simplified();
    if (!said.isEmpty())
        text += QStringLiteral("    %1\n").arg(said);
    return text;
}

} // namespace

QString connectFailureWords(const QString &code, const QString &message)
{
    const QString what = code == protocol::codes::Auth ? QStringLiteral("login refused")
                                                       : QStringLiteral("cannot connect");
    return lines(what, code, meaningOf(code, true), message);
}

QString callFailureWords(const QString &method, const QString &code, const QString &message)
{
    return lines(QStringLiteral("%1 refused").arg(method), code, meaningOf(code, false), message);
}

} // namespace server
