#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;

// Everything the host client is told at start: from its settings file
// (--config, INI) with command-line options taking precedence.
struct ClientSettings
{
    QString configFile;

    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 7410;
    bool serverTls = false;
    QString serverCaFile;
    int connectTimeoutMs = 10000;
    int callTimeoutMs = 120000;

    QString operatorName;
    QString operatorSecret; // from the settings file, a secret file or QTR_SECRET; never the command line

    QString processingBranch;
    QString productCodeMask = QStringLiteral("99.99.999.9999");
    QString locale = QStringLiteral("pt_BR");

    QString dbDriver = QStringLiteral("QSQLITE");
    QString dbPath;        // SQLite file
    QString dbHost = QStringLiteral("127.0.0.1");
    int dbPort = 5432;
    QString dbName;
    QString dbUser;
    QString dbPassword;    // from the settings file, a password file or QTR_DB_PASSWORD

    QString modulePath;    // empty: the module beside the client
    bool openModule = false;
    QString screenshotFile;
};

// Reads the command line of `app` and the settings file it names. Returns
// false with a message for the user on a bad option or value.
bool loadClientSettings(const QCoreApplication &app, ClientSettings *settings, QString *error);
