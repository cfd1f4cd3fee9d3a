#pragma once

#include "records/packet.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace host::internal {

// A statement of the host's queries that the application server answers as
// a method of its own (the server runs the same statement with the values
// bound; no SQL goes over the wire).
struct ServerLookup
{
    QString object;         // the remote object
    QString method;
    QStringList parameters; // the statement's parameters, upper case, in the order the method takes them
};

// The lookup for a statement (its text with '?' markers, as
// parseSqlParameters gives it, and its parameters in order of appearance);
// empty method when the server answers no such statement. Letter case and
// runs of white space do not count.
ServerLookup serverLookupFor(const QString &markedSql, const QStringList &occurrences);

// Calls it on a connection of its own to the server of the host values
// (logged in with the session ticket, else the secret) and decodes the
// packet it answers. False with the technical account in *why and the
// clerk's sentence in *clerkText.
bool callServerLookup(const ServerLookup &lookup, const QVariantList &arguments, records::Packet *packet,
                      QString *why, QString *clerkText);

} // namespace host::internal
