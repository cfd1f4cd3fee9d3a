#pragma once

#include "server/settings.h"

#include <QString>

namespace server {

class DbConnection;

// Whether the database can take the server's work: it answers, and on
// PostgreSQL it is the primary, not a standby still in recovery (which
// takes no writes). `line` says so in one line for a monitor, a load
// balancer's check or the log; it names the database only where asked.
struct DatabaseHealth
{
    bool ok = false;
    QString line;
};

DatabaseHealth checkDatabaseHealth(DbConnection &connection, bool nameIt);
// On a connection of its own, opened with `settings` and closed after.
DatabaseHealth checkDatabaseHealth(const DatabaseSettings &settings);

} // namespace server
