#pragma once

#include "server/settings.h"

#include <QString>

namespace server {

// What `serve` refuses to start with because it would serve no one, and
// what `settings` reports the same way: plaintext off loopback unless
// allowed, a certificate without its key (or the other way round), a
// certificate or key that cannot be read, a key that is not the
// certificate's, a memory budget smaller than one largest frame. False
// with *error naming the setting.
bool checkServable(const Settings &settings, QString *error);

} // namespace server
