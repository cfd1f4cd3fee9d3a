#pragma once

#include <QString>

namespace server {

// database/host as libpq takes several hosts: "a,b" or "a:5432,b:5433" (an
// IPv6 address in brackets when a port follows it). The connection tries
// them in order and, unless database/options names another
// target_session_attrs, keeps the first that takes writes: the primary,
// wherever a promotion has put it.
struct PgHosts
{
    QString hosts;         // "a,b": libpq's host
    QString ports;         // "5432,5433": libpq's port, one per host
    bool several = false;
    QString problem;       // why the text is no host list; empty when it is
};

PgHosts pgHosts(const QString &text, int defaultPort);
// The connect options for several hosts: the ports, and the read-write
// target unless `options` names one.
QString pgHostOptions(const PgHosts &hosts, const QString &options);

} // namespace server
