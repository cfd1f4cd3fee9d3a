/*
 * Builds the client's settings in layers: the defaults of ClientSettings, then the INI file, then
 * the command-line options, and for the operator's secret and the database password an environment
 * variable when they are still empty. loadClientSettings works on a local copy and hands it over
 * only on success. The INI layer runs on a table that pairs a key with a setter; the setters lean
 * on small parsers that return an empty text for a good value, else the reason, which readIniFile
 * puts behind the file and key. The default functions fill in a module or SQLite path nobody gave.
 */
#include "clientsettings.h"

#include "protocol/fileaccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

namespace {

// First line of a file, without the line break an editor adds.
bool readFirstLine(const QString &path, QString *value, QString *error)
{
    // Blanks at both ends of the line go with the line break, so a secret kept in a file cannot
    // begin or end with a space. An empty file is no error: it gives an empty text, and
    // loadClientSettings then turns to the environment.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The helper's own explanation is preferred; Qt's error text stands in when it has none.
        const QString why = protocol::fileAccessProblem(path);
        *error = QStringLiteral("cannot read %1: %2").arg(path, why.isEmpty() ? file.errorString() : why);
        return false;
    }
    *value = QString::fromUtf8(file.readLine()).trimmed();
    return true;
}

// Accepts a whole decimal number from min to max, both included, with blanks around it allowed.
// *out is written only on success, so a refused value leaves the earlier setting in place. Text
// that overflows an int fails in toInt and is refused like any other bad text.
bool toInt(const QString &text, int min, int max, int *out)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < min || value > max)
        return false;
    *out = value;
    return true;
}

// Upper and lower case count the same, so "Yes" and "TRUE" are taken. Any other word, the empty
// text included, is refused rather than read as false, and *out keeps its value.
bool toBool(const QString &text, bool *out)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes"))
        *out = true;
    else if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no"))
        *out = false;
    else
        return false;
    return true;
}

// One setting of the INI file: its key and how its text is taken in. A
// setter returns an empty text when the value is good, else why not.
struct IniKey
{
    // Group and name joined by a slash, as QSettings reports them: "port" under [server] is
    // "server/port".
    const char *key;
    // base is the folder of the settings file; only the setters that take a file path use it.
    std::function<QString(ClientSettings &, const QString &value, const QDir &base)> take;
};

// This and the next parsers turn toInt's and toBool's yes or no into the text a setter has to
// return. The message quotes the value as it was given; readIniFile adds which setting it belongs
// to.
QString port(const QString &v, int *target)
{
    return toInt(v, 1, 65535, target) ? QString()
                                      : QStringLiteral("\"%1\" is not a port number (1 to 65535)").arg(v);
}

QString positive(const QString &v, int *target)
{
    // The upper limit is one day, 86400000 ms, which still fits an int. Zero is refused, so a
    // timeout cannot be switched off this way.
    return toInt(v, 1, 24 * 3600 * 1000, target)
               ? QString()
               : QStringLiteral("\"%1\" is not a positive number of milliseconds").arg(v);
}

QString boolean(const QString &v, bool *target)
{
    return toBool(v, target) ? QString() : QStringLiteral("\"%1\" is neither true nor false").arg(v);
}

QString burstGap(const QString &v, int *target)
{
    return toInt(v, 1, 500, target)
               ? QString()
               : QStringLiteral("\"%1\" is not a pause of 1 to 500 milliseconds").arg(v);
}

QString count(const QString &v, int *target)
{
    // Zero is allowed here, unlike for the timeouts, because it means that the confirmation never
    // asks.
    return toInt(v, 0, 100000000, target) ? QString()
                                          : QStringLiteral("\"%1\" is not a number of invoices (0 or more)").arg(v);
}

