/*
 * Holds the table of the server's settings and turns defaults, an INI file and overrides into one
 * checked Settings object. effectiveSettingValues layers the three sources as strings, later ones
 * winning, refuses unknown keys and checks each final value against the table. loadSettings
 * converts the strings to typed fields, resolves paths, reads secret files and checks rules that a
 * single table entry cannot express. Its narrowing casts rely on the table's ranges, so widening a
 * range means checking the cast too. Output parameters other than the error are written only on
 * success.
 */
#include "server/settings.h"
#include "runtime/settingsfile.h"

#include "server/pghosts.h"

#include "protocol/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace server {

namespace {

using Kind = SettingDef::Kind;

// Keys are read as Latin-1, defaults and descriptions as UTF-8. min and max are left alone, since
// checkValue looks at them for integers only.
SettingDef text(const char *key, const char *def, const char *description, Kind kind = Kind::Text)
{
    SettingDef s;
    s.key = QString::fromLatin1(key);
    s.defaultValue = QString::fromUtf8(def);
    s.description = QString::fromUtf8(description);
    s.kind = kind;
    return s;
}

// The default is stored as a string because values travel as strings until loadSettings converts
// them. It passes the same range check as a configured value, so a default outside min to max
// would make every load fail that doesn't replace it.
SettingDef integer(const char *key, qint64 def, qint64 min, qint64 max, const char *description)
{
    SettingDef s = text(key, "", description, Kind::Integer);
    s.defaultValue = QString::number(def);
    s.min = min;
    s.max = max;
    return s;
}

// The default must be among the choices, or checkValue would refuse the setting when nobody has
// touched it.
SettingDef choice(const char *key, const char *def, QStringList choices, const char *description)
{
    SettingDef s = text(key, def, description, Kind::Choice);
    s.choices = std::move(choices);
    return s;
}

} // namespace

