#pragma once

#include "host/serverchoice.h"

#include <QList>
#include <QString>
#include <QStringList>

// Everything the host client is told at start: its settings file (INI,
// --config) with command-line options laid over it. The operator's secret
// and the database password never come from the command line: from the
// settings file, a file named there or by --secret-file, or the environment
// (QTR_SECRET, QTR_DB_PASSWORD).
struct ClientSettings
{
    QString configFile;

    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 9410;
    // server/hosts (--server-hosts): every server the client may use; when
    // set it stands for serverHost and serverPort (see host::ServerChoice).
    QList<host::ServerAddress> servers;
    bool serverTls = false;
    QString serverCaFile;
    int connectTimeoutMs = 10000;
    int callTimeoutMs = 120000;

    QString operatorName;
    QString operatorSecret;

    QString processingBranch;
    QString productCodeMask = QStringLiteral("99.99.999.9999"); // kind 0, Qt input-mask notation
    QString locale = QStringLiteral("pt_BR");

    // Whether any database setting is given (file or --database). Without
    // one, the client opens no database: the host's lookups go through the
    // application server, so a clerk's machine needs only the server and
    // the operator.
    bool dbConfigured = false;
    // The confirmation asks first when it would send more invoices than
    // this, or invoices worth more than this (in hundredths); 0 never asks.
    int confirmAskAboveInvoices = 50;
    qint64 confirmAskAboveCents = 10000000; // R$ 100.000,00
    // After it, the receiving entries and the refusals' details from the
    // server (DetalheEntrada), behind the outcome box's "Detalhes".
    bool confirmServerDetails = true;
    // [scanner]: bursts of a keyboard-wedge scanner taken wherever the focus
    // is in the receipt window (wedge), the longest pause inside one (gapMs,
    // 1 .. 500), and counting without seeing what was sent (blindCount).
    bool scannerWedge = false;
    int scannerGapMs = 30;
    bool scannerBlindCount = false;

    enum class Database { Sqlite, Postgres };
    Database dbKind = Database::Sqlite;
    QString dbPath;     // SQLite file; empty: the demo database (defaultDatabasePath)
    QString dbHost = QStringLiteral("127.0.0.1");
    int dbPort = 5432;
    QString dbName;
    QString dbUser;
    QString dbPassword;

    QString modulePath; // empty: the module beside the client (defaultModulePath)
    bool openModule = false;
    QString screenshotFile;

    QStringList warnings; // for the log: settings that still work but should change

    bool helpRequested = false;
    bool versionRequested = false;
    QString helpText;
};

// Reads `arguments` (the program name first, as QCoreApplication gives
// them) and the settings file they name into *settings. Relative paths in
// the settings file are taken from the file's folder. Returns false with a
// message for the user in *error on an unknown option or setting, a value
// out of range or a file that cannot be read; *settings is then unchanged.
// --help sets helpRequested and helpText, --version versionRequested, and
// both return true.
bool loadClientSettings(const QStringList &arguments, ClientSettings *settings, QString *error);

// The module where an install puts it, else where the build puts it
// (../lib/Pkg_qtr41000.so from the client program in bin/). The database:
// installed, the installed server's (/var/lib/qtr41000/qtr41000.db, as its
// server.ini names it) when it exists, else the one the server makes by
// default for the same user (~/.local/share/qtr41000/qtr41000.db); in the
// build tree, the demo database (../demo/qtr41000.db).
QString defaultModulePath();
// The settings file without --config: the user's (~/.config/qtr41000/
// client.ini), else the system's, the first that exists; empty for none.
QString defaultSettingsFile();
QString defaultDatabasePath();
