#include "clientsettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

bool readSecretFile(const QString &path, QString *secret, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QCoreApplication::translate("client", "Cannot read %1: %2")
                     .arg(path, file.errorString());
        return false;
    }
    // One line; the trailing newline an editor adds is not part of it.
    *secret = QString::fromUtf8(file.readLine()).trimmed();
    return true;
}

bool toPort(const QString &text, int *port)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return false;
    *port = value;
    return true;
}

bool toPositive(const QString &text, int *value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v <= 0)
        return false;
    *value = v;
    return true;
}

} // namespace

bool loadClientSettings(const QCoreApplication &app, ClientSettings *s, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Host client: an MDI frame that loads the receiving-branch module."));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("Settings file (INI)."), QStringLiteral("file"));
    const QCommandLineOption serverHost(QStringLiteral("server-host"), QStringLiteral("Application server host."), QStringLiteral("host"));
    const QCommandLineOption serverPort(QStringLiteral("server-port"), QStringLiteral("Application server port."), QStringLiteral("port"));
    const QCommandLineOption tls(QStringLiteral("tls"), QStringLiteral("Talk to the server over TLS."));
    const QCommandLineOption caFile(QStringLiteral("ca-file"), QStringLiteral("CA certificate that signed the server's certificate."), QStringLiteral("file"));
    const QCommandLineOption op(QStringLiteral("operator"), QStringLiteral("Operator to log in as."), QStringLiteral("name"));
    const QCommandLineOption secretFile(QStringLiteral("secret-file"), QStringLiteral("File holding the operator's secret (else the settings file or QTR_SECRET)."), QStringLiteral("file"));
    const QCommandLineOption branch(QStringLiteral("branch"), QStringLiteral("Processing branch."), QStringLiteral("code"));
    const QCommandLineOption mask(QStringLiteral("product-mask"), QStringLiteral("Edit mask of product tree codes (Qt input-mask notation)."), QStringLiteral("mask"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("SQLite database file shared with the host."), QStringLiteral("file"));
    const QCommandLineOption module(QStringLiteral("module"), QStringLiteral("Module library to load."), QStringLiteral("file"));
    const QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Enter the module at start."));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Enter the module, save a picture of the window to FILE and quit."), QStringLiteral("file"));
    parser.addOptions({config, serverHost, serverPort, tls, caFile, op, secretFile, branch, mask,
                       database, module, open, screenshot});
    parser.process(app);

    if (parser.isSet(config)) {
        s->configFile = parser.value(config);
        if (!QFileInfo::exists(s->configFile)) {
            *error = QStringLiteral("Settings file %1 does not exist").arg(s->configFile);
            return false;
        }
        QSettings ini(s->configFile, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError) {
            *error = QStringLiteral("Settings file %1 cannot be read").arg(s->configFile);
            return false;
        }
        s->serverHost = ini.value(QStringLiteral("server/host"), s->serverHost).toString();
        if (ini.contains(QStringLiteral("server/port"))
            && !toPort(ini.value(QStringLiteral("server/port")).toString(), &s->serverPort)) {
            *error = QStringLiteral("server/port in %1 is not a port number").arg(s->configFile);
            return false;
        }
        s->serverTls = ini.value(QStringLiteral("server/tls"), s->serverTls).toBool();
        s->serverCaFile = ini.value(QStringLiteral("server/ca_file"), s->serverCaFile).toString();
        for (const auto &[key, target] : {std::pair{QStringLiteral("server/connect_timeout_ms"), &s->connectTimeoutMs},
                                          std::pair{QStringLiteral("server/call_timeout_ms"), &s->callTimeoutMs}}) {
            if (ini.contains(key) && !toPositive(ini.value(key).toString(), target)) {
                *error = QStringLiteral("%1 in %2 must be a positive number of milliseconds").arg(key, s->configFile);
                return false;
            }
        }
        s->operatorName = ini.value(QStringLiteral("login/operator"), s->operatorName).toString();
        s->operatorSecret = ini.value(QStringLiteral("login/secret"), s->operatorSecret).toString();
        if (ini.contains(QStringLiteral("login/secret_file"))
            && !readSecretFile(ini.value(QStringLiteral("login/secret_file")).toString(), &s->operatorSecret, error))
            return false;
        s->processingBranch = ini.value(QStringLiteral("host/processing_branch"), s->processingBranch).toString();
        s->productCodeMask = ini.value(QStringLiteral("host/product_mask"), s->productCodeMask).toString();
        s->locale = ini.value(QStringLiteral("host/locale"), s->locale).toString();
        s->dbDriver = ini.value(QStringLiteral("database/driver"), s->dbDriver).toString();
        s->dbPath = ini.value(QStringLiteral("database/path"), s->dbPath).toString();
        s->dbHost = ini.value(QStringLiteral("database/host"), s->dbHost).toString();
        if (ini.contains(QStringLiteral("database/port"))
            && !toPort(ini.value(QStringLiteral("database/port")).toString(), &s->dbPort)) {
            *error = QStringLiteral("database/port in %1 is not a port number").arg(s->configFile);
            return false;
        }
        s->dbName = ini.value(QStringLiteral("database/name"), s->dbName).toString();
        s->dbUser = ini.value(QStringLiteral("database/user"), s->dbUser).toString();
        s->dbPassword = ini.value(QStringLiteral("database/password"), s->dbPassword).toString();
        if (ini.contains(QStringLiteral("database/password_file"))
            && !readSecretFile(ini.value(QStringLiteral("database/password_file")).toString(), &s->dbPassword, error))
            return false;
        s->modulePath = ini.value(QStringLiteral("module/path"), s->modulePath).toString();
    }

    if (parser.isSet(serverHost))
        s->serverHost = parser.value(serverHost);
    if (parser.isSet(serverPort) && !toPort(parser.value(serverPort), &s->serverPort)) {
        *error = QStringLiteral("--server-port: %1 is not a port number").arg(parser.value(serverPort));
        return false;
    }
    if (parser.isSet(tls))
        s->serverTls = true;
    if (parser.isSet(caFile))
        s->serverCaFile = parser.value(caFile);
    if (parser.isSet(op))
        s->operatorName = parser.value(op);
    if (parser.isSet(secretFile) && !readSecretFile(parser.value(secretFile), &s->operatorSecret, error))
        return false;
    if (s->operatorSecret.isEmpty())
        s->operatorSecret = qEnvironmentVariable("QTR_SECRET");
    if (s->dbPassword.isEmpty())
        s->dbPassword = qEnvironmentVariable("QTR_DB_PASSWORD");
    if (parser.isSet(branch))
        s->processingBranch = parser.value(branch);
    if (parser.isSet(mask))
        s->productCodeMask = parser.value(mask);
    if (parser.isSet(database)) {
        s->dbDriver = QStringLiteral("QSQLITE");
        s->dbPath = parser.value(database);
    }
    if (parser.isSet(module))
        s->modulePath = parser.value(module);
    s->openModule = parser.isSet(open);
    s->screenshotFile = parser.value(screenshot);

    if (s->dbDriver != QLatin1String("QSQLITE") && s->dbDriver != QLatin1String("QPSQL")) {
        *error = QStringLiteral("database/driver must be QSQLITE or QPSQL, not %1").arg(s->dbDriver);
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().first());
        return false;
    }
    return true;
}
