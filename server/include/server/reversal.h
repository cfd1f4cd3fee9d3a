#pragma once

#include "server/database.h"

#include <QDateTime>
#include <QString>

namespace server {

// The reversal of a receiving entry ("Estorno de recebimento"): in one
// transaction, a counter-move of every move of the entry (the receiving
// branch's positions give back what they took, quarantine and over
// positions included, the sending branch's DIVERG what it was charged, and
// the sender's transit gets back what was sent), the invoice pending again,
// the entry's register rows closed as reversed ('E'), a record of who, when
// and why (ESTORNOENTRADA), the entry marked reversed. Nothing is deleted.
// Refused with nothing written when a position no longer holds what it
// gives back, the entry is reversed already or older than the days allowed,
// or there is no such entry. Exactly once: the invoice and the entry are
// locked and every write is conditional on the state read.
struct ReversalResult
{
    enum class Outcome { Reversed, Refused, Failed };
    Outcome outcome = Outcome::Failed;
    qint64 number = 0; // NRESTORNO, when reversed
    QString message;   // the clerk's words when refused; for the log when failed
};

struct ReversalRequest
{
    qint64 entry = 0;
    QString who;           // the operator, or the system account of an administrator's command
    QString reason;        // 1 to 200 characters, checked by the caller
    int reversalDays = 30; // receipt/reversalDays
    QDateTime now;         // UTC
};

// Runs the reversal on `connection`, retrying a deadlock or a busy database
// a few times.
ReversalResult reverseEntry(DbConnection &connection, const ReversalRequest &request);

// The receiving branch of an entry, for the rights checked before the
// reversal; false with *error on a database error, *found false for none.
bool receivingBranchOfEntry(DbConnection &connection, qint64 entry, QString *receiving, bool *found, QString *error);

// A reversal reason as the clerk typed it: trimmed, 1 to 200 characters, no
// control character. Empty when good, else why not (in the clerk's words).
QString reversalReasonProblem(const QString &reason);

} // namespace server
