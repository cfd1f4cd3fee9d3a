#pragma once

// Packets the benches send as a client would: rows of a fetched packet
// copied into the layout of GeraEntrada's arguments.

#include "records/layouts.h"
#include "records/packet.h"

#include <QByteArray>
#include <QSet>
#include <QString>

// The column of the field `name` in `packet`, or -1.
int columnOf(const records::Packet &packet, const QString &name);

// The rows of `from` whose NRLANCTONF is one of `entries`, copied into
// `layout` by field name (a field `from` lacks is null), encoded.
QByteArray outbound(const records::Packet &from, const records::Layout &layout, const QSet<QString> &entries);
