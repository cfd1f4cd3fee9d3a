#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace server {

// What the receiving note and the list of a branch's entries say about
// receiving entries, read back from the database alone. Quantities in
// thousandths, values in hundredths, times in UTC as stored.

// One entry of ListaEntradas.
struct EntrySummary
{
    qint64 number = 0;                           // NRENTRADA
    QString branch, branchName;                  // the sending branch (CDFILIAL, NMFILIAL)
    QString invoiceEntry, invoiceNumber, series; // NRLANCTONF, NRNOTAFISC, CDSERIE
    QDateTime at;                                // DTHRENTRADA, UTC
    QString operatorName;
    qint64 value = 0;         // VRNOTAFISC
    int items = 0, lines = 0; // items, discrepancy rows
    bool reversed = false;
};

// A discrepancy row of an entry's item.
struct EntryNoteLine
{
    QString reason; // 'F', 'A', 'S'
    qint64 quantity = 0, value = 0;
    QString note;
    qint64 number = 0; // NRDIVERG
};

struct EntryNoteItem
{
    QString sequence, product, productName;
    // Where the goods went (the item's place at the receiving branch).
    QString warehouse, location, lot, subLot;
    qint64 sent = 0;
    qint64 received = 0; // into the item's place, as the receipt moved it
    qint64 unitPrice = 0, total = 0;
    QList<EntryNoteLine> lines; // by reason
};

// One entry of NotaRecebimento.
struct EntryNote
{
    qint64 number = 0;
    QString branch, branchName; // sending
    QString receiving, receivingName;
    QString processing, processingName;
    QString operatorName;
    QDateTime at; // UTC
    QString invoiceEntry, invoiceNumber, series;
    qint64 value = 0;
    bool reversed = false;
    QList<EntryNoteItem> items; // by sequence
};

// The most entries one ListaEntradas answers, and one NotaRecebimento asks.
inline constexpr int MaxListedEntries = 5000;

// The quantity of `item` that came into its place at the receiving branch,
// by the receipt's own rule (legsOf) over the item's discrepancy rows:
// sent - short - damaged, or what was sent when some arrived over.
qint64 receivedIntoPlace(const EntryNote &entry, const EntryNoteItem &item);

} // namespace server