const QList<SettingDef> &settingDefs()
{
    // Built once at the first call and constant from then on, which lets effectiveSettingValues
    // keep pointers to the entries. A new setting needs an entry here and, to reach a Settings
    // field, a line in loadSettings. Byte limits are widened to qint64 before shifting, since 1 <<
    // 40 does not fit an int. The default budgets come to 1 GiB (1 << 30) and 512 MiB (512 << 20),
    // both above the default frame limit of 64 MiB, as checkServable demands.
    static const QList<SettingDef> defs{
        text("server/address", "127.0.0.1", "address to listen on (loopback by default)"),
        integer("server/port", 9410, 0, 65535, "TCP port to listen on"),
        text("server/allowPlaintextRemote", "false", "listen on an address other than loopback without TLS (true/false)",
             Kind::Boolean),
        integer("server/maxConnections", 128, 1, 10000, "most connections served at once"),
        integer("server/maxConnectionsPerOperator", 8, 1, 10000, "most connections logged in at once as one operator"),
        integer("server/maxUnauthenticated", 64, 1, 10000,
                "most connections not logged in yet; a new one takes the place of one waiting, "
                "silent ones first, then the oldest"),
        integer("server/maxUnauthenticatedPerAddress", 32, 1, 10000, "most connections not logged in yet from one address"),
        integer("server/dropFrom", 0, 0, 10000,
                "random early drop: from this many connections not logged in on, a new one is refused at random; "
                "0: never"),
        integer("server/dropPercent", 30, 0, 100,
                "random early drop: the chance of refusal, rising from nothing at server/dropFrom to this "
                "at server/maxUnauthenticated"),
        integer("server/shutdownGraceSec", 30, 0, 3600, "on SIGTERM, how long calls in flight may take to finish"),
        text("tls/certificate", "", "PEM certificate (chain) file; TLS when both this and tls/key are set", Kind::Path),
        text("tls/key", "", "PEM private key file (unencrypted)", Kind::Path),
        integer("limits/maxFrameBytes", 64 * 1024 * 1024, 1024, 0xFFFFFFFFll, "largest frame accepted from a client"),
        integer("limits/loginTimeoutSec", 15, 1, 3600, "from connect to a good login"),
        integer("limits/memoryBudgetBytes", qint64(1) << 30, 0, qint64(1) << 40,
                "frames being received or handled by all connections together hold at most this; 0: no limit"),
        integer("limits/answerBudgetBytes", qint64(512) << 20, 0, qint64(1) << 40,
                "answers not yet taken by their clients, all connections together, hold at most this; "
                "0: no limit"),
        integer("limits/loginFrameBytes", 8 * 1024, 1024, 1024 * 1024,
                "largest frame accepted before the login (hello and login)"),
        integer("limits/writeTimeoutSec", 60, 1, 3600, "an answer the client takes nothing of for this long ends the connection"),
        integer("limits/idleTimeoutSec", 900, 1, 7 * 24 * 3600, "a logged-in connection without frames is closed after this"),
        integer("limits/callTimeoutSec", 300, 1, 24 * 3600, "deadline of one call"),
        integer("limits/loginFailureDelayMs", 1000, 0, 60000, "pause before a refused login is answered"),
        integer("limits/maxPacketRows", 200000, 1, 100000000, "most rows of one packet a client sends"),
        choice("database/driver", "sqlite", {QStringLiteral("sqlite"), QStringLiteral("postgresql")}, "database kind"),
        text("database/path", "",
             "SQLite database file; empty: qtr41000.db beside the settings file, or in the "
             "state folder (~/.local/share/qtr41000) without one",
             Kind::Path),
        text("database/host", "127.0.0.1",
             "PostgreSQL host, or several (a,b or a:5432,b:5433): the server connects to the one that takes writes"),
        integer("database/port", 5432, 1, 65535, "PostgreSQL port"),
        text("database/name", "qtr41000", "PostgreSQL database"),
        text("database/user", "qtr", "PostgreSQL user"),
        text("database/password", "", "PostgreSQL password (prefer database/passwordFile)", Kind::Secret),
        text("database/passwordFile", "", "file whose first line is the PostgreSQL password", Kind::Path),
        text("database/options", "", "extra PostgreSQL connect options, e.g. sslmode=require"),
        text("database/clientUser", "qtr_client",
             "PostgreSQL: the clients' own role, which init sets up to read FILIAL and TIPOOPERAC only"),
        text("database/clientPasswordFile", "",
             "PostgreSQL: file whose first line is the clients' role's password; without it init leaves the role alone",
             Kind::Path),
        integer("database/clientConnectionLimit", 64, 1, 10000,
                "PostgreSQL: most connections the clients' role may hold at once (init sets it)"),
        integer("database/busyTimeoutMs", 10000, 0, 600000, "SQLite: how long a writer waits for the lock"),
        integer("database/statementTimeoutMs", 0, 0, 24 * 3600 * 1000, "PostgreSQL: per statement; 0 = the call timeout"),
        integer("security/loginWorkers", 2, 1, 256, "logins verified at once (each derives a key)"),
        integer("security/pbkdf2Iterations", 200000, 10000, 10000000, "PBKDF2-SHA256 iterations for new operator secrets"),
        integer("security/minSecretLength", 8, 1, 1024, "fewest characters of a secret set by add-operator or change-secret"),
        integer("security/ticketLifetimeSec", 12 * 3600, 60, 30 * 24 * 3600,
                "how long the session ticket a login by secret gives stays good for later logins"),
        integer("receipt/reversalDays", 30, 1, 3650, "an entry received more than this many days ago can no longer be reversed"),
        text("demo/operator", "demo", "operator the demo data set creates"),
        text("demo/secret", "demo", "secret of the demo operator", Kind::Secret),
        text("demo/secretFile", "", "file whose first line is the demo operator's secret", Kind::Path),
        text("nfe/cfopOperationTypes", "5151=51,5152=51,5409=51,6151=51,6152=51,6409=51",
             "import-nfe: the transfer CFOPs, each with the operation type its invoices get (CFOP=TYPE, joined by commas)"),
        text("nfe/warehouse", "AL01", "import-nfe: the warehouse (CDALMOXARIFE) imported items go to at the receiving branch"),
        text("nfe/location", "L01", "import-nfe: the location (CDLOCALESTOQ) imported items go to at the receiving branch"),
        text("nfe/company", "01", "import-nfe: the company code (CDEMPRESA) of imported invoices"),
    };
    return defs;
}

