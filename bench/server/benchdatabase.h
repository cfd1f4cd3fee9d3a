#pragma once

// A throw-away database for one benchmark run: SQLite in a temporary
// folder, or a new PostgreSQL database on a cluster described by a conninfo
// file (key=value lines host, port, user, password), dropped afterwards.

#include "server/database.h"
#include "server/settings.h"

#include <QTemporaryDir>

class BenchDatabase
{
public:
    BenchDatabase() = default;
    ~BenchDatabase();
    BenchDatabase(const BenchDatabase &) = delete;
    BenchDatabase &operator=(const BenchDatabase &) = delete;

    // Creates and migrates it; false with *error.
    bool create(bool postgres, const QString &conninfoFile, QString *error);
    const server::Settings &settings() const { return m_settings; }

private:
    QTemporaryDir m_dir;
    server::Settings m_settings;
    server::DatabaseSettings m_admin;
    QString m_pgName;
};
