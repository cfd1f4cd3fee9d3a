#pragma once

#include "protocol/export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace protocol {

// The protocol version this library speaks; the hello carries it. A server
// also speaks every version from OldestProtocolVersion on, to the peer in
// the peer's version (the welcome says which); it refuses any other.
inline constexpr int ProtocolVersion = 2;
inline constexpr int OldestProtocolVersion = 1;
// The version that added the session ticket (login and login-ok).
inline constexpr int TicketProtocolVersion = 2;
// The longest secret a login carries, in UTF-16 code units (QString::size).
inline constexpr qsizetype MaxSecretChars = 1024;

// One message: the body of one frame, a CBOR map with a "type" text key.
//   hello    {version, maxFrame}         client -> server, first
//   welcome  {version, maxFrame}         server -> client
//   login    {operator, secret}          client -> server, second; or
//            {operator, ticket}          (version 2) a ticket of an earlier login
//   login-ok {[ticket]}                  server -> client; version 2: the ticket
//                                        that later logins may present
//   call     {id, object, method, args}  client -> server
//   result   {id, answer, args[, same]}  server -> client; `same` lists the
//                                        arguments the call left as they came,
//                                        which travel back as null
//   error    {id, code, message}         server -> client; id 0 when not
//                                        about a call (the connection ends)
// A key a type does not name is refused; a later version that adds one
// raises ProtocolVersion.
struct QTR_PROTOCOL_EXPORT Message
{
    enum class Type { Hello, Welcome, Login, LoginOk, Call, Result, Error };

    Type type = Type::Error;
    int version = 0;               // hello, welcome
    qint64 maxFrameBytes = 0;      // hello, welcome: largest frame the sender accepts
    QString operatorName;          // login
    QString secret;                // login; never logged
    QString ticket;                // login (instead of a secret), login-ok; never logged
    quint64 id = 0;                // call, result, error
    QString object;                // call
    QString method;                // call
    QVariantList arguments;        // call, result
    QVariant answer;               // result
    QList<int> same;               // result: arguments left as they came (null in `arguments`)
    QString code;                  // error
    QString text;                  // error: the message for people

    static Message hello(qint64 maxFrameBytes);
    static Message welcome(qint64 maxFrameBytes);
    static Message login(const QString &operatorName, const QString &secret);
    // A login that presents a session ticket instead of a secret.
    static Message ticketLogin(const QString &operatorName, const QString &ticket);
    static Message loginOk(const QString &ticket = QString());
    static Message call(quint64 id, const QString &object, const QString &method,
                        const QVariantList &arguments);
    static Message result(quint64 id, const QVariant &answer, const QVariantList &arguments);
    static Message error(quint64 id, const QString &code, const QString &text);
};

QTR_PROTOCOL_EXPORT QString typeName(Message::Type type);

// Encodes a message body. Fails, with *error naming the value, only when an
// argument or the answer is not a wire value (protocol/value.h).
QTR_PROTOCOL_EXPORT bool encodeMessage(const Message &message, QByteArray *body, QString *error);

// Why a body could not be decoded. When `callId` is not 0 the envelope of a
// call was sound and only its arguments were not (a non-wire kind): the
// receiver may answer that call with an error and carry on. Otherwise the
// stream is unusable.
struct QTR_PROTOCOL_EXPORT DecodeFailure
{
    quint64 callId = 0;
    QString message;
};

// Decodes one body: exactly one CBOR map, nothing after it, every key of
// the message's type present with the right kind. *out is set only on
// success.
QTR_PROTOCOL_EXPORT bool decodeMessage(const QByteArray &body, Message *out, DecodeFailure *failure);

} // namespace protocol