// loadSettings puts the SQLite file here when neither a settings file nor a database path is
// given.
QString defaultStateFolder()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                           + QStringLiteral("/qtr41000"));
}

// Names the database in use: user, host, port and name for PostgreSQL, the file path for SQLite.
// The password is not part of the text.
QString DatabaseSettings::where() const
{
    if (usesPostgres())
        return QStringLiteral("%1@%2:%3/%4").arg(user, host).arg(port).arg(name);
    return path;
}

// Turns a key into its command line spelling, without leading dashes: "server/maxConnections"
// becomes "server-max-connections". Slash and capital both yield a dash, so two keys such as "a/b"
// and "aB" would collide. Each capital gets its own dash, so a run of capitals would be split
// letter by letter.
QString commandLineOption(const QString &key)
{
    QString option;
    for (QChar c : key) {
        if (c == u'/') {
            option += u'-';
        } else if (c.isUpper()) {
            option += u'-';
            option += c.toLower();
        } else {
            option += c;
        }
    }
    return option;
}

namespace {

// Checks one value against its table entry. On failure *error names the setting and the reason.
bool checkValue(const SettingDef &def, const QString &value, QString *error)
{
    auto fail = [&](const QString &why) {
        *error = QStringLiteral("setting %1: %2").arg(def.key, why);
        return false;
    };
    switch (def.kind) {
    case Kind::Integer: {
        bool ok = false;
        // Spaces around the number are allowed, and loadSettings trims in the same way before it
        // converts; the two must agree. A number too large for 64 bits clears ok and is refused
        // like any other bad text.
        const qint64 v = value.trimmed().toLongLong(&ok);
        if (!ok || v < def.min || v > def.max)
            return fail(QStringLiteral("\"%1\" is not a whole number from %2 to %3").arg(value).arg(def.min).arg(def.max));
        return true;
    }
    case Kind::Boolean:
        // Exact spelling only: "True" or "1" is refused. That lets loadSettings compare with
        // "true" and take the rest as false.
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return fail(QStringLiteral("\"%1\" is neither true nor false").arg(value));
        return true;
    case Kind::Choice:
        if (!def.choices.contains(value))
            return fail(QStringLiteral("\"%1\" is not one of %2").arg(value, def.choices.join(QStringLiteral(", "))));
        return true;
    // Free text, paths and secrets pass here; loadSettings tests those that have rules, such as
    // the address and the PostgreSQL hosts.
    default:
        return true;
    }
}

// Makes a relative path absolute from base: "tls/key.pem" with base /etc/qtr gives
// /etc/qtr/tls/key.pem. A path that is already absolute keeps its place.
QString resolvePath(const QString &base, const QString &value)
{
    // Empty means not set and has to stay empty; resolved, it would become the base folder itself.
    if (value.isEmpty())
        return value;
    return QDir::cleanPath(QDir(base).absoluteFilePath(value));
}

} // namespace

