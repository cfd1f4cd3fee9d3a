#pragma once

#include "protocol/export.h"

#include <QString>

// Why this process cannot use a file, in words that name the cause, for the
// messages of every program that reads settings, secrets, keys and
// databases: "permission denied (root:root 0640; this program runs as
// qtr41000)" rather than a bare "cannot read". Files only: nothing here
// changes a file or a mode.
namespace protocol {

// Empty when the file can be opened for reading (for reading and writing
// when `write` is set); otherwise "no such file", "not a file",
// "permission denied (...)" naming the owner, group and mode of the file,
// or of the folder on its path that bars the way, and the user this process
// runs as.
QTR_PROTOCOL_EXPORT QString fileAccessProblem(const QString &path, bool write = false);

// Whether the file is there but out of this process's reach (permission
// denied on it or on a folder of its path), as against missing.
QTR_PROTOCOL_EXPORT bool fileAccessDenied(const QString &path);

// The same as fileAccessProblem for a folder in which files are made
// (written and searched).
QTR_PROTOCOL_EXPORT QString folderAccessProblem(const QString &path);

// "owner:group 0640" of a file or folder; empty when it cannot be looked at.
QTR_PROTOCOL_EXPORT QString ownerAndMode(const QString &path);

// The name of the user this process runs as (its effective user).
QTR_PROTOCOL_EXPORT QString processUserName();

// Whether this process runs as root.
QTR_PROTOCOL_EXPORT bool runsAsRoot();

} // namespace protocol
