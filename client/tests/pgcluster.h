#pragma once

// The test run's PostgreSQL cluster for the client's tests: the owner's
// settings from QTR_PG_CONNINFO_FILE, and statements run as the owner.

#include "clientsettings.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace clienttest {

// Postgres settings of the cluster's owner; empty host when the file is
// missing.
inline ClientSettings clusterOwner()
{
    ClientSettings s;
    s.dbKind = ClientSettings::Database::Postgres;
    s.dbHost.clear();
    QFile file(qEnvironmentVariable("QTR_PG_CONNINFO_FILE"));
    if (!file.open(QIODevice::ReadOnly))
        return s;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("host"))
            s.dbHost = value;
        else if (key == QLatin1String("port"))
            s.dbPort = value.toInt();
        else if (key == QLatin1String("user"))
            s.dbUser = value;
        else if (key == QLatin1String("password"))
            s.dbPassword = value;
    }
    return s;
}

// Runs the statements in order on `database` as the cluster's owner; false
// with *error at the first that fails.
inline bool runAsOwner(const QString &database, const QStringList &statements, QString *error)
{
    const ClientSettings owner = clusterOwner();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("owner"));
        db.setHostName(owner.dbHost);
        db.setPort(owner.dbPort);
        db.setUserName(owner.dbUser);
        db.setPassword(owner.dbPassword);
        db.setDatabaseName(database);
        ok = db.open();
        if (!ok)
            *error = db.lastError().text();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            if (ok && !query.exec(statement)) {
                *error = query.lastError().text();
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("owner"));
    return ok;
}

} // namespace clienttest
