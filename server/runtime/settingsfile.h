#pragma once

#include <QSet>
#include <QString>

namespace server {

// Reads a settings file line by line before QSettings does, which passes
// over what it cannot read: every line must be blank, a comment (; or #),
// a [section] or a key=value whose key is one of `known` ("section/name"),
// and the whole file UTF-8 text. False with *error naming the file and the
// line of the first that is not.
bool checkSettingsFile(const QString &path, const QSet<QString> &known, QString *error);

} // namespace server
