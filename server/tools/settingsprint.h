#pragma once

#include <QMap>
#include <QString>

namespace server {

// The settings as an INI file that qtr-server reads back as they are: each
// section in the order the settings are defined, each key after a comment
// with its meaning and default. Secrets are never printed: a comment says
// whether one is set.
QString settingsIni(const QMap<QString, QString> &values);

} // namespace server