// An amount in reais with up to two decimals after a point ("100000",
// "2500.50"), kept in hundredths.
QString amount(const QString &v, qint64 *cents)
{
    // At most 13 digits before the point keep the result below 10^15 hundredths, far inside a
    // qint64, so the conversions below cannot overflow. Signs, thousands separators and a decimal
    // comma do not match.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,13})(?:\\.(\\d{1,2}))?$"));
    const QRegularExpressionMatch m = form.match(v.trimmed());
    if (!m.hasMatch())
        return QStringLiteral("\"%1\" is not an amount in reais such as 100000 or 2500.50").arg(v);
    // Padding to two digits gives a single decimal its right weight: "2500.5" captures "5",
    // becomes "500", is cut to "50" and yields 250000 + 50 = 250050. Without it the 5 would count
    // as five hundredths. "100000" captures nothing, gets "00" and yields 10000000.
    const QString hundredths = (m.captured(2) + QStringLiteral("00")).left(2);
    *cents = m.captured(1).toLongLong() * 100 + hundredths.toLongLong();
    return {};
}

// "host:port" pairs apart by commas or spaces; an IPv6 address in brackets.
QString serverList(const QString &v, QList<host::ServerAddress> *target)
{
    // Gathered in a local list, so one bad entry refuses the whole text and leaves *target as it
    // was.
    QList<host::ServerAddress> servers;
    static const QRegularExpression apart(QStringLiteral("[,\\s]+"));
    // Empty parts are skipped, so a trailing comma or a comma followed by a space does no harm.
    for (const QString &entry : v.split(apart, Qt::SkipEmptyParts)) {
        // The last colon parts name and port, since an IPv6 address has colons of its own:
        // "[::1]:9410" splits into "[::1]" and "9410". An entry with no colon, or with nothing
        // before it, gets an empty name and is refused below.
        const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
        QString name = colon > 0 ? entry.left(colon) : QString();
        if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
            name = name.mid(1, name.size() - 2);
        int number = 0;
        // Brackets and colons in the name must go together. "::1:9410" is refused because its name
        // "::1" holds a colon without brackets, which leaves unclear where the port starts;
        // "[myhost]:9410" is refused because brackets are for IPv6 only.
        if (name.isEmpty() || name.contains(QLatin1Char(':')) != entry.startsWith(QLatin1Char('['))
            || !toInt(entry.mid(colon + 1), 1, 65535, &number))
            return QStringLiteral("\"%1\" is not host:port (a port from 1 to 65535)").arg(entry);
        const host::ServerAddress address{name, number};
        // A server named twice is kept once, at its first place, so the order of the list stays as
        // given.
        if (!servers.contains(address))
            servers.append(address);
    }
    // Reached with a text of nothing but commas and blanks. An empty list would mean "use
    // serverHost and serverPort" to the rest of the client, so it is not accepted as a value.
    if (servers.isEmpty())
        return QStringLiteral("no server is given");
    *target = servers;
    return {};
}

// An empty value stays empty, so that the defaults at the end of loadClientSettings can still fill
// it; resolved against base it would turn into the folder itself. An absolute path is kept and
// only tidied. Whether the file exists is not checked here, so the setter always succeeds.
QString path(const QString &v, const QDir &base, QString *target)
{
    *target = v.isEmpty() ? QString() : QDir::cleanPath(base.absoluteFilePath(v));
    return {};
}

// Puts the first line of the named file into *target, not the path. It is read while the settings
// load, so an unreadable secret file stops the load.
QString fileLine(const QString &v, const QDir &base, QString *target)
{
    QString error;
    if (!readFirstLine(QDir::cleanPath(base.absoluteFilePath(v)), target, &error))
        return error;
    return {};
}

