#pragma once

#include <QString>

// Stable machine-readable error codes of the wire protocol. They travel in
// error replies and in protocol::CallResult::code; callers branch on them,
// so they never change meaning. Messages beside them are for people.
namespace protocol::codes {

// Raised by the client end, never sent by a server.
inline const QString Unreachable = QStringLiteral("unreachable");  // no TCP connection
inline const QString Timeout = QStringLiteral("timeout");          // connect, login or call took too long
inline const QString Tls = QStringLiteral("tls");                  // handshake or certificate refused
inline const QString NotConnected = QStringLiteral("not-connected");
inline const QString Disconnected = QStringLiteral("disconnected"); // peer closed mid-exchange

// Sent by the server (and also raised locally where the same rule applies).
inline const QString Protocol = QStringLiteral("protocol");        // malformed frame or message
inline const QString Version = QStringLiteral("version");          // protocol version not spoken
inline const QString TooLarge = QStringLiteral("too-large");       // frame over the receiver's limit
inline const QString Auth = QStringLiteral("auth");                // no login yet, or login refused
inline const QString Denied = QStringLiteral("denied");            // logged in, but no right to this
inline const QString NoSuchObject = QStringLiteral("no-such-object");
inline const QString NoSuchMethod = QStringLiteral("no-such-method");
inline const QString BadArguments = QStringLiteral("bad-arguments"); // wrong count or kind
inline const QString BadRequest = QStringLiteral("bad-request");   // arguments of the right kind, unusable values
inline const QString Busy = QStringLiteral("busy");                // connection cap reached
inline const QString Idle = QStringLiteral("idle");                // closed after the idle timeout
inline const QString Shutdown = QStringLiteral("shutdown");        // server is stopping
inline const QString Server = QStringLiteral("server");            // internal failure (database, ...)
inline const QString TlsRequired = QStringLiteral("tls-required"); // a plaintext hello at a TLS port

} // namespace protocol::codes
