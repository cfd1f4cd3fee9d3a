#pragma once

#include <QString>

namespace server {

// Reads a secret for a command-line tool, never from its arguments (they
// show in the process list): the first line of `file` when given, else the
// first line of standard input, prompting with echo off when it is a
// terminal. False with *error when nothing could be read.
bool readSecret(const QString &file, const QString &prompt, QString *secret, QString *error);

} // namespace server