// The table is both the list of known keys and the order in which they are applied. A new setting
// needs a row here, else readIniFile refuses it as unknown. The file variants login/secretFile and
// database/passwordFile must stay behind login/secret and database/password, because the later
// setter overwrites what the earlier one stored.
const QList<IniKey> &iniKeys()
{
    using S = ClientSettings;
    // Built once, on the first call. Texts are trimmed except for the secret, the password and the
    // product mask, where a blank may be part of the value.
    static const QList<IniKey> keys{
        {"server/host", [](S &s, const QString &v, const QDir &) { s.serverHost = v.trimmed(); return QString(); }},
        {"server/port", [](S &s, const QString &v, const QDir &) { return port(v, &s.serverPort); }},
        {"server/hosts", [](S &s, const QString &v, const QDir &) { return serverList(v, &s.servers); }},
        {"server/tls", [](S &s, const QString &v, const QDir &) { return boolean(v, &s.serverTls); }},
        {"server/caFile", [](S &s, const QString &v, const QDir &b) { return path(v, b, &s.serverCaFile); }},
        {"server/connectTimeoutMs", [](S &s, const QString &v, const QDir &) { return positive(v, &s.connectTimeoutMs); }},
        {"server/callTimeoutMs", [](S &s, const QString &v, const QDir &) { return positive(v, &s.callTimeoutMs); }},
        {"login/operator", [](S &s, const QString &v, const QDir &) { s.operatorName = v.trimmed(); return QString(); }},
        {"login/secret", [](S &s, const QString &v, const QDir &) { s.operatorSecret = v; return QString(); }},
        {"login/secretFile", [](S &s, const QString &v, const QDir &b) { return fileLine(v, b, &s.operatorSecret); }},
        {"host/processingBranch", [](S &s, const QString &v, const QDir &) { s.processingBranch = v.trimmed(); return QString(); }},
        {"host/productMask", [](S &s, const QString &v, const QDir &) { s.productCodeMask = v; return QString(); }},
        {"host/locale", [](S &s, const QString &v, const QDir &) { s.locale = v.trimmed(); return QString(); }},
        {"confirmation/askAboveInvoices", [](S &s, const QString &v, const QDir &) { return count(v, &s.confirmAskAboveInvoices); }},
        {"confirmation/askAboveValue", [](S &s, const QString &v, const QDir &) { return amount(v, &s.confirmAskAboveCents); }},
        {"confirmation/serverDetails", [](S &s, const QString &v, const QDir &) { return boolean(v, &s.confirmServerDetails); }},
        {"scanner/wedge", [](S &s, const QString &v, const QDir &) { return boolean(v, &s.scannerWedge); }},
        {"scanner/gapMs", [](S &s, const QString &v, const QDir &) { return burstGap(v, &s.scannerGapMs); }},
        {"scanner/blindCount", [](S &s, const QString &v, const QDir &) { return boolean(v, &s.scannerBlindCount); }},
        {"database/driver", [](S &s, const QString &v, const QDir &) {
             // The name is compared in lower case, so "PostgreSQL" works; the message still shows
             // the user's own spelling.
             const QString d = v.trimmed().toLower();
             if (d == QLatin1String("sqlite"))
                 s.dbKind = S::Database::Sqlite;
             else if (d == QLatin1String("postgresql"))
                 s.dbKind = S::Database::Postgres;
             else
                 return QStringLiteral("\"%1\" is neither sqlite nor postgresql").arg(v);
             return QString();
         }},
        {"database/path", [](S &s, const QString &v, const QDir &b) { return path(v, b, &s.dbPath); }},
        {"database/host", [](S &s, const QString &v, const QDir &) { s.dbHost = v.trimmed(); return QString(); }},
        {"database/port", [](S &s, const QString &v, const QDir &) { return port(v, &s.dbPort); }},
        {"database/name", [](S &s, const QString &v, const QDir &) { s.dbName = v.trimmed(); return QString(); }},
        {"database/user", [](S &s, const QString &v, const QDir &) { s.dbUser = v.trimmed(); return QString(); }},
        {"database/password", [](S &s, const QString &v, const QDir &) { s.dbPassword = v; return QString(); }},
        {"database/passwordFile", [](S &s, const QString &v, const QDir &b) { return fileLine(v, b, &s.dbPassword); }},
        {"module/path", [](S &s, const QString &v, const QDir &b) { return path(v, b, &s.modulePath); }},
    };
    return keys;
}

// Keys as the client first spelled them, before every program's keys took
// one style; still read, with a warning naming the new key.
const QHash<QString, QString> &renamedKeys()
{
    // Old spelling to new. A new name given here must also be a key of iniKeys(), since the lookup
    // in that table is made with the new name.
    static const QHash<QString, QString> renamed{
        {QStringLiteral("server/ca_file"), QStringLiteral("server/caFile")},
        {QStringLiteral("server/connect_timeout_ms"), QStringLiteral("server/connectTimeoutMs")},
        {QStringLiteral("server/call_timeout_ms"), QStringLiteral("server/callTimeoutMs")},
        {QStringLiteral("login/secret_file"), QStringLiteral("login/secretFile")},
        {QStringLiteral("host/processing_branch"), QStringLiteral("host/processingBranch")},
        {QStringLiteral("host/product_mask"), QStringLiteral("host/productMask")},
        {QStringLiteral("database/password_file"), QStringLiteral("database/passwordFile")},
    };
    return renamed;
}

