#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcServer)

namespace server {

// Sends every Qt message to stderr as one line: UTC time, level, category,
// text. What is logged never holds a secret: callers log operator names,
// keys and outcomes, never secrets or database passwords.
void installLogHandler();

} // namespace server
