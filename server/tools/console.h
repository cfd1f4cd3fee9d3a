#pragma once

#include <QString>

namespace server {

// What the command-line programs print: a line on standard output, and a
// failure as "<program>: <text>" on standard error, returning exit status 1.
void say(const QString &text);
int fail(const QString &text);

} // namespace server