// Works in two passes: the first checks the names of all keys and notes how the file spells them,
// the second applies the values in table order. A misspelled key is thus reported before any value
// is looked at. On failure *s may be partly filled, which is why the caller passes its local copy.
bool readIniFile(const QString &file, ClientSettings *s, QString *error)
{
    // Asked first because QSettings treats a missing file as an empty one and reports no error for
    // it.
    if (const QString why = protocol::fileAccessProblem(file); !why.isEmpty()) {
        *error = QStringLiteral("cannot read the settings file %1: %2").arg(file, why);
        return false;
    }
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("the settings file %1 is not a valid INI file").arg(file);
        return false;
    }
    // The folder of the settings file, not the working directory, is the start of relative paths,
    // so the file means the same wherever the client is started.
    const QDir base = QFileInfo(file).absoluteDir();
    const QStringList present = ini.allKeys();
    QHash<QString, QString> spelled; // key -> as the file spells it
    for (const QString &key : present) {
        // A key that was never renamed maps to itself.
        const QString current = renamedKeys().value(key, key);
        const auto known = std::find_if(iniKeys().begin(), iniKeys().end(), [&](const IniKey &k) {
            return current == QLatin1String(k.key);
        });
        // An unknown key is an error and not a warning: a typing mistake would otherwise leave a
        // default in force unnoticed.
        if (known == iniKeys().end()) {
            *error = QStringLiteral("%1: unknown setting %2").arg(file, key);
            return false;
        }
        if (current != key) {
            // The warning is given even when the new name is present too and the old line is about
            // to be ignored.
            s->warnings << QStringLiteral("%1: setting %2 is now called %3; the old name still works for now")
                               .arg(file, key, current);
            if (present.contains(current))
                continue; // the new name wins
        }
        // Keeps the old spelling as the value, because ini.value() below must ask for the key as
        // the file has it: "server/caFile" may lead to "server/ca_file".
        spelled.insert(current, key);
        // One database key of whatever kind is enough; from then on the client opens the database
        // itself instead of sending its lookups through the server.
        if (current.startsWith(QLatin1String("database/")))
            s->dbConfigured = true;
    }
    // In the table's order, so that a secret file given beside a secret wins.
    for (const IniKey &k : iniKeys()) {
        // An empty spelling means that the file lacks the key, and the default stays.
        const QString key = spelled.value(QLatin1String(k.key));
        if (key.isEmpty())
            continue;
        // A value with a comma comes back as a list; the settings are plain texts.
        const QVariant raw = ini.value(key);
        // Unquoted, "a:9410,b:9410" arrives as a list of two texts. Plain toString() on such a
        // list gives an empty text, so the parts are joined again before the setter sees them.
        const QString value = raw.typeId() == QMetaType::QStringList
                                  ? raw.toStringList().join(QLatin1Char(','))
                                  : raw.toString();
        const QString why = k.take(*s, value, base);
        if (!why.isEmpty()) {
            *error = QStringLiteral("%1: setting %2: %3").arg(file, key, why);
            return false;
        }
    }
    return true;
}

} // namespace

