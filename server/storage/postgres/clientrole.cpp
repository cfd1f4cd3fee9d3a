#include "server/clientrole.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>

#include <libpq-fe.h>

namespace server {

namespace {

// The password as PostgreSQL's SCRAM-SHA-256 verifier, computed here: the
// statement then carries no password, so a failed statement in the
// server's log shows none.
QString scramVerifier(pg_conn *pg, const QString &role, const QString &password)
{
    if (!pg)
        return QString();
    char *verifier = PQencryptPasswordConn(pg, password.toUtf8().constData(), role.toUtf8().constData(), "scram-sha-256");
    if (!verifier)
        return QString();
    const QString text = QString::fromLatin1(verifier);
    PQfreemem(verifier);
    return text;
}

QString literal(QString text)
{
    text.replace(u'\'', QStringLiteral("''"));
    return u'\'' + text + u'\'';
}

// The rows of the first column of a statement, the role bound to its
// marker when it has one.
bool column(QSqlDatabase &db, const QString &sql, const QString &role, QStringList *values, QSqlError *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = q.lastError();
        return false;
    }
    if (sql.contains(u'?'))
        q.addBindValue(role);
    if (!q.exec()) {
        *error = q.lastError();
        return false;
    }
    while (q.next())
        values->append(q.value(0).toString());
    return true;
}

// Schemas of the database that hold its own objects (not the catalogues,
// not another session's temporary ones).
const QString ownSchemas = QStringLiteral(
    "n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_toast%'"
    " AND n.nspname NOT LIKE 'pg\\_temp\\_%'");

} // namespace

