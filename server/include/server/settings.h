#pragma once

#include "protocol/server.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace server {

// Where the data lives. SQLite needs `path`; PostgreSQL the rest.
struct DatabaseSettings
{
    QString driver;              // "sqlite" or "postgresql"
    QString path;                // SQLite file, made absolute
    QString host;
    int port = 5432;
    QString name;
    QString user;
    QString password;            // never logged
    QString options;             // extra PostgreSQL connect options ("sslmode=require;...")
    int busyTimeoutMs = 10000;   // SQLite: how long a writer waits for the lock
    int statementTimeoutMs = 0;  // PostgreSQL: per statement; 0 = the call timeout
    QString clientUser;          // PostgreSQL: the clients' own read-only role, set up by init
    QString clientPassword;      // its password, from clientPasswordFile; never logged
    int clientConnectionLimit = 64; // its CONNECTION LIMIT

    bool usesPostgres() const { return driver == QLatin1String("postgresql"); }
    // The database for a message: the SQLite file, or user@host:port/name.
    QString where() const;
};

struct Settings
{
    protocol::ServerOptions listen;
    int shutdownGraceMs = 30000;
    DatabaseSettings database;
    int pbkdf2Iterations = 200000;
    int minSecretLength = 8;     // for secrets an administrator sets
    int ticketLifetimeSec = 12 * 3600;  // how long a session ticket a login gives stays good
    qsizetype maxPacketRows = 200000;   // rows of one packet a client sends
    int reversalDays = 30;              // an entry older than this many days is not reversed
    QString demoOperator;
    QString demoSecret;          // never logged
};

// One setting: its INI key ("section/name"), default and meaning. Every one
// can also be given on the command line (see commandLineOption()).
struct SettingDef
{
    enum class Kind { Text, Integer, Boolean, Choice, Path, Secret };

    QString key;
    QString defaultValue;
    QString description;
    Kind kind = Kind::Text;
    qint64 min = 0;
    qint64 max = 0;
    QStringList choices;
};

const QList<SettingDef> &settingDefs();

// Where the database goes when neither a settings file nor the command line
// names one: the user's data folder (~/.local/share/qtr41000), never the
// working folder.
QString defaultStateFolder();

// "limits/maxFrameBytes" -> "limits-max-frame-bytes".
QString commandLineOption(const QString &key);

// Reads the INI file (none: defaults only), lays the overrides (key ->
// value, from the command line) over it and checks every value. Relative
// paths are taken from the INI file's folder, or the working folder without
// one. Unknown keys in the file or the overrides are errors, so a typo never
// passes silently. On failure *out is untouched and *error names the key.
bool loadSettings(const QString &iniFile, const QMap<QString, QString> &overrides, Settings *out, QString *error);

// The text value of every setting as loadSettings takes it (defaults, then
// the file, then the overrides), each checked against its definition, and
// the folder relative paths are taken from. False with *error as
// loadSettings refuses.
bool effectiveSettingValues(const QString &iniFile, const QMap<QString, QString> &overrides,
                            QMap<QString, QString> *values, QString *baseFolder, QString *error);

} // namespace server
