#include "hostsetup.h"

#include "clientsettings.h"

#include "host/hostcontext.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>

void applyHostValues(const ClientSettings &s)
{
    host::HostValues &v = host::hostValues();
    v.processingBranch = s.processingBranch;
    v.currentOperator = s.operatorName;
    v.operatorSecret = s.operatorSecret;
    v.serverHost = s.serverHost;
    v.serverPort = s.serverPort;
    v.serverTls = s.serverTls;
    v.serverCaFile = s.serverCaFile;
    v.connectTimeoutMs = s.connectTimeoutMs;
    v.callTimeoutMs = s.callTimeoutMs;
    v.productCodeMasks.insert(0, s.productCodeMask);
}

bool openSharedDatabase(const ClientSettings &s, QString *error)
{
    const QString name = host::hostValues().databaseConnection;
    const bool sqlite = s.dbKind == ClientSettings::Database::Sqlite;
    if (sqlite && !QFileInfo(s.dbPath).isFile()) {
        *error = QStringLiteral("Banco de dados não encontrado: %1").arg(s.dbPath);
        return false;
    }
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        if (sqlite) {
            db.setDatabaseName(s.dbPath);
            // The host only reads; the application server writes the same file.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        } else {
            db.setHostName(s.dbHost);
            db.setPort(s.dbPort);
            db.setDatabaseName(s.dbName);
            db.setUserName(s.dbUser);
            db.setPassword(s.dbPassword);
        }
        opened = db.open();
        if (!opened) {
            const QString where = sqlite ? s.dbPath
                                         : QStringLiteral("%1@%2:%3").arg(s.dbName, s.dbHost).arg(s.dbPort);
            *error = QStringLiteral("Não foi possível abrir o banco de dados %1: %2")
                         .arg(where, db.lastError().text());
        }
    }
    if (!opened)
        QSqlDatabase::removeDatabase(name);
    return opened;
}

void closeSharedDatabase()
{
    const QString name = host::hostValues().databaseConnection;
    if (!QSqlDatabase::contains(name))
        return;
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}
