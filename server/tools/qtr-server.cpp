// qtr-server: creates and migrates the database, adds operators, loads the
// demo data set and serves the remote object "qtr41000.rdmRecebRemes".

#include "server/clientrole.h"
#include "server/database.h"
#include "server/demodata.h"
#include "server/log.h"
#include "server/migrations.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"
#include "server/settings.h"
#include "server/tools/secretinput.h"

#include "protocol/server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace server;

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void say(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

int fail(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("qtr-server: %1\n").arg(text)), stderr);
    return 1;
}

struct Command
{
    QCommandLineParser &parser;
    Settings settings;
    QString configFile;
};

std::unique_ptr<DbConnection> openMigrated(const Settings &settings, QString *error)
{
    auto connection = DbConnection::open(settings.database, QStringLiteral("admin"), 0, error);
    if (!connection)
        return nullptr;
    int from = 0, to = 0;
    if (!migrate(*connection, &from, &to, error))
        return nullptr;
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

int runInit(Command &command)
{
    warnAboutLooseDatabaseMode(command.settings);
    QString error;
    auto connection = openMigrated(command.settings, &error);
    if (!connection)
        return fail(error);
    const DatabaseSettings &db = command.settings.database;
    if (db.isPostgres() && !db.clientPassword.isEmpty()) {
        if (!ensureClientRole(*connection, db.clientUser, db.clientPassword, &error))
            return fail(error);
        say(QStringLiteral("clients' role %1 may read FILIAL and TIPOOPERAC, nothing else").arg(db.clientUser));
    } else if (db.isPostgres()) {
        say(QStringLiteral("no database/clientPasswordFile: the clients' role is left as it is"));
    }
    say(QStringLiteral("database ready at schema version %1").arg(latestSchemaVersion()));
    return 0;
}

int runAddOperator(Command &command, const QStringList &arguments)
{
    if (arguments.size() != 1)
        return fail(QStringLiteral("add-operator takes the operator's name: qtr-server add-operator NAME --branches 0001,0002"));
    const QString name = arguments.first();
    const QStringList branches = command.parser.value(QStringLiteral("branches")).split(u',', Qt::SkipEmptyParts);
    if (branches.isEmpty())
        return fail(QStringLiteral("add-operator needs --branches (codes joined by commas)"));
    QString secret, error;
    if (!readSecret(command.parser.value(QStringLiteral("secret-file")), QStringLiteral("Secret for %1: ").arg(name),
                    &secret, &error))
        return fail(error);
    auto connection = openMigrated(command.settings, &error);
    if (!connection)
        return fail(error);
    OperatorStore store(*connection);
    if (!store.setOperator(name, secret, branches, command.settings.pbkdf2Iterations, &error))
        return fail(error);
    say(QStringLiteral("operator %1 stored with branches %2").arg(name, branches.join(u',')));
    return 0;
}

int runDemo(Command &command)
{
    DemoOptions options;
    bool ok = false;
    options.seed = command.parser.value(QStringLiteral("seed")).toULongLong(&ok);
    if (!ok)
        return fail(QStringLiteral("--seed must be a whole number"));
    options.scale = command.parser.value(QStringLiteral("scale")).toInt(&ok);
    if (!ok || options.scale < 0 || options.scale > 10000)
        return fail(QStringLiteral("--scale must be a whole number from 0 to 10000"));
    QString error;
    auto connection = openMigrated(command.settings, &error);
    if (!connection)
        return fail(error);
    if (command.parser.isSet(QStringLiteral("replace")) && !clearAllData(*connection, &error))
        return fail(error);
    DemoSummary summary;
    if (!loadDemoData(*connection, options, &summary, &error))
        return fail(error);
    OperatorStore store(*connection);
    if (!store.setOperator(command.settings.demoOperator, command.settings.demoSecret,
                           {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003"), QStringLiteral("0004")},
                           command.settings.pbkdf2Iterations, &error))
        return fail(error);
    say(QStringLiteral("demo data loaded (seed %1, scale %2): %3 branches, %4 operation types, %5 products, "
                       "%6 invoices, %7 items; operator %8 on branches 0001-0004")
            .arg(options.seed).arg(options.scale).arg(summary.branches).arg(summary.operationTypes)
            .arg(summary.products).arg(summary.invoices).arg(summary.items).arg(command.settings.demoOperator));
    return 0;
}

void warnAboutReadableSecrets(const QString &configFile)
{
    if (configFile.isEmpty())
        return;
    QSettings ini(configFile, QSettings::IniFormat);
    const bool holdsSecret = !ini.value(QStringLiteral("database/password")).toString().isEmpty()
                             || !ini.value(QStringLiteral("demo/secret")).toString().isEmpty();
    if (holdsSecret && (QFileInfo(configFile).permissions() & QFileDevice::ReadOther))
        qCWarning(lcServer).noquote() << "the settings file" << configFile
                                      << "holds a secret and is readable by every user; restrict it (chmod 600)";
}

int runServe(Command &command)
{
    const Settings &settings = command.settings;
    warnAboutReadableSecrets(command.configFile);
    warnAboutLooseDatabaseMode(settings);
    {
        // Refuse to start on a database that is not at this program's schema.
        QString error;
        auto connection = DbConnection::open(settings.database, QStringLiteral("check"), 0, &error);
        if (!connection || !requireCurrentSchema(*connection, &error))
            return fail(error);
    }

    protocol::Server server(settings.listen, receiptSessionFactory(settings));
    QString error;
    if (!server.listen(&error))
        return fail(error);
    qCInfo(lcServer).noquote() << QStringLiteral("listening on %1:%2 (%3), database %4 %5, at most %6 connections")
                                      .arg(server.serverAddress().toString())
                                      .arg(server.serverPort())
                                      .arg(server.isTls() ? QStringLiteral("TLS") : QStringLiteral("plaintext"))
                                      .arg(settings.database.driver,
                                           settings.database.isPostgres()
                                               ? QStringLiteral("%1@%2:%3/%4").arg(settings.database.user, settings.database.host)
                                                     .arg(settings.database.port).arg(settings.database.name)
                                               : settings.database.path)
                                      .arg(settings.listen.maxConnections);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    bool cleanly = true;
    QObject::connect(&notifier, &QSocketNotifier::activated, &server, [&] {
        char byte;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        notifier.setEnabled(false);
        qCInfo(lcServer).noquote() << "stopping: no new connections; waiting up to" << settings.shutdownGraceMs / 1000
                                   << "s for calls in flight";
        cleanly = server.shutdown(settings.shutdownGraceMs);
        qCInfo(lcServer).noquote() << (cleanly ? "stopped" : "grace over: stopping with calls still running "
                                                             "(their open transactions roll back)");
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    QCoreApplication::exec();
    if (!cleanly) {
        std::fflush(stderr);
        std::_Exit(2);   // threads still in a call: their database work is rolled back by the database
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qtr-server"));
    std::signal(SIGPIPE, SIG_IGN);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Application server of the receiving-branch module (remote object qtr41000.rdmRecebRemes).\n\n"
        "Commands:\n"
        "  init                      create the database or migrate it to this version\n"
        "  add-operator NAME         add or replace an operator (secret from --secret-file or standard input)\n"
        "  demo                      load the generated demo data set and the demo operator\n"
        "  serve                     serve clients until SIGTERM or SIGINT\n"
        "  settings                  list every setting with its default\n\n"
        "Every setting of the --config file can be given as an option, e.g. --server-port 9410."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("init, add-operator, demo, serve or settings"));
    parser.addOption({QStringLiteral("config"), QStringLiteral("INI settings file"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("branches"), QStringLiteral("add-operator: branch codes joined by commas"), QStringLiteral("codes")});
    parser.addOption({QStringLiteral("secret-file"), QStringLiteral("add-operator: file whose first line is the secret"), QStringLiteral("file")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("demo: random seed"), QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("scale"), QStringLiteral("demo: 100 x scale mixed invoices"), QStringLiteral("k"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("replace"), QStringLiteral("demo: empty every table first")});
    for (const SettingDef &def : settingDefs())
        parser.addOption({commandLineOption(def.key),
                          QStringLiteral("setting %1: %2 (default \"%3\")").arg(def.key, def.description,
                                                                                def.kind == SettingDef::Kind::Secret ? QString() : def.defaultValue),
                          QStringLiteral("value")});
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail(QStringLiteral("no command given; see --help"));
    const QString name = positional.first();

    if (name == QLatin1String("settings")) {
        for (const SettingDef &def : settingDefs())
            say(QStringLiteral("%1 = %2\n    --%3: %4").arg(def.key, def.kind == SettingDef::Kind::Secret ? QStringLiteral("(secret)") : def.defaultValue,
                                                           commandLineOption(def.key), def.description));
        return 0;
    }

    QMap<QString, QString> overrides;
    for (const SettingDef &def : settingDefs()) {
        if (parser.isSet(commandLineOption(def.key)))
            overrides.insert(def.key, parser.value(commandLineOption(def.key)));
    }
    Command command{parser, {}, parser.value(QStringLiteral("config"))};
    QString error;
    if (!loadSettings(command.configFile, overrides, &command.settings, &error))
        return fail(error);
    installLogHandler();

    if (name == QLatin1String("init"))
        return runInit(command);
    if (name == QLatin1String("add-operator"))
        return runAddOperator(command, positional.mid(1));
    if (name == QLatin1String("demo"))
        return runDemo(command);
    if (name == QLatin1String("serve"))
        return runServe(command);
    return fail(QStringLiteral("unknown command \"%1\"; see --help").arg(name));
}
