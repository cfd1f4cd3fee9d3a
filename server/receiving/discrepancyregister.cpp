/*
 * Settles one discrepancy by its number and turns each way this can fail into a text in *why. The
 * note is checked before the database is touched, so a refused note changes nothing there.
 * DiscrepancySet then reports its outcome apart from database errors, and only Done gives true.
 */
#include "server/discrepancyregister.h"
#include "server/discrepancy.h"
#include "storage/discrepancyset.h"


#include <QDateTime>

namespace server {

bool settleDiscrepancy(DbConnection &connection, qint64 number, const QString &who, const QString &note, QString *why)
{
    if (note.size() > DiscrepancyNoteSize) {
        *why = QStringLiteral("the note has %1 characters, at most %2 are kept").arg(note.size()).arg(DiscrepancyNoteSize);
        return false;
    }
    // Control characters include tabs and line breaks, so an accepted note has neither.
    for (const QChar ch : note) {
        if (ch.category() == QChar::Other_Control) {
            *why = QStringLiteral("the note holds a control character");
            return false;
        }
    }
    DiscrepancySet::Settled outcome = DiscrepancySet::Settled::NotFound;
    QSqlError error;
    // A long `who` is cut to 30 characters without a message, while a long note is refused. The
    // time is passed in UTC.
    if (!DiscrepancySet(connection).settle(number, who.left(30), note, QDateTime::currentDateTimeUtc(), &outcome, &error)) {
        *why = QStringLiteral("cannot settle discrepancy %1: %2").arg(number).arg(describe(error));
        return false;
    }
    switch (outcome) {
    case DiscrepancySet::Settled::Done:
        return true;
    case DiscrepancySet::Settled::NotFound:
        *why = QStringLiteral("there is no discrepancy %1").arg(number);
        return false;
    case DiscrepancySet::Settled::AlreadySettled:
        *why = QStringLiteral("discrepancy %1 is settled already").arg(number);
        return false;
    case DiscrepancySet::Settled::Reversed:
        *why = QStringLiteral("discrepancy %1 was closed by the reversal of its entry").arg(number);
        return false;
    }
    return false;
}

} // namespace server
