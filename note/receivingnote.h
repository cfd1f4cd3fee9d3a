#pragma once

#include "records/decimal.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

// The receiving note's data: what the server's NotaRecebimento holds of
// each receiving entry, read from the database at the time of asking.
// Quantities in thousandths and values in cents, as the display formats
// show them, so the note's totals are exact sums.

// A discrepancy line of an item.
struct NoteDiscrepancy
{
    QString reason; // "F" short, "A" damaged, "S" over
    records::Quantity quantity;
    records::Money value;
    QString note;
    qint64 number = 0; // the register's row

    // "Falta", "Avaria", "Sobra"; the code itself for any other.
    QString reasonText() const;
};

struct NoteItem
{
    QString sequence;
    QString product; // raw code; the note shows it through the product mask
    QString productName;
    records::Quantity sent;
    records::Quantity received;
    records::Money unitValue;
    records::Money totalValue;
    QList<NoteDiscrepancy> discrepancies;
};

struct NoteEntry
{
    qint64 entry = 0;
    QString sendingBranch;
    QString sendingName;
    QString receivingBranch;
    QString receivingName;
    QString processingBranch;
    QString processingName;
    QString operatorCode;
    QDateTime receivedAt; // UTC, as stored; shown in the client's local time
    QString invoiceEntry; // NRLANCTONF
    QString invoiceNumber;
    QString series;
    records::Money invoiceValue;
    bool reversed = false;
    QList<NoteItem> items;
};

// NotaRecebimento's answer, checked whole: three packets, the entries
// (cdsNotaEntradas), their items (cdsNotaItens) and the items' discrepancy
// lines (cdsNotaDivergencias), joined by NRENTRADA + NRSEQITPROD and kept in
// the order sent. False with *error naming the first row and field that is
// wrong, an entry or item given twice, or the entry or item a row names that
// is not listed (*entries untouched), so an odd answer never prints half a
// note.
bool parseReceivingNotes(const QVariant &answer, QList<NoteEntry> *entries, QString *error);