bool effectiveSettingValues(const QString &iniFile, const QMap<QString, QString> &overrides,
                            QMap<QString, QString> *out, QString *baseFolder, QString *error)
{
    QMap<QString, QString> values;
    QMap<QString, const SettingDef *> defByKey;
    for (const SettingDef &def : settingDefs()) {
        values.insert(def.key, def.defaultValue);
        defByKey.insert(def.key, &def);
    }

    // Relative paths count from the current folder, or from the settings file's folder when there
    // is one. That holds for paths given as overrides too.
    QString base = QDir::currentPath();
    if (!iniFile.isEmpty()) {
        const QFileInfo info(iniFile);
        if (const QString why = protocol::fileAccessProblem(iniFile); !why.isEmpty()) {
            *error = QStringLiteral("cannot read the settings file %1: %2").arg(iniFile, why);
            return false;
        }
        base = info.absolutePath();
        // The strict line check runs before QSettings, because it can name the line at fault where
        // QSettings gives only a status.
        if (!checkSettingsFile(iniFile, QSet<QString>(defByKey.keyBegin(), defByKey.keyEnd()), error))
            return false;
        QSettings ini(iniFile, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError) {
            *error = QStringLiteral("the settings file %1 is not a valid INI file").arg(iniFile);
            return false;
        }
        for (const QString &key : ini.allKeys()) {
            // Asked again after the line check, since QSettings parses key names in its own way
            // and decodes percent escapes in them.
            if (!defByKey.contains(key)) {
                *error = QStringLiteral("%1: unknown setting %2").arg(iniFile, key);
                return false;
            }
            const QVariant v = ini.value(key);
            // An unquoted value with commas comes back as a list.
            values[key] = v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString();
        }
    }
    // Applied after the file, so an override wins. Its keys are in the table's form,
    // "server/port", not in the form commandLineOption gives.
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        if (!defByKey.contains(it.key())) {
            *error = QStringLiteral("unknown setting %1").arg(it.key());
            return false;
        }
        values[it.key()] = it.value();
    }
    // Checked only after merging, so a bad value in the file does no harm when an override
    // replaces it. The map is sorted, so of several bad values the first by key is reported.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!checkValue(*defByKey.value(it.key()), it.value(), error))
            return false;
    }
    *out = values;
    *baseFolder = base;
    return true;
}

