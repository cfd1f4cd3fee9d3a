/*
 * Turns the host setting, one host or several joined by commas, into the parallel host and port
 * lists libpq takes, and builds connect options from them. pgHosts stops at the first bad entry,
 * leaving the lists empty and the reason in problem, so check that before calling pgHostOptions.
 */
#include "server/pghosts.h"

#include <QStringList>

namespace server {

PgHosts pgHosts(const QString &text, int defaultPort)
{
    PgHosts result;
    QStringList hosts;
    QStringList ports;
    const QStringList entries = text.split(QLatin1Char(','));
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        QString host = entry;
        QString port = QString::number(defaultPort);
        // "[::1]:5433" splits at its last colon; a bare "::1" has two colons and stays whole with
        // the default port.
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        const bool bracketed = entry.startsWith(QLatin1Char('['));
        // One colon, or an address in brackets before it: a port follows.
        if (colon > 0 && (bracketed || entry.count(QLatin1Char(':')) == 1)) {
            host = entry.left(colon);
            port = entry.mid(colon + 1);
            bool ok = false;
            const int number = port.toInt(&ok);
            if (!ok || number < 1 || number > 65535) {
                result.problem = QStringLiteral("\"%1\" has no port from 1 to 65535 after its colon").arg(entry);
                return result;
            }
        }
        if (bracketed && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        // Quotes and spaces would end libpq's value; no host has them.
        if (host.isEmpty() || host.contains(QLatin1Char('\'')) || host.contains(QLatin1Char('\\'))
            || host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char(';'))) {
            result.problem = QStringLiteral("\"%1\" is no host").arg(entry);
            return result;
        }
        hosts << host;
        ports << port;
    }
    // libpq pairs the lists by place: "a,b:5433" with default 5432 gives "a,b" and "5432,5433".
    result.hosts = hosts.join(QLatin1Char(','));
    result.ports = ports.join(QLatin1Char(','));
    // Also true for a single entry that differs from its bare host, such as "a:5433".
    result.several = hosts.size() > 1 || entries.first().trimmed() != hosts.first();
    return result;
}

QString pgHostOptions(const PgHosts &hosts, const QString &options)
{
    QStringList added{QStringLiteral("port=%1").arg(hosts.ports)};
    // Makes libpq pass over a server that is read-only. A choice already in the options wins.
    if (hosts.hosts.contains(QLatin1Char(',')) && !options.contains(QLatin1String("target_session_attrs")))
        added << QStringLiteral("target_session_attrs=read-write");
    return added.join(QLatin1Char(';'));
}

} // namespace server
