#pragma once

#include "server/receiptdecision.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace server {

// The reasons of a discrepancy line, as IDMOTIVO carries them.
inline const QString ShortReason = QStringLiteral("F");     // Falta: sent, not arrived
inline const QString DamagedReason = QStringLiteral("A");   // Avaria: arrived damaged
inline const QString OverReason = QStringLiteral("S");      // Sobra: arrived beyond the invoice

// Characters of a line's note.
inline constexpr int DiscrepancyNoteSize = 200;

// One line of a counted receipt (layout cdsDivergencia): what the clerk
// found of one item otherwise than sent, in thousandths.
struct DiscrepancyLine
{
    qsizetype row = 0;                // its row in the packet, from 1, for messages
    QString branch, entry, sequence;  // the item
    QString reason;                   // ShortReason, DamagedReason or OverReason
    qint64 quantity = 0;
    QString note;
};

// The lines of a packet in layout cdsDivergencia, each checked on its own:
// a known reason, a quantity above zero of at most 15 digits, a note of at
// most DiscrepancyNoteSize characters with no control character, and one
// line per reason and item. False with *why naming the line.
bool readDiscrepancyLines(const QByteArray &packet, QList<DiscrepancyLine> *lines, QString *why);

// The sent quantity and unit price (hundredths) of an item of a line, as
// the server holds them.
struct CountedItem
{
    qint64 quantity = 0, unitPrice = 0;
};

// The lines against the request and the server's items: each line's
// invoice and item among those sent (`sent`: the item sequences of each
// invoice, by branch and entry), short plus damaged at most the quantity
// sent, an over line alone on its item, every value within 15 digits.
// `items` holds the server's item of each line that exists there, by
// branch, entry and sequence. False with *why naming the line.
bool checkDiscrepancyLines(const QList<DiscrepancyLine> &lines,
                           const QHash<std::pair<QString, QString>, QSet<QString>> &sent,
                           const QHash<QStringList, CountedItem> &items, QString *why);

// The value in hundredths of `quantity` thousandths at `unitPrice`
// hundredths: the exact product rounded half away from zero to the cent;
// nothing when it has more than 15 digits.
std::optional<qint64> discrepancyValue(qint64 quantity, qint64 unitPrice);

// The item's counted quantities from its lines.
void applyDiscrepancy(const DiscrepancyLine &line, ReceiptItem *item);

} // namespace server
