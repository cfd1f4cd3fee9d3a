#pragma once

// How the server tests log in as a clerk: on loopback at `port`, by secret
// or by an earlier session's ticket.

#include "protocol/client.h"

inline protocol::ClientOptions clerkLogin(quint16 port, const QString &op, const QString &secret,
                                          const QString &ticket = {}, int callTimeoutMs = protocol::ClientOptions().callTimeoutMs)
{
    protocol::ClientOptions o;
    o.port = port;
    o.operatorName = op;
    o.secret = secret;
    o.ticket = ticket;
    o.callTimeoutMs = callTimeoutMs;
    return o;
}
