/*
 * Hands out random tickets bound to an operator name and keeps just their SHA-256 hash in
 * SESSAOOPER. issue() and verify() meet in storedForm(): both hash the ticket's text the same way,
 * so a ticket is found by plain equality on the hash. Both take the time from the clock given to
 * the constructor, in whole seconds, and a row is live while its expiry is greater than now.
 * Expired rows are cleared when a new ticket is issued, and revoke() deletes an operator's rows
 * whatever their age.
 */
#include "server/sessiontickets.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace server {

namespace {

constexpr int TicketBytes = 32;
constexpr auto Base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Returns false so that a failing step can set *error and return in one statement.
bool dbFail(const QSqlQuery &q, const char *what, QString *error)
{
    *error = QStringLiteral("cannot %1 session tickets: %2").arg(QLatin1String(what), describe(q.lastError()));
    return false;
}

} // namespace

SessionTickets::SessionTickets(DbConnection &connection, Clock now)
    : m_connection(connection), m_now(now ? std::move(now) : Clock([] { return QDateTime::currentSecsSinceEpoch(); }))
{
}

QString SessionTickets::storedForm(const QString &ticket)
{
    return QString::fromLatin1(QCryptographicHash::hash(ticket.toLatin1(), QCryptographicHash::Sha256).toHex());
}

bool SessionTickets::issue(const QString &operatorName, int lifetimeSec, QString *ticket, QString *error)
{
    // The random bytes alone carry the ticket's strength (256 bits): a plain
    // hash at rest is enough, no salt or slow derivation is needed.
    QByteArray random(TicketBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QString text = QString::fromLatin1(random.toBase64(Base64Url));
    random.fill('\0');
    const qint64 now = m_now();

    QSqlQuery q(m_connection.db());
    // The exact opposite of verify()'s "> :N": a ticket expiring at 1000 is refused at 1000 and
    // may be deleted from then on.
    q.prepare(QStringLiteral("DELETE FROM SESSAOOPER WHERE DTHREXPIRA <= :N"));
    q.bindValue(QStringLiteral(":N"), now);
    if (!q.exec())
        return dbFail(q, "clean up", error);
    q.prepare(QStringLiteral("INSERT INTO SESSAOOPER (DSHASHTICKET, CDOPERADOR, DTHRCRIACAO, DTHREXPIRA)"
                             " VALUES (:H, :O, :C, :E)"));
    q.bindValue(QStringLiteral(":H"), storedForm(text));
    q.bindValue(QStringLiteral(":O"), operatorName);
    q.bindValue(QStringLiteral(":C"), now);
    // A lifetime of zero or less becomes one second.
    q.bindValue(QStringLiteral(":E"), now + std::max(1, lifetimeSec));
    if (!q.exec())
        return dbFail(q, "store", error);
    *ticket = text;
    return true;
}

SessionTickets::Verdict SessionTickets::verify(const QString &operatorName, const QString &ticket, QString *error)
{
    // Anything that is not the form issue() gives is refused unread.
    const auto decoded = QByteArray::fromBase64Encoding(ticket.toLatin1(), Base64Url | QByteArray::AbortOnBase64DecodingErrors);
    // 32 bytes make (32 * 4 + 2) / 3 = 43 characters, so a text padded with "=" to 44 is refused
    // although it decodes.
    if (!decoded || decoded.decoded.size() != TicketBytes || ticket.size() != (TicketBytes * 4 + 2) / 3)
        return Verdict::Refused;
    QSqlQuery q(m_connection.db());
    // The join makes tickets stop working as soon as the operator is no longer active, with their
    // rows still in place.
    q.prepare(QStringLiteral("SELECT 1 FROM SESSAOOPER T JOIN OPERADOR O ON O.CDOPERADOR = T.CDOPERADOR"
                             " WHERE T.DSHASHTICKET = :H AND T.CDOPERADOR = :O AND T.DTHREXPIRA > :N AND O.IDATIVO = 'S'"));
    q.bindValue(QStringLiteral(":H"), storedForm(ticket));
    q.bindValue(QStringLiteral(":O"), operatorName);
    q.bindValue(QStringLiteral(":N"), m_now());
    if (!q.exec()) {
        dbFail(q, "read", error);
        return Verdict::Failed;
    }
    return q.next() ? Verdict::Accepted : Verdict::Refused;
}

bool SessionTickets::revoke(const QString &operatorName, QString *error)
{
    QSqlQuery q(m_connection.db());
    q.prepare(QStringLiteral("DELETE FROM SESSAOOPER WHERE CDOPERADOR = :O"));
    q.bindValue(QStringLiteral(":O"), operatorName);
    // An operator without tickets is a success too: deleting no row is not an error.
    return q.exec() || dbFail(q, "revoke", error);
}

} // namespace server
