// qtr-server: creates and migrates the database, adds operators, loads the
// demo data set and serves the remote object "qtr41000.rdmRecebRemes".

#include "server/clientrole.h"
#include "server/database.h"
#include "server/demodata.h"
#include "server/discrepancyregister.h"
#include "server/log.h"
#include "server/migrations.h"
#include "server/operatoradmin.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"
#include "server/servecheck.h"
#include "server/settings.h"
#include "server/tools/console.h"
#include "server/tools/healthcommand.h"
#include "server/tools/importcommands.h"
#include "server/tools/operatorcommands.h"
#include "server/tools/settingsprint.h"

#include "protocol/fileaccess.h"
#include "protocol/server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using namespace server;

// The two ends of the socket pair that brings a signal into the event loop: onSignal writes to [1]
// and the notifier in runServe watches [0]. They are global because a signal handler is given
// nothing but the signal number. Both stay -1 until runServe creates the pair.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write are allowed, so logging
// and the shutdown itself wait for the lambda in runServe. Only the arrival of the byte matters,
// not its value or which signal came.
void onSignal(int)
{
    const char byte = 1;
    // The result is taken only so that the compiler does not complain; a handler has nobody to
    // report a failed write to.
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// The settings file when --config names none: the user's, then the
// system's, the first that exists.
QString defaultSettingsFile()
{
    // The order is the precedence. The first file found is used alone, so a user's file hides the
    // system's completely instead of being merged with it.
    const QStringList candidates{
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/qtr41000/server.ini"),
        QStringLiteral(QTR_SYSCONF_DIR "/qtr41000/server.ini")};
    for (const QString &file : candidates) {
        if (QFileInfo::exists(file))
            return file;
    }
    // An empty name stands for "no settings file": main passes it on to loadSettings, and
    // warnAboutReadableSecrets returns at once on it.
    return {};
}

// What main hands to the run functions. The parser is held by reference, so main's parser has to
// outlive it; settings starts out empty and is filled by loadSettings before a command runs.
struct Command
{
    QCommandLineParser &parser;
    Settings settings;
    QString configFile;
};

// Advice only: the command goes on after the warning. runServe calls it directly because it opens
// the database without openMigrated.
void warnAboutRootOnAnotherUsersDatabase(const Settings &settings)
{
    const QString warning = rootOwnershipWarning(settings.database);
    if (!warning.isEmpty())
        qCWarning(lcServer).noquote() << warning;
}

// The way to the database for the commands that may create or upgrade it. Returns a connection at
// the current schema, or null with the reason in *error, which must therefore not be null.
// runServe keeps away from it, since serving must neither create nor migrate.
std::unique_ptr<DbConnection> openMigrated(const Settings &settings, QString *error)
{
    warnAboutRootOnAnotherUsersDatabase(settings);
    // The state folder is the program's own to make; any other folder is the
    // administrator's.
    const QString folder = QFileInfo(settings.database.path).absolutePath();
    // All three conditions must hold: a database that is a file, in the default folder, which is
    // not there yet. A missing folder named by the administrator is not created here.
    if (!settings.database.usesPostgres() && folder == defaultStateFolder() && !QFileInfo::exists(folder)) {
        // mkpath also creates missing parents. The folder is narrowed to its owner (mode 0700)
        // before DbConnection::open below can put a file into it.
        if (!QDir().mkpath(folder)
            || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            *error = QStringLiteral("cannot create the state folder %1").arg(folder);
            return nullptr;
        }
    }
    auto connection = DbConnection::open(settings.database, QStringLiteral("admin"), 0, error);
    if (!connection)
        return nullptr;
    // migrate reports the schema version it found and the one it left. Equal values mean that
    // nothing had to be done, and then no message is printed.
    int from = 0, to = 0;
    if (!migrate(*connection, &from, &to, error)) {
        *error = QStringLiteral("%1 (database %2)").arg(*error, settings.database.where());
        return nullptr;
    }
    if (to != from)
        say(QStringLiteral("database migrated from schema version %1 to %2").arg(from).arg(to));
    return connection;
}

void warnAboutLooseDatabaseMode(const Settings &settings)
{
    const QString warning = looseModeWarning(settings.database);
    if (!warning.isEmpty())
        qCWarning(lcServer).noquote() << warning;
}


// Opens and migrates first, because the clients' role is set up over that same connection, and
// reports the version and place only when all of it has succeeded.
int runInit(Command &command)
{
    // Checked before openMigrated, so the warning concerns the database as it was before this run
    // touched it.
    warnAboutLooseDatabaseMode(command.settings);
    QString error;
    auto connection = openMigrated(command.settings, &error);
    if (!connection)
        return fail(error);
    const DatabaseSettings &db = command.settings.database;
    // The role is touched only on PostgreSQL and only when a password is configured; an empty one
    // leaves an existing role alone instead of giving it an empty password. With SQLite neither
    // branch runs.
    if (db.usesPostgres() && !db.clientPassword.isEmpty()) {
        if (!ensureClientRole(*connection, db.clientUser, db.clientPassword, db.clientConnectionLimit, &error))
            return fail(error);
        say(QStringLiteral("clients' role %1 may read FILIAL and TIPOOPERAC, nothing else").arg(db.clientUser));
    } else if (db.usesPostgres()) {
        say(QStringLiteral("no database/clientPasswordFile: the clients' role is left as it is"));
    }
    say(QStringLiteral("database ready at schema version %1").arg(latestSchemaVersion()));
    // Where it is: the path a clerk's client.ini (SQLite) or the settings of
    // a second server then name.
    say(QStringLiteral("database: %1 %2").arg(db.usesPostgres() ? QStringLiteral("postgresql") : QStringLiteral("sqlite"),
                                               db.where()));
    return 0;
}

// Both options are checked before the database is opened, so a mistyped number changes nothing.
// After that the order is clear, load, operator, and the first failure ends the command.
int runDemo(Command &command)
{
    DemoOptions options;
    bool ok = false;
    options.seed = command.parser.value(QStringLiteral("seed")).toULongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("--seed must be a whole number"));
    options.scale = command.parser.value(QStringLiteral("scale")).toInt(&ok);
    // By the option's help text the scale counts hundreds of mixed invoices: 1 asks for 100 and
    // the upper limit of 10000 for 1,000,000. 0 is accepted and asks for none of them.
    if (!ok || options.scale < 0 || options.scale > 10000)
        return fail(QStringLiteral("--scale must be a whole number from 0 to 10000"));
    QString error;
    auto connection = openMigrated(command.settings, &error);
    if (!connection)
        return fail(error);
    // The && keeps clearAllData from running unless --replace was given; without it the demo data
    // is loaded on top of what is already there.
    if (command.parser.isSet(QStringLiteral("replace")) && !clearAllData(*connection, &error))
        return fail(error);
    DemoSummary summary;
    if (!loadDemoData(*connection, options, &summary, &error))
        return fail(error);
    // Has to come after clearAllData, which empties the tables and would take the demo operator
    // with it.
    OperatorStore store(*connection);
    if (!store.setOperator(command.settings.demoOperator, command.settings.demoSecret,
                           {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"), QStringLiteral("0004")},
                           command.settings.pbkdf2Iterations, &error))
        return fail(error);
    // The branch range at the end is fixed text and has to be changed together with the list given
    // to setOperator. The operator's name is filled in last, so a "%1" inside it is not taken for
    // a placeholder by a later arg().
    say(QStringLiteral("demo data loaded (seed %1, scale %2): %3 branches, %4 operation types, %5 products, "
                       "%6 invoices, %7 items; operator %8 on branches 0001-0004")
            .arg(options.seed).arg(options.scale).arg(summary.branches).arg(summary.operationTypes)
            .arg(summary.products).arg(summary.invoices).arg(summary.items).arg(command.settings.demoOperator));
    return 0;
}

// glibc raises its thresholds after each large block it frees, and then
// keeps up to twice the largest answer at the top of every connection
// thread's arena for good, out of malloc_trim's reach. Fixed thresholds
// keep large blocks (answers, packets) in mappings of their own, given back
// when freed, and the arenas few.
void tuneMallocForServing()
{
#ifdef __GLIBC__
    // Setting a threshold explicitly also switches off glibc's own adjustment of it. A 1 MiB
    // answer then gets its own mapping, while a 100 KiB block still comes from an arena.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Free memory at the top of the heap goes back to the system once it exceeds 512 KiB.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024);
    // From the seventeenth thread on, threads share arenas: a little more waiting for locks in
    // exchange for a bound on the memory kept per thread.
    mallopt(M_ARENA_MAX, 16);
#endif
}

// Reads the file itself instead of the loaded settings, because the question is what this file
// exposes; a password kept in a separate file does not count here.
void warnAboutReadableSecrets(const QString &configFile)
{
    if (configFile.isEmpty())
        return;
    QSettings ini(configFile, QSettings::IniFormat);
    const bool holdsSecret = !ini.value(QStringLiteral("database/password")).toString().isEmpty()
                             || !ini.value(QStringLiteral("demo/secret")).toString().isEmpty();
    // Only the permission for others is tested: mode 0644 brings the warning, 0640 does not.
    if (holdsSecret && (QFileInfo(configFile).permissions() & QFileDevice::ReadOther))
        qCWarning(lcServer).noquote() << "the settings file" << configFile
                                      << "holds a secret and is readable by every user; restrict it (chmod 600)";
}

// Checks settings and database first, then listens, then sets up signal handling and runs the
// event loop until a signal ends it. Returns 0 after a clean stop; when calls outlast the grace
// period the process ends with status 2.
int runServe(Command &command)
{
    const Settings &settings = command.settings;
    {
        QString error;
        if (!checkServable(settings, &error))
            return fail(error);
    }
    warnAboutReadableSecrets(command.configFile);
    warnAboutLooseDatabaseMode(settings);
    warnAboutRootOnAnotherUsersDatabase(settings);
    // Has to run before the server starts any connection threads, since the limits apply only to
    // arenas and blocks created afterwards.
    tuneMallocForServing();
    {
        // Refuse to start on a database that is not at this program's schema,
        // or that does not exist: serving never creates one. A database out
        // of reach is not missing: opening it says why.
        QString error;
        // QFileInfo::exists is also false when a folder on the way may not be searched;
        // fileAccessDenied tells that case apart, so nobody is told to run init over a database
        // that is merely unreadable.
        if (!settings.database.usesPostgres() && !QFileInfo::exists(settings.database.path)
            && !protocol::fileAccessDenied(settings.database.path))
            return fail(QStringLiteral("there is no database at %1: create it with \"qtr-server init\" (same settings)")
                            .arg(settings.database.path));
        // Lives only to the end of this block, so the check leaves no connection open while the
        // server runs.
        auto connection = DbConnection::open(settings.database, QStringLiteral("check"), 0, &error);
        // A failed open reports its own message unchanged; a schema mismatch gets the database's
        // location added, as in openMigrated.
        if (!connection || !requireCurrentSchema(*connection, &error))
            return fail(connection ? QStringLiteral("%1 (database %2)").arg(error, settings.database.where()) : error);
    }

    protocol::Server server(settings.listen, receiptSessionFactory(settings));
    QString error;
    if (!server.listen(&error))
        return fail(error);
    // Address and port are asked of the server, not copied from the settings, so the line shows
    // what was really bound.
    qCInfo(lcServer).noquote() << QStringLiteral("listening on %1:%2 (%3), database %4 %5, at most %6 connections")
                                      .arg(server.serverAddress().toString())
                                      .arg(server.serverPort())
                                      .arg(server.isTls() ? QStringLiteral("TLS") : QStringLiteral("plaintext"))
                                      .arg(settings.database.driver, settings.database.where())
                                      .arg(settings.listen.maxConnections);

    // Must succeed before the handlers are installed below, because onSignal writes to
    // signalPipe[1] without checking it.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    bool cleanly = true;
    // Runs in the event loop, not in the signal handler, so it may log, wait and take locks.
    // Capturing by reference works because exec() returns before runServe's variables go away.
    QObject::connect(&notifier, &QSocketNotifier::activated, &server, [&] {
        char byte;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        // Makes the shutdown happen once: a second SIGTERM or SIGINT still writes its byte, but
        // nobody reads it, so it neither restarts nor shortens the wait.
        notifier.setEnabled(false);
        // Whole seconds, rounded down: 2500 ms is shown as 2.
        qCInfo(lcServer).noquote() << "stopping: no new connections; waiting up to" << settings.shutdownGraceMs / 1000
                                   << "s for calls in flight";
        cleanly = server.shutdown(settings.shutdownGraceMs);
        qCInfo(lcServer).noquote() << (cleanly ? "stopped" : "grace over: stopping with calls still running "
                                                             "(their open transactions roll back)");
        // Makes exec() below return; the exit status is then chosen from cleanly.
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are resumed instead of failing with EINTR in code
    // that does not expect it.
    action.sa_flags = SA_RESTART;
    // Installed once pipe and notifier are ready. A signal arriving before exec() starts is not
    // lost: its byte waits in the socket until the loop reads it.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    QCoreApplication::exec();
    // Returning normally would destroy the server and the program's static objects under threads
    // that still use them. _Exit skips all destructors and exit handlers, and need not flush
    // stdio, hence the fflush first.
    if (!cleanly) {
        std::fflush(stderr);
        std::_Exit(2);   // threads still in a call: their database work is rolled back by the database
    }
    return 0;
}

// settle-discrepancy N --note TEXT: recorded as settled by the account that
// runs it.
int runSettle(const Command &command, const QStringList &arguments)
{
    bool ok = false;
    // value(0) gives an empty string when the argument is missing; that fails to convert, so the
    // check below answers with the usage message.
    const qint64 number = arguments.value(0).toLongLong(&ok);
    // Register numbers start at 1, and exactly one is accepted: "12 13" is refused as a whole
    // instead of settling only 12.
    if (arguments.size() != 1 || !ok || number <= 0)
        return fail(QStringLiteral("settle-discrepancy takes the register number N; see --help"));
    if (!command.parser.isSet(QStringLiteral("note")))
        return fail(QStringLiteral("settle-discrepancy needs --note TEXT saying how it was settled"));
    QString error;
    auto connection = openMigrated(command.settings, &error);
    if (!connection)
        return fail(error);
    // The effective user, so under sudo the account switched to is recorded. getpwuid returns null
    // for an id without an account entry, and the name then becomes, for example, "uid1001".
    const passwd *account = getpwuid(geteuid());
    const QString who = account ? QString::fromLocal8Bit(account->pw_name) : QStringLiteral("uid%1").arg(geteuid());
    if (!settleDiscrepancy(*connection, number, who, command.parser.value(QStringLiteral("note")), &error))
        return fail(error);
    // Written only after the register has accepted the change, so a refused settlement leaves no
    // audit line.
    qCInfo(lcAudit).noquote() << "discrepancy" << number << "settled by" << who;
    say(QStringLiteral("discrepancy %1 settled by %2").arg(number).arg(who));
    return 0;
}

} // namespace

// Parses the command line, refuses secrets on it, loads the settings and then picks the command by
// name. Settings are loaded before the name is looked at, so a bad settings file is reported even
// for a misspelt command.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qtr-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QTR_VERSION));
    // Writing to a connection or pipe whose other end has closed then returns an error instead of
    // ending the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Application server of the receiving-branch module (remote object qtr41000.rdmRecebRemes).\n\n"
        "Commands:\n"
        "  init                      create the database or migrate it to this version\n"
        "  add-operator NAME         add or replace an operator (secret from --secret-file or standard input, typed twice at a "
        "terminal)\n"
        "  operators                 list the operators, whether each is enabled, and their branches\n"
        "  disable-operator NAME     refuse the operator's logins until enabled again\n"
        "  enable-operator NAME      accept the operator's logins again\n"
        "  change-secret NAME        set a new secret (from --secret-file or standard input, typed twice at a terminal)\n"
        "  set-branches NAME         replace the operator's branches with --branches\n"
        "  remove-operator NAME      remove an operator that has received nothing (else disable it)\n"
        "  import KIND FILE...       import master data from CSV files (KIND: branches, operation-types,\n"
        "                            products, series, profiles), each file whole or not at all\n"
        "  import-nfe FILE|FOLDER... import transfer invoices from NF-e XML files (a folder: its *.xml)\n"
        "  import-barcodes FILE...   import bar codes of products from CSV files (CDBARRAS;CDPRODUTO),\n"
        "                            each file whole or not at all\n"
        "  settle-discrepancy N      settle row N of the discrepancy register, with --note\n"
        "  demo                      load the generated demo data set and the demo operator\n"
        "  serve                     serve clients until SIGTERM or SIGINT\n"
        "  health                    whether the server of these settings takes clients and its database\n"
        "                            takes work (the primary): one line, exit status 0 when both, else 1\n"
        "  settings                  print the effective settings (defaults, --config file, options) as INI\n\n"
        "Every setting of the --config file can be given as an option, e.g. --server-port 9410."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("init, demo, serve, settings, or an operator command (add-operator, operators, ...)"));
    parser.addOption({QStringLiteral("config"),
                      QStringLiteral("INI settings file (default: ~/.config/qtr41000/server.ini, else "
                                     QTR_SYSCONF_DIR "/qtr41000/server.ini, when one exists)"),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("branches"), QStringLiteral("add-operator, set-branches: branch codes joined by commas"), QStringLiteral("codes")});
    parser.addOption({QStringLiteral("secret-file"), QStringLiteral("add-operator, change-secret: file whose first line is the secret"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("demo: random seed"), QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("scale"), QStringLiteral("demo: 100 x scale mixed invoices"), QStringLiteral("k"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("replace"), QStringLiteral("demo: empty every table first")});
    parser.addOption({QStringLiteral("note"), QStringLiteral("settle-discrepancy: how it was settled"), QStringLiteral("text")});
    // One option per setting definition, so a new entry in settingDefs() appears here and in the
    // overrides below without further change. The default is only shown in the help text and not
    // given to the parser.
    for (const SettingDef &def : settingDefs()) {
        QCommandLineOption option(commandLineOption(def.key),
                                  QStringLiteral("setting %1: %2 (default \"%3\")").arg(def.key, def.description, def.defaultValue),
                                  QStringLiteral("value"));
        // Known, so that it is refused by name below, but never offered: a
        // command line is visible to every user of the machine.
        if (def.kind == SettingDef::Kind::Secret)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // Ends the process itself for --help, --version, an unknown option or a missing value; the
    // code below sees only a well-formed command line.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail(QStringLiteral("no command given; see --help"));
    const QString name = positional.first();

    // Holds just the settings actually given as options, so that those left out cannot displace
    // values from the file.
    QMap<QString, QString> overrides;
    for (const SettingDef &def : settingDefs()) {
        // Tested before anything is loaded. The message names the option and the key but does not
        // repeat the value.
        if (def.kind == SettingDef::Kind::Secret && parser.isSet(commandLineOption(def.key)))
            return fail(QStringLiteral("--%1: a secret is never taken from the command line, where other users of the "
                                       "machine can read it; set %2 in the --config file, or %2File to a file holding it")
                            .arg(commandLineOption(def.key), def.key));
        if (parser.isSet(commandLineOption(def.key)))
            overrides.insert(def.key, parser.value(commandLineOption(def.key)));
    }
    // A file named by --config is passed on without testing that it exists; only the default
    // places are searched.
    Command command{parser, {},
                    parser.isSet(QStringLiteral("config")) ? parser.value(QStringLiteral("config")) : defaultSettingsFile()};
    QString error;
    if (!loadSettings(command.configFile, overrides, &command.settings, &error))
        return fail(error);
    // Handled before the log handler is installed and without opening the database. checkServable
    // is the same test runServe starts with, so settings that serve would refuse are not printed
    // but reported.
    if (name == QLatin1String("settings")) {
        QMap<QString, QString> values;
        QString base;
        if (!effectiveSettingValues(command.configFile, overrides, &values, &base, &error)
            || !checkServable(command.settings, &error))
            return fail(error);
        // The heading starts with a semicolon, an INI comment, so the output can be saved as a
        // settings file. With a file and options it reads "the defaults, then FILE, then the
        // command line".
        std::fputs(qPrintable(QStringLiteral("; qtr-server's effective settings: the defaults%1%2.\n\n")
                                  .arg(command.configFile.isEmpty() ? QString() : QStringLiteral(", then ") + command.configFile,
                                       overrides.isEmpty() ? QString() : QStringLiteral(", then the command line"))
                              + settingsIni(values)),
                   stdout);
        return 0;
    }
    installLogHandler();

    if (name == QLatin1String("init"))
        return runInit(command);
    if (isOperatorCommand(name)) {
        const OperatorCommand op{name,
                                 positional.mid(1),
                                 parser.value(QStringLiteral("branches")),
                                 parser.value(QStringLiteral("secret-file")),
                                 command.settings.pbkdf2Iterations,
                                 command.settings.minSecretLength};
        // Passes a function instead of an open connection, so nothing is opened or migrated until
        // runOperatorCommand asks for it. The same is done for the imports below.
        return runOperatorCommand(op, [&](QString *e) { return openMigrated(command.settings, e); });
    }
    if (isImportCommand(name)) {
        // The import commands take the effective settings as text by key, not as the Settings
        // structure, so they are gathered again from the same file and overrides.
        QMap<QString, QString> values;
        QString base;
        if (!effectiveSettingValues(command.configFile, overrides, &values, &base, &error))
            return fail(error);
        return runImportCommand({name, positional.mid(1), values},
                                [&](QString *e) { return openMigrated(command.settings, e); });
    }
    if (name == QLatin1String("settle-discrepancy"))
        return runSettle(command, positional.mid(1));
    if (name == QLatin1String("demo"))
        return runDemo(command);
    if (name == QLatin1String("serve"))
        return runServe(command);
    if (name == QLatin1String("health")) {
        QString line;
        // Does not go through openMigrated, so asking for the health does not start a migration
        // from here. The line is printed in both cases; scripts can go by the exit status.
        const bool ok = serverHealth(command.settings, &line);
        std::fputs(qPrintable(line + u'\n'), stdout);
        return ok ? 0 : 1;
    }
    return fail(QStringLiteral("unknown command \"%1\"; see --help").arg(name));
}
