#pragma once

// A throw-away database for one benchmark run: SQLite in a temporary
// folder, or a new PostgreSQL database on a cluster described by a conninfo
// file (key=value lines host, port, user, password), dropped afterwards.

#include "server/database.h"
#include "server/demodata.h"
#include "server/settings.h"

#include <QTemporaryDir>

#include <memory>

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
    // A connection to it with the demo generator's data of `options` loaded
    // and an operator `name` with `secret` (PBKDF2 `iterations`) on 0001 and
    // 0002, the branches the uniform shipments go between; nullptr with
    // *error.
    std::unique_ptr<server::DbConnection> loadDemo(const server::DemoOptions &options, const QString &name,
                                                   const QString &secret, QString *error,
                                                   server::DemoSummary *summary = nullptr, int iterations = 10000) const;

private:
    QTemporaryDir m_dir;
    server::Settings m_settings;
    server::DatabaseSettings m_admin;
    QString m_pgName;
};
