/*
 * Carries the loaded ClientSettings into the running host: applyHostValues copies them into the
 * shared host::hostValues(), from which sessionStatusText later reads. The database functions work
 * on one named Qt connection, whose name also comes from hostValues(): openSharedDatabase
 * registers it, sharedDatabaseRoleWarning inspects it and closeSharedDatabase removes it. The last
 * two do nothing when the name is not registered, so they may be called whether or not a database
 * was opened.
 */
#include "hostsetup.h"

#include "clientsettings.h"

#include "host/hostcontext.h"

#include "protocol/fileaccess.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

void applyHostValues(const ClientSettings &s)
{
    // A reference, so the assignments below change the shared values themselves.
    host::HostValues &v = host::hostValues();
    v.processingBranch = s.processingBranch;
    v.currentOperator = s.operatorName;
    v.operatorSecret = s.operatorSecret;
    v.serverHost = s.serverHost;
    v.serverPort = s.serverPort;
    // A random first server spreads a site's clients over its servers.
    host::ServerChoice::setServers(
        s.servers, s.servers.isEmpty() ? -1 : int(QRandomGenerator::global()->bounded(qsizetype(s.servers.size()))));
    // For an empty list the index above is -1, since there is nothing to draw from; with three
    // servers it is 0, 1 or 2.
    v.serverTls = s.serverTls;
    v.serverCaFile = s.serverCaFile;
    v.connectTimeoutMs = s.connectTimeoutMs;
    v.callTimeoutMs = s.callTimeoutMs;
    // Kind 0 is the product code's mask; masks of other kinds stay as they are.
    v.productCodeMasks.insert(0, s.productCodeMask);
    // Without a database setting no connection is needed, and the lookups go to the server.
    v.lookupsThroughServer = !s.dbConfigured;
    v.confirmAskAboveInvoices = s.confirmAskAboveInvoices;
    v.confirmAskAboveCents = s.confirmAskAboveCents;
    v.confirmServerDetails = s.confirmServerDetails;
    v.scannerWedge = s.scannerWedge;
    v.scannerGapMs = s.scannerGapMs;
    v.scannerBlindCount = s.scannerBlindCount;
}

QString sessionStatusText()
{
    const host::HostValues &v = host::hostValues();
    return QStringLiteral("Operador %1 · Filial %2 · Servidor %3")
        .arg(v.currentOperator, v.processingBranch, host::ServerChoice::inUse());
}

bool openSharedDatabase(const ClientSettings &s, QString *error)
{
    const QString name = host::hostValues().databaseConnection;
    const bool sqlite = s.dbKind == ClientSettings::Database::Sqlite;
    // A file this user may not read is no missing file: say whose it is.
    if (sqlite && protocol::fileAccessDenied(s.dbPath)) {
        // No owner to report means that not even the folder could be looked into, and the message
        // then says so.
        const QString owner = protocol::ownerAndMode(s.dbPath);
        *error = QStringLiteral("Sem permissão para ler o banco de dados %1 (%2; este programa roda como %3)")
                     .arg(s.dbPath,
                          owner.isEmpty() ? QStringLiteral("a pasta dele não pode ser lida")
                                          : QStringLiteral("o arquivo é %1").arg(owner),
                          protocol::processUserName());
        return false;
    }
    // A folder is refused too. This comes after the permission test, because a file inside a
    // closed folder would also look missing here.
    if (sqlite && !QFileInfo(s.dbPath).isFile()) {
        *error = QStringLiteral("Banco de dados não encontrado: %1").arg(s.dbPath);
        return false;
    }
    // The inner block ends the life of db before removeDatabase() runs; Qt warns that a connection
    // is still in use while a copy of its handle exists.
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
    // A failed connection is unregistered, so the other functions see no database and a later
    // attempt can use the name again.
    if (!opened)
        QSqlDatabase::removeDatabase(name);
    return opened;
}

QString sharedDatabaseRoleWarning()
{
    const QString name = host::hostValues().databaseConnection;
    if (!QSqlDatabase::contains(name))
        return QString();
    // The false keeps Qt from opening a closed connection just for this check.
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (db.driverName() != QLatin1String("QPSQL"))
        return QString();
    QSqlQuery q(db);
    // One row for the current role, true if it is a superuser, may read operador, or holds one of
    // the listed write rights on filial or tipooperac; a list of privileges counts as held when
    // one of them is. If the query fails or finds no row, there is no warning.
    if (!q.exec(QStringLiteral(
            "SELECT rolsuper OR has_table_privilege('operador', 'SELECT')"
            " OR has_table_privilege('filial', 'INSERT, UPDATE, DELETE, TRUNCATE')"
            " OR has_table_privilege('tipooperac', 'INSERT, UPDATE, DELETE, TRUNCATE')"
            " FROM pg_roles WHERE rolname = current_user"))
        || !q.next())
        return QString();
    if (!q.value(0).toBool())
        return QString();
    return QStringLiteral("the database user %1 can read the operators or change branches and operation types; "
                          "the clients should use their own role (qtr_client, set up by qtr-server init)")
        .arg(db.userName());
}

void closeSharedDatabase()
{
    const QString name = host::hostValues().databaseConnection;
    if (!QSqlDatabase::contains(name))
        return;
    // The temporary handle is gone at the end of this statement, so the removal below finds no
    // copy in use.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}
