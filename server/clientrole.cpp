/*
 * Sets up a login role in PostgreSQL within a single transaction. The backend, the name and the
 * password are checked before anything is sent; then a lookup in pg_roles chooses between creating
 * and altering the role, and a fixed list of statements resets its rights. Each failure returns
 * before the commit, with the reason in *error.
 */
#include "server/clientrole.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>

namespace server {

bool ensureClientRole(DbConnection &connection, const QString &role, const QString &password, QString *error)
{
    // One leading character plus up to 62 more makes 63, the length PostgreSQL keeps of an
    // identifier by default; a longer name would be cut.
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
    QSqlDatabase &db = connection.db();
    // CREATE ROLE takes no bound values: the name is checked above, the
    // password is a standard string literal (quotes doubled).
    const QString name = db.driver()->escapeIdentifier(role, QSqlDriver::TableName);
    // This counts on standard_conforming_strings, PostgreSQL's default, where a backslash is an
    // ordinary character: the password a'b\c becomes 'a''b\c'.
    QString literal = password;
    literal.replace(u'\'', QStringLiteral("''"));
    literal = u'\'' + literal + u'\'';

    Transaction transaction(connection);
    QSqlError sqlError;
    if (!transaction.begin(&sqlError)) {
        *error = QStringLiteral("cannot set up the clients' role: %1").arg(describe(sqlError));
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = :ROLE"));
    q.bindValue(QStringLiteral(":ROLE"), role);
    if (!q.exec()) {
        *error = QStringLiteral("cannot set up the clients' role: %1").arg(describe(q.lastError()));
        return false;
    }
    const bool exists = q.next();
    q.finish();
    const QString attributes = QStringLiteral(" LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS PASSWORD ")
                               + literal;
    // GRANT CONNECT takes a database name, not an expression, so the current name is fetched first
    // and quoted as an identifier.
    QSqlQuery database(db);
    if (!database.exec(QStringLiteral("SELECT current_database()")) || !database.next()) {
        *error = QStringLiteral("cannot set up the clients' role: %1").arg(describe(database.lastError()));
        return false;
    }
    const QString databaseName = db.driver()->escapeIdentifier(database.value(0).toString(), QSqlDriver::TableName);
    // The order matters: the role must exist before a REVOKE or GRANT can name it, and the grants
    // come last because the REVOKE ALL on tables would take the SELECT right away again.
    const QStringList statements{
        (exists ? QStringLiteral("ALTER ROLE ") : QStringLiteral("CREATE ROLE ")) + name + attributes,
        QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA public FROM ") + name,
        QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA public FROM ") + name,
        QStringLiteral("REVOKE CREATE ON SCHEMA public FROM ") + name,
        QStringLiteral("GRANT CONNECT ON DATABASE ") + databaseName + QStringLiteral(" TO ") + name,
        QStringLiteral("GRANT USAGE ON SCHEMA public TO ") + name,
        QStringLiteral("GRANT SELECT ON FILIAL, TIPOOPERAC TO ") + name,
    };
    for (const QString &sql : statements) {
        QSqlQuery s(db);
        if (!s.exec(sql)) {
            // Never the statement itself: it holds the password.
            *error = QStringLiteral("cannot set up the clients' role %1: %2").arg(role, describe(s.lastError()));
            return false;
        }
    }
    // Role changes are transactional in PostgreSQL, so other sessions see the old rights until
    // this commit and never a role with its rights half reset.
    if (!transaction.commit(&sqlError)) {
        *error = QStringLiteral("cannot set up the clients' role: %1").arg(describe(sqlError));
        return false;
    }
    return true;
}

} // namespace server
