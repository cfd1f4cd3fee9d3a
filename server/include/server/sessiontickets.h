#pragma once

#include "server/database.h"

#include <QString>

#include <functional>

namespace server {

// Session tickets: what a login by secret gives, so that later logins of
// the same operator cost a hash and a lookup instead of a key derivation.
// A ticket is 32 random bytes (base64url, 43 characters), bound to one
// operator, expiring; the table holds only its SHA-256, so every server
// process sharing the database checks it and a copy of the table logs no
// one in. Tickets are never logged.
class SessionTickets
{
public:
    // Seconds since 1970 (UTC); the system clock by default.
    using Clock = std::function<qint64()>;

    explicit SessionTickets(DbConnection &connection, Clock now = {});

    // A new ticket for the operator, good for `lifetimeSec`; expired rows
    // of every operator are removed on the way. False with *error (for the
    // log) when the database could not be written; nothing is stored then.
    bool issue(const QString &operatorName, int lifetimeSec, QString *ticket, QString *error);

    enum class Verdict { Accepted, Refused, Failed };
    // Accepted when the ticket was issued to this operator, has not expired
    // and the operator is still active; Refused otherwise (forged, expired,
    // another operator's, revoked); Failed with *error when the database
    // could not be read.
    Verdict verify(const QString &operatorName, const QString &ticket, QString *error);

    // Every ticket of the operator stops being good: run inside the
    // transaction that disables it, changes its secret or removes it.
    bool revoke(const QString &operatorName, QString *error);

    // The stored form of a ticket (hex SHA-256), for tests that look at the table.
    static QString storedForm(const QString &ticket);

private:
    DbConnection &m_connection;
    Clock m_now;
};

} // namespace server
