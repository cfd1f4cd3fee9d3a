#pragma once

#include <QString>

struct ClientSettings;

// Hands the client's settings to the host runtime library (host values read
// by the module at each use: server endpoint, operator and secret,
// processing branch, product code mask of kind 0; the host's lookups through
// the application server when no database is set).
void applyHostValues(const ClientSettings &settings);

// Opens the host's shared database connection (the QSqlDatabase named by
// host::hostValues().databaseConnection) that the module's queries run on:
// the SQLite file read-only, or PostgreSQL. Returns false with a message for
// the user when the file is missing or the database refuses; no connection
// is then left registered.
bool openSharedDatabase(const ClientSettings &settings, QString *error);
// On PostgreSQL, a warning for the log when the shared connection's role
// may read the operators or write to the branches or operation types: it
// should be the clients' own role that qtr-server init sets up. Empty when
// it may not, and on SQLite (opened read-only).
QString sharedDatabaseRoleWarning();
// Closes and unregisters it; nothing when none is open.
void closeSharedDatabase();

// The session part of the status line: operator, branch and the server in
// use (host::ServerChoice), from the host values.
QString sessionStatusText();
