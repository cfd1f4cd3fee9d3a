#pragma once

#include "server/settings.h"

#include <QString>

namespace server {

// qtr-server health, for a load balancer or a service monitor: whether the
// server of these settings takes clients (something listens on its port; a
// server stopping listens no more) and its database takes work (it answers,
// and is the primary). *line says so, or why not, in one line.
bool serverHealth(const Settings &settings, QString *line);

} // namespace server