bool loadClientSettings(const QStringList &arguments, ClientSettings *settings, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Host client: an MDI frame that loads the receiving-branch module (Recebimento Remessa)."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Settings file (INI); default: ~/.config/qtr41000/client.ini, else "
                                                   QTR_SYSCONF_DIR "/qtr41000/client.ini, when one exists."),
                                    QStringLiteral("file"));
    const QCommandLineOption serverHost(QStringLiteral("server-host"), QStringLiteral("Application server host."), QStringLiteral("host"));
    const QCommandLineOption serverPort(QStringLiteral("server-port"), QStringLiteral("Application server port."), QStringLiteral("port"));
    const QCommandLineOption serverHosts(QStringLiteral("server-hosts"), QStringLiteral("Application servers to use, host:port pairs apart by commas; the client starts at a random one and moves to the next when one fails."), QStringLiteral("list"));
    const QCommandLineOption tls(QStringLiteral("tls"), QStringLiteral("Talk to the server over TLS."));
    const QCommandLineOption caFile(QStringLiteral("ca-file"), QStringLiteral("CA certificate that signed the server's certificate."), QStringLiteral("file"));
    const QCommandLineOption op(QStringLiteral("operator"), QStringLiteral("Operator to log in as."), QStringLiteral("name"));
    const QCommandLineOption secretFile(QStringLiteral("secret-file"), QStringLiteral("File whose first line is the operator's secret (else the settings file or QTR_SECRET)."), QStringLiteral("file"));
    const QCommandLineOption branch(QStringLiteral("branch"), QStringLiteral("Processing branch."), QStringLiteral("code"));
    const QCommandLineOption mask(QStringLiteral("product-mask"), QStringLiteral("Edit mask of product tree codes (Qt input-mask notation)."), QStringLiteral("mask"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("SQLite database file shared with the server, read directly (without any database setting the lookups go through the server)."), QStringLiteral("file"));
    const QCommandLineOption module(QStringLiteral("module"), QStringLiteral("Module library to load."), QStringLiteral("file"));
    const QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Enter the module at start."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Enter the module, save a picture of the client to FILE and quit; no message box waits for an answer."), QStringLiteral("file"));
    parser.addOptions({help, version, config, serverHost, serverPort, serverHosts, tls, caFile, op, secretFile, branch,
                       mask, database, module, open, screenshot});
    // parse() only reports, where process() would print a message and end the program; errors,
    // help and version are thus left to the caller.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }

    ClientSettings s;
    // Version and help are answered before the settings file is opened, so both work even when
    // that file is broken. With both options given, version wins.
    if (parser.isSet(version)) {
        s.versionRequested = true;
        *settings = s;
        return true;
    }
    if (parser.isSet(help)) {
        s.helpRequested = true;
        s.helpText = parser.helpText();
        *settings = s;
        return true;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }

    // A path given with --config is relative to the working directory. Without the option, no
    // default file found gives an empty path, and the client runs on defaults and options alone.
    if (parser.isSet(config))
        s.configFile = QFileInfo(parser.value(config)).absoluteFilePath();
    else
        s.configFile = defaultSettingsFile();
    if (!s.configFile.isEmpty() && !readIniFile(s.configFile, &s, error))
        return false;

    // From here on the options overwrite what the file set, so this part must come after
    // readIniFile.
    if (parser.isSet(serverHost))
        s.serverHost = parser.value(serverHost).trimmed();
    if (parser.isSet(serverPort) && !toInt(parser.value(serverPort), 1, 65535, &s.serverPort)) {
        *error = QStringLiteral("--server-port: \"%1\" is not a port number (1 to 65535)").arg(parser.value(serverPort));
        return false;
    }
    // One server named on the command line stands for the file's list.
    if (parser.isSet(serverHost) || parser.isSet(serverPort))
        s.servers.clear();
    // Comes after the clearing above, so --server-hosts holds even beside --server-host or
    // --server-port.
    if (parser.isSet(serverHosts)) {
        if (const QString why = serverList(parser.value(serverHosts), &s.servers); !why.isEmpty()) {
            *error = QStringLiteral("--server-hosts: %1").arg(why);
            return false;
        }
    }
    if (parser.isSet(tls))
        s.serverTls = true;
    if (parser.isSet(caFile))
        s.serverCaFile = QFileInfo(parser.value(caFile)).absoluteFilePath();
    if (parser.isSet(op))
        s.operatorName = parser.value(op).trimmed();
    // Replaces a secret from the settings file. A relative path counts from the working directory
    // here, not from the settings file's folder.
    if (parser.isSet(secretFile) && !readFirstLine(parser.value(secretFile), &s.operatorSecret, error)) {
        error->prepend(QStringLiteral("--secret-file: "));
        return false;
    }
    // The environment is only the last resort, for this secret and for the password below: it
    // never overrides a value from a file.
    if (s.operatorSecret.isEmpty())
        s.operatorSecret = qEnvironmentVariable("QTR_SECRET");
    if (s.dbPassword.isEmpty())
        s.dbPassword = qEnvironmentVariable("QTR_DB_PASSWORD");
    if (parser.isSet(branch))
        s.processingBranch = parser.value(branch).trimmed();
    if (parser.isSet(mask))
        s.productCodeMask = parser.value(mask);
    // Naming a file also selects SQLite, so the option works even when the settings file says
    // postgresql.
    if (parser.isSet(database)) {
        s.dbConfigured = true;
        s.dbKind = ClientSettings::Database::Sqlite;
        s.dbPath = QFileInfo(parser.value(database)).absoluteFilePath();
    }
    if (parser.isSet(module))
        s.modulePath = QFileInfo(parser.value(module)).absoluteFilePath();
    s.openModule = parser.isSet(open);
    if (parser.isSet(screenshot))
        s.screenshotFile = QFileInfo(parser.value(screenshot)).absoluteFilePath();

    // The checks across several settings wait until here, since an option may have changed or
    // supplied what the file left out.
    if (s.serverHost.isEmpty()) {
        *error = QStringLiteral("the server host is empty");
        return false;
    }
    // The password may be missing: a PostgreSQL server can let a user in without one.
    if (s.dbKind == ClientSettings::Database::Postgres && (s.dbName.isEmpty() || s.dbUser.isEmpty())) {
        *error = QStringLiteral("PostgreSQL needs database/name and database/user");
        return false;
    }
    // Filling in the default leaves dbConfigured alone, so a client with no database setting has a
    // path here but still looks things up through the server.
    if (s.dbKind == ClientSettings::Database::Sqlite && s.dbPath.isEmpty())
        s.dbPath = defaultDatabasePath();
    if (s.modulePath.isEmpty())
        s.modulePath = defaultModulePath();

    *settings = s;
    // The assignment just above is the first change to the caller's object on this way through;
    // each error return comes before it.
    return true;
}