bool ensureClientRole(DbConnection &connection, const QString &role, const QString &password, int connectionLimit,
                      QString *error)
{
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]{0,62}$"));
    if (!connection.isPostgres()) {
        *error = QStringLiteral("the clients' role is PostgreSQL's; SQLite clients open the file read-only");
        return false;
    }
    if (!identifier.match(role).hasMatch()) {
        *error = QStringLiteral("the clients' role \"%1\" is not a lower-case SQL name").arg(role.left(64));
        return false;
    }
    if (password.isEmpty() || std::any_of(password.begin(), password.end(), [](QChar c) { return c.unicode() < 0x20; })) {
        *error = QStringLiteral("the clients' role needs a password without control characters");
        return false;
    }
    auto failed = [&](const QSqlError &sqlError) {
        // Never the statement itself.
        *error = QStringLiteral("cannot set up the clients' role %1: %2").arg(role, describe(sqlError));
        return false;
    };
    QSqlDatabase &db = connection.db();
    const QString verifier = scramVerifier(connection.libpq(), role, password);
    if (!verifier.startsWith(QLatin1String("SCRAM-SHA-256$"))) {
        *error = QStringLiteral("cannot set up the clients' role %1: libpq made no SCRAM-SHA-256 verifier").arg(role);
        return false;
    }
    // Role statements take no bound values: the name is checked above, the
    // verifier is base64 and '$' ':' only.
    const QString name = db.driver()->escapeIdentifier(role, QSqlDriver::TableName);

    Transaction transaction(connection);
    QSqlError sqlError;
    if (!transaction.begin(&sqlError))
        return failed(sqlError);

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT r.rolsuper, r.rolreplication, r.rolbypassrls, r.rolcreatedb, r.rolcreaterole,"
                             " (SELECT rolsuper FROM pg_roles WHERE rolname = current_user), current_database()"
                             " FROM (SELECT 1) one LEFT JOIN pg_roles r ON r.rolname = ?"));
    q.addBindValue(role);
    if (!q.exec() || !q.next())
        return failed(q.lastError());
    const bool exists = !q.value(0).isNull();
    const bool weAreSuperuser = q.value(5).toBool();
    const QString databaseName = db.driver()->escapeIdentifier(q.value(6).toString(), QSqlDriver::TableName);

    // Only a superuser may give or take SUPERUSER, REPLICATION and
    // BYPASSRLS, even "NO..." on a role without them: an existing role is
    // told only what must change, so a CREATEROLE role runs this again and
    // again.
    QStringList attributes{QStringLiteral("LOGIN"), QStringLiteral("CONNECTION LIMIT %1").arg(connectionLimit),
                           QStringLiteral("VALID UNTIL 'infinity'"), QStringLiteral("PASSWORD ") + literal(verifier)};
    if (exists) {
        QStringList privileged;
        const struct
        {
            int column;
            const char *attribute;
        } checks[] = {{0, "SUPERUSER"}, {1, "REPLICATION"}, {2, "BYPASSRLS"}, {3, "CREATEDB"}, {4, "CREATEROLE"}};
        for (const auto &check : checks) {
            if (!q.value(check.column).toBool())
                continue;
            if (check.column <= 2)
                privileged << QString::fromLatin1(check.attribute);
            attributes << QStringLiteral("NO") + QString::fromLatin1(check.attribute);
        }
        if (!privileged.isEmpty() && !weAreSuperuser) {
            *error = QStringLiteral("the clients' role %1 has %2, which only a superuser can take away: as one, run "
                                    "ALTER ROLE %1 NO%3; then qtr-server init again")
                         .arg(role, privileged.join(QStringLiteral(", ")), privileged.join(QStringLiteral(" NO")));
            return false;
        }
    } else {
        attributes << QStringLiteral("NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS");
    }
    q.finish();

    QStringList statements{(exists ? QStringLiteral("ALTER ROLE ") : QStringLiteral("CREATE ROLE ")) + name + u' '
                               + attributes.join(u' '),
                           // Settings of its own (a statement_timeout of 1 ms would fail every lookup).
                           QStringLiteral("ALTER ROLE ") + name + QStringLiteral(" RESET ALL"),
                           QStringLiteral("ALTER ROLE ") + name + QStringLiteral(" IN DATABASE ") + databaseName
                               + QStringLiteral(" RESET ALL")};
    // Memberships: every role it was made a member of lends it its rights.
    QStringList memberOf;
    if (!column(db, QStringLiteral("SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                                   " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = ?"),
                role, &memberOf, &sqlError))
        return failed(sqlError);
    for (const QString &group : std::as_const(memberOf))
        statements << QStringLiteral("REVOKE %1 FROM %2")
                          .arg(db.driver()->escapeIdentifier(group, QSqlDriver::TableName), name);
    // Default privileges that would give it every new table or sequence.
    QStringList defaults;
    if (!column(db, QStringLiteral(
                    "SELECT DISTINCT 'ALTER DEFAULT PRIVILEGES FOR ROLE ' || quote_ident(pg_get_userbyid(d.defaclrole))"
                    " || COALESCE(' IN SCHEMA ' || quote_ident(n.nspname), '') || ' REVOKE ALL ON '"
                    " || CASE d.defaclobjtype WHEN 'r' THEN 'TABLES' WHEN 'S' THEN 'SEQUENCES' WHEN 'f' THEN 'FUNCTIONS'"
                    " WHEN 'T' THEN 'TYPES' ELSE 'SCHEMAS' END"
                    " FROM pg_default_acl d LEFT JOIN pg_namespace n ON n.oid = d.defaclnamespace,"
                    " aclexplode(d.defaclacl) a JOIN pg_roles r ON r.oid = a.grantee WHERE r.rolname = ?"),
                role, &defaults, &sqlError))
        return failed(sqlError);
    for (const QString &statement : std::as_const(defaults))
        statements << statement + QStringLiteral(" FROM ") + name;
    // Grants in every schema of the database, not only public.
    QStringList schemas;
    if (!column(db, QStringLiteral("SELECT quote_ident(n.nspname) FROM pg_namespace n WHERE ") + ownSchemas
                        + QStringLiteral(" AND has_schema_privilege(n.oid, 'USAGE')"),
                role, &schemas, &sqlError))
        return failed(sqlError);
    for (const QString &schema : std::as_const(schemas)) {
        for (const char *kind : {"TABLES", "SEQUENCES", "FUNCTIONS"})
            statements << QStringLiteral("REVOKE ALL ON ALL %1 IN SCHEMA %2 FROM %3").arg(QLatin1String(kind), schema, name);
        statements << QStringLiteral("REVOKE ALL ON SCHEMA %1 FROM %2").arg(schema, name);
    }
    // Our database is reached by those it is granted to: the server's role
    // owns it, the clients' role is given CONNECT.
    statements << QStringLiteral("REVOKE ALL ON DATABASE ") + databaseName + QStringLiteral(" FROM ") + name
               << QStringLiteral("REVOKE CONNECT ON DATABASE ") + databaseName + QStringLiteral(" FROM PUBLIC")
               << QStringLiteral("GRANT CONNECT ON DATABASE ") + databaseName + QStringLiteral(" TO ") + name
               << QStringLiteral("GRANT USAGE ON SCHEMA public TO ") + name
               << QStringLiteral("GRANT SELECT ON FILIAL, TIPOOPERAC TO ") + name;
    for (const QString &sql : std::as_const(statements)) {
        QSqlQuery s(db);
        if (!s.exec(sql))
            return failed(s.lastError());
    }
    if (!transaction.commit(&sqlError))
        return failed(sqlError);

    // What it may do now, as PostgreSQL judges it: anything beyond reading
    // the two tables (a grant by another owner that ours cannot take back)
    // is named.
    QStringList wider;
    if (!column(db, QStringLiteral(
                    "WITH me AS (SELECT CAST(? AS TEXT) AS name)"
                    " SELECT 'member of ' || g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                    " JOIN pg_roles r ON r.oid = m.member WHERE r.rolname = (SELECT name FROM me)"
                    " UNION ALL SELECT 'CREATE on schema ' || n.nspname FROM pg_namespace n WHERE ")
                    + ownSchemas
                    + QStringLiteral(
                        " AND has_schema_privilege((SELECT name FROM me), n.oid, 'CREATE')"
                        " UNION ALL SELECT 'rights on ' || n.nspname || '.' || c.relname FROM pg_class c"
                        " JOIN pg_namespace n ON n.oid = c.relnamespace WHERE ")
                    + ownSchemas
                    + QStringLiteral(
                        " AND ((c.relkind IN ('r', 'v', 'm', 'f', 'p') AND (has_table_privilege((SELECT name FROM me), c.oid,"
                        " 'INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER')"
                        " OR (has_table_privilege((SELECT name FROM me), c.oid, 'SELECT')"
                        " AND NOT (n.nspname = 'public' AND c.relname IN ('filial', 'tipooperac')))"
                        " OR (has_any_column_privilege((SELECT name FROM me), c.oid, 'SELECT, INSERT, UPDATE, REFERENCES')"
                        " AND NOT (n.nspname = 'public' AND c.relname IN ('filial', 'tipooperac')))))"
                        " OR (c.relkind = 'S' AND has_sequence_privilege((SELECT name FROM me), c.oid, 'USAGE, SELECT, UPDATE')))"
                        " ORDER BY 1"),
                role, &wider, &sqlError))
        return failed(sqlError);
    if (!wider.isEmpty()) {
        *error = QStringLiteral("the clients' role %1 may still do more than read FILIAL and TIPOOPERAC (%2): "
                                "those rights were given by another role; take them away as that role or a superuser")
                     .arg(role, wider.mid(0, 10).join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

} // namespace server
