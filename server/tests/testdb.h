#pragma once

// A fresh, migrated database for one test program, on the backend the
// program was built for: SQLite in a temporary folder, or a uniquely named
// PostgreSQL database on the test cluster (QTR_PG_CONNINFO_FILE) that is
// dropped at the end, owned by a role of its own that has only the rights a
// site gives the server (LOGIN, CREATEROLE). A missing cluster is a failure,
// never a skip.

#include "server/database.h"
#include "server/settings.h"

#include <QTemporaryDir>

#include <memory>

class TestDatabase
{
public:
    TestDatabase() = default;
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    static bool postgres();
    static QString backendName() { return postgres() ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"); }

    // Creates the database, migrated unless told otherwise; false with *error.
    bool create(QString *error, bool migrated = true);
    // What most test programs start with: names the backend in the test's
    // output, creates the migrated database and connects to it; null with
    // *error. Quiet leaves the server's info messages out of the output.
    enum class Log { Shown, Quiet };
    std::unique_ptr<server::DbConnection> open(QString *error, Log log = Log::Shown);
    // Empties every data table (between test functions).
    bool clear(QString *error);

    // Settings that point at the database, with test-friendly limits.
    const server::Settings &settings() const { return m_settings; }
    std::unique_ptr<server::DbConnection> connect(QString *error) const;
    // The same database as qtr-server command-line options.
    QStringList commandLine() const;
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    server::Settings m_settings;
    server::DatabaseSettings m_admin;    // PostgreSQL: the maintenance database, as the cluster's superuser
    QString m_pgName;
    QString m_pgRole;                    // PostgreSQL: the server's role, with the documented rights only
    QString m_passwordFile;
};