// Returns false with *error set at the first problem and leaves *out as it was. It reads files for
// secrets but opens neither the database nor a socket.
bool loadSettings(const QString &iniFile, const QMap<QString, QString> &overrides, Settings *out, QString *error)
{
    QMap<QString, QString> values;
    QString base;
    if (!effectiveSettingValues(iniFile, overrides, &values, &base, error))
        return false;

    // Neither helper reports a misspelt key: one gives 0, the other an empty string. The names
    // used below must match the table exactly.
    auto integer = [&](const char *key) { return values.value(QString::fromLatin1(key)).trimmed().toLongLong(); };
    auto textOf = [&](const char *key) { return values.value(QString::fromLatin1(key)); };

    Settings s;
    const QString address = textOf("server/address").trimmed();
    // Takes a literal IPv4 or IPv6 address; host names are not looked up, and a null result means
    // the text was no address.
    s.listen.address = QHostAddress(address);
    if (s.listen.address.isNull()) {
        *error = QStringLiteral("setting server/address: \"%1\" is not an IP address").arg(address);
        return false;
    }
    // The table's range of 0 to 65535 is what keeps this cast from cutting the number.
    s.listen.port = quint16(integer("server/port"));
    s.listen.allowPlaintextRemote = textOf("server/allowPlaintextRemote") == QLatin1String("true");
    s.listen.maxConnections = int(integer("server/maxConnections"));
    s.listen.maxConnectionsPerOperator = int(integer("server/maxConnectionsPerOperator"));
    s.listen.dropFrom = int(integer("server/dropFrom"));
    s.listen.dropPercent = int(integer("server/dropPercent"));
    s.listen.maxUnauthenticated = int(integer("server/maxUnauthenticated"));
    s.listen.maxUnauthenticatedPerAddress = int(integer("server/maxUnauthenticatedPerAddress"));
    s.listen.loginWorkers = int(integer("security/loginWorkers"));
    // Multiplied in 64 bits and narrowed afterwards. The table's most, 3600 s, gives 3600000 ms,
    // far inside an int.
    s.shutdownGraceMs = int(integer("server/shutdownGraceSec") * 1000);
    s.listen.certificateFile = resolvePath(base, textOf("tls/certificate"));
    s.listen.privateKeyFile = resolvePath(base, textOf("tls/key"));
    // Not narrowed to int: the table allows 4294967295, about twice what an int holds.
    s.listen.maxFrameBytes = integer("limits/maxFrameBytes");
    s.listen.loginTimeoutMs = int(integer("limits/loginTimeoutSec") * 1000);
    s.listen.loginFrameBytes = integer("limits/loginFrameBytes");
    s.listen.memoryBudgetBytes = integer("limits/memoryBudgetBytes");
    s.listen.answerBudgetBytes = integer("limits/answerBudgetBytes");
    s.listen.writeTimeoutMs = int(integer("limits/writeTimeoutSec") * 1000);
    // The longest time allowed, 604800 s, gives 604800000 ms and still fits an int, whose limit is
    // 2147483647. The clamp takes effect only if the table's range grows past that.
    s.listen.idleTimeoutMs = int(std::min<qint64>(integer("limits/idleTimeoutSec") * 1000, std::numeric_limits<int>::max()));
    s.listen.callTimeoutMs = int(integer("limits/callTimeoutSec") * 1000);
    s.listen.loginFailureDelayMs = int(integer("limits/loginFailureDelayMs"));

    DatabaseSettings &db = s.database;
    db.driver = textOf("database/driver");
    db.path = resolvePath(base, textOf("database/path"));
    // An unset path means qtr41000.db beside the settings file, or in the state folder without
    // one. The current folder is not used for this default, though base points to it then.
    if (db.path.isEmpty())
        db.path = QDir(iniFile.isEmpty() ? defaultStateFolder() : base).filePath(QStringLiteral("qtr41000.db"));
    db.host = textOf("database/host");
    db.port = int(integer("database/port"));
    db.name = textOf("database/name");
    db.user = textOf("database/user");
    db.password = textOf("database/password");
    db.options = textOf("database/options");
    db.busyTimeoutMs = int(integer("database/busyTimeoutMs"));
    db.statementTimeoutMs = int(integer("database/statementTimeoutMs"));
    // A secret file, when set, wins over the secret written in the settings.
    auto secretFrom = [&](const char *key, QString *secret) {
        const QString file = resolvePath(base, textOf(key));
        if (file.isEmpty())
            return true;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            // Prefers the reason from fileAccessProblem and uses Qt's own error text when that
            // finds none.
            const QString why = protocol::fileAccessProblem(file);
            *error = QStringLiteral("setting %1: cannot read %2: %3")
                         .arg(QLatin1String(key), file, why.isEmpty() ? f.errorString() : why);
            return false;
        }
        *secret = QString::fromUtf8(f.readLine()).trimmed();
        return true;
    };
    // Has to follow the assignment of database/password above, or the plain setting would
    // overwrite the file's secret.
    if (!secretFrom("database/passwordFile", &db.password))
        return false;
    db.clientUser = textOf("database/clientUser").trimmed();
    // This password has no plain setting of its own; the file is its only source.
    if (!secretFrom("database/clientPasswordFile", &db.clientPassword))
        return false;
    db.clientConnectionLimit = int(integer("database/clientConnectionLimit"));
    // Tested only when PostgreSQL is chosen, so a SQLite setup may leave these three empty.
    if (db.usesPostgres() && (db.host.isEmpty() || db.name.isEmpty() || db.user.isEmpty())) {
        *error = QStringLiteral("PostgreSQL needs database/host, database/name and database/user");
        return false;
    }
    // Parsed here just to report a bad host or port at load time. The lists are dropped, and
    // db.host keeps the text as written.
    if (const QString why = db.usesPostgres() ? pgHosts(db.host, db.port).problem : QString(); !why.isEmpty()) {
        *error = QStringLiteral("setting database/host: %1").arg(why);
        return false;
    }
    if (!db.usesPostgres() && db.path.isEmpty()) {
        *error = QStringLiteral("SQLite needs database/path");
        return false;
    }

    s.pbkdf2Iterations = int(integer("security/pbkdf2Iterations"));
    s.minSecretLength = int(integer("security/minSecretLength"));
    s.ticketLifetimeSec = int(integer("security/ticketLifetimeSec"));
    s.maxPacketRows = qsizetype(integer("limits/maxPacketRows"));
    s.reversalDays = int(integer("receipt/reversalDays"));
    s.demoOperator = textOf("demo/operator").trimmed();
    s.demoSecret = textOf("demo/secret");
    // Follows the plain demo/secret for the same reason as with the database password.
    if (!secretFrom("demo/secretFile", &s.demoSecret))
        return false;
    // The name was trimmed above, so one made of blanks is caught here too.
    if (s.demoOperator.isEmpty()) {
        *error = QStringLiteral("setting demo/operator: must not be empty");
        return false;
    }
    *out = s;
    return true;
}

} // namespace server
