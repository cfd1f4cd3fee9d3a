#pragma once

#include <QString>

#include <functional>

namespace server {

// Reads a secret for a command-line tool, never from its arguments (they
// show in the process list): the first line of `file` when given, else the
// first line of standard input, prompting with echo off when it is a
// terminal. False with *error when nothing could be read.
bool readSecret(const QString &file, const QString &prompt, QString *secret, QString *error);

// One asking of a secret: false with *error when nothing could be read.
using SecretReader = std::function<bool(const QString &prompt, QString *secret, QString *error)>;

// A new secret asked twice through `read` (`prompt`, then "Again: "): the
// two must match, else false with *error and *secret untouched.
bool confirmedSecret(const SecretReader &read, const QString &prompt, QString *secret, QString *error);

// A new secret for an operator: from `file` or a piped standard input as
// readSecret reads it (scripts give it once), typed at a terminal asked
// twice (confirmedSecret), so that a slip of the hand is never stored.
bool readNewSecret(const QString &file, const QString &prompt, QString *secret, QString *error);

} // namespace server