QString defaultSettingsFile()
{
    // In order of preference: the user's own file hides the system-wide one completely, the two
    // are not merged.
    const QStringList candidates{
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/qtr41000/client.ini"),
        QStringLiteral(QTR_SYSCONF_DIR "/qtr41000/client.ini")};
    for (const QString &file : candidates) {
        if (QFileInfo::exists(file))
            return file;
    }
    // Empty tells loadClientSettings to skip the INI layer.
    return {};
}

QString defaultModulePath()
{
    // Installed, the module sits in the package's own library folder; in the
    // build tree, in lib/ beside bin/.
    const QDir bin(QCoreApplication::applicationDirPath());
    // The compile-time path is resolved from the program's own folder, so an installed tree can be
    // moved as a whole when that path is relative.
    const QString installed = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral(QTR_MODULE_FROM_BIN)));
    if (QFileInfo::exists(installed))
        return installed;
    // Returned without a look at the disk; a missing module shows only when it is loaded.
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../lib/Pkg_qtr41000.so")));
}

QString defaultDatabasePath()
{
    // Installed, the installed server's database (its settings name the
    // state folder) when there is one, else the one a server run by the
    // same user makes by default; in the build tree, the demo database
    // run.sh makes.
    const QDir bin(QCoreApplication::applicationDirPath());
    // The module at its installed place is the sign of an installed client; the same test decides
    // in defaultModulePath, so both defaults speak of the same kind of tree.
    if (QFileInfo::exists(bin.absoluteFilePath(QStringLiteral(QTR_MODULE_FROM_BIN)))) {
        const QString service = QStringLiteral(QTR_SERVER_STATE_DIR "/qtr41000.db");
        if (QFileInfo::exists(service))
            return service;
        // Neither this path nor the demo path below is tested for existence; openSharedDatabase
        // reports a missing file when the client opens it.
        return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/qtr41000/qtr41000.db"));
    }
    return QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../demo/qtr41000.db")));
}
