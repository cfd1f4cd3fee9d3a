#pragma once

#include <QString>

// The client's one login by secret: connects to the application server of
// the host values, takes the session ticket the server gives, keeps it in
// host::hostValues().sessionTicket (memory only, never written or logged)
// and forgets the secret, so that every later connection of the module
// presents the ticket (a ticket check on the server, no key derivation).
//
// False with *error (for the log; no secret or ticket in it) when the
// server cannot be reached, refuses the login or gives no ticket: the host
// values are then left as they were, and the module's connections log in
// with the secret as before and report any refusal to the clerk.
// *code, when given, is the protocol's code of the failure ("auth" for a
// refused login).
bool openServerSession(QString *error, QString *code = nullptr);
