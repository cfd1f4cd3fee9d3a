#include "server/pgcopy.h"
#include "storage/discrepancyset.h"

#include <charconv>

#include <libpq-fe.h>

// DiscrepancySet's PostgreSQL side: the lines a counted receipt checks,
// writes and answers, through libpq. Through Qt's driver every value went
// as a variant, a few hundred lines per statement, each statement prepared
// on the server first; here the lines' keys go as three arrays in one
// statement, the rows to write by COPY into a table of the connection and
// from there in one INSERT, and the answer is read as text.

namespace server {

namespace {

// The lines of one write, before their entries are found.
const QString createLines = QStringLiteral("CREATE TEMPORARY TABLE QTR_LINHA (NRENTRADA BIGINT NOT NULL,"
                                           " CDFILIAL VARCHAR NOT NULL, NRLANCTONF VARCHAR NOT NULL, CDFILIRECE VARCHAR NOT NULL,"
                                           " NRSEQITPROD VARCHAR NOT NULL, CDPRODUTO VARCHAR NOT NULL,"
                                           " IDMOTIVO VARCHAR NOT NULL, QTDIVERG BIGINT NOT NULL, VRDIVERG BIGINT NOT NULL,"
                                           " DSOBSERV VARCHAR NOT NULL) ON COMMIT DELETE ROWS");
const QStringList lineColumns{QStringLiteral("NRENTRADA"),  QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"),
                              QStringLiteral("CDFILIRECE"), QStringLiteral("NRSEQITPROD"), QStringLiteral("CDPRODUTO"),
                              QStringLiteral("IDMOTIVO"),   QStringLiteral("QTDIVERG"),  QStringLiteral("VRDIVERG"),
                              QStringLiteral("DSOBSERV")};

// A result that is not `expected`: its message and SQLSTATE as Qt's
// driver would give them, so that a conflict reads as one; the result freed.
bool failed(pg_conn *pg, PGresult *r, const char *what, QSqlError *error)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    *error = QSqlError(QString::fromLatin1(what), QString::fromUtf8(PQerrorMessage(pg)).trimmed(),
                       QSqlError::StatementError, QString::fromLatin1(state ? state : ""));
    PQclear(r);
    return false;
}

bool command(pg_conn *pg, const char *sql, const char *what, QSqlError *error)
{
    PGresult *r = PQexec(pg, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
        return failed(pg, r, what, error);
    PQclear(r);
    return true;
}

// An array literal of texts, each quoted with its quotes and backslashes
// escaped, so any text arrives as it was; false for a NUL character.
bool appendArray(const QList<QStringList> &keys, int part, QByteArray *out)
{
    *out += '{';
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const QByteArray text = keys.at(k).at(part).toUtf8();
        if (text.contains('\0'))
            return false;
        if (k > 0)
            *out += ',';
        *out += '"';
        for (const char ch : text) {
            if (ch == '"' || ch == '\\')
                *out += '\\';
            *out += ch;
        }
        *out += '"';
    }
    *out += '}';
    return true;
}

QString textOf(const PGresult *r, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column));
}

// A row the statement should not have given; the result freed.
bool unexpected(PGresult *r, const QString &what, QSqlError *error)
{
    PQclear(r);
    *error = QSqlError(what, QString(), QSqlError::UnknownError);
    return false;
}

// Qt's PostgreSQL driver gave no libpq connection.
bool noConnection(QSqlError *error)
{
    *error = QSqlError(QStringLiteral("no PostgreSQL connection handle"), QString(), QSqlError::ConnectionError);
    return false;
}

bool numberOf(const PGresult *r, int row, int column, qint64 *value)
{
    const char *digits = PQgetvalue(r, row, column);
    const char *end = digits + PQgetlength(r, row, column);
    const auto [stop, failure] = std::from_chars(digits, end, *value);
    return failure == std::errc() && stop == end;
}

} // namespace

bool DiscrepancySet::readItemsPostgres(const QList<QStringList> &keys, QHash<QStringList, CountedItem> *items,
                                       QSqlError *error)
{
    if (keys.isEmpty())
        return true;
    if (!m_pg)
        return noConnection(error);
    QByteArray arrays[3];
    for (int part = 0; part < 3; ++part) {
        if (!appendArray(keys, part, &arrays[part])) {
            *error = QSqlError(QStringLiteral("a line's key holds a NUL character"), QString(), QSqlError::StatementError);
            return false;
        }
    }
    const char *const values[] = {arrays[0].constData(), arrays[1].constData(), arrays[2].constData()};
    PGresult *r = PQexecParams(m_pg,
                               "SELECT I.CDFILIAL, I.NRLANCTONF, I.NRSEQITPROD, I.QTITEMPROD, I.VRUNITITEM"
                               " FROM UNNEST($1::VARCHAR[], $2::VARCHAR[], $3::VARCHAR[]) AS V (B, E, S)"
                               " JOIN ITEMNOTATRANSF I ON I.CDFILIAL = V.B AND I.NRLANCTONF = V.E AND I.NRSEQITPROD = V.S",
                               3, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        return failed(m_pg, r, "cannot read the counted items", error);
    for (int row = 0, count = PQntuples(r); row < count; ++row) {
        CountedItem item;
        if (!numberOf(r, row, 3, &item.quantity) || !numberOf(r, row, 4, &item.unitPrice))
            return unexpected(r, QStringLiteral("unexpected counted item row"), error);
        items->insert({textOf(r, row, 0), textOf(r, row, 1), textOf(r, row, 2)}, item);
    }
    PQclear(r);
    return true;
}

bool DiscrepancySet::writePostgres(const QList<RecordedDiscrepancy> &rows, const QString &operatorName,
                                   const QDateTime &now, QSqlError *error)
{
    if (rows.isEmpty())
        return true;
    if (!m_pg)
        return noConnection(error);
    CopyRows lines;
    for (const RecordedDiscrepancy &row : rows) {
        bool ok = true;
        lines.addInteger(row.entryNumber);
        for (const QString *text : {&row.branch, &row.entry, &row.receiving, &row.sequence, &row.product, &row.reason})
            ok = ok && lines.addText(*text);
        lines.addInteger(row.quantity);
        lines.addInteger(row.value);
        if (!ok || !lines.addText(row.note)) {
            *error = QSqlError(QStringLiteral("a line holds a NUL character"), QString(), QSqlError::StatementError);
            return false;
        }
        lines.endRow();
    }
    // Made once per connection, emptied at each commit.
    PGresult *exists = PQexec(m_pg, "SELECT to_regclass('pg_temp.qtr_linha') IS NOT NULL");
    if (PQresultStatus(exists) != PGRES_TUPLES_OK || PQntuples(exists) != 1)
        return failed(m_pg, exists, "cannot look for the lines' table", error);
    const bool made = qstrcmp(PQgetvalue(exists, 0, 0), "t") == 0;
    PQclear(exists);
    if (!made && !command(m_pg, createLines.toUtf8().constData(), "cannot make the lines' table", error))
        return false;
    if (!command(m_pg, "DELETE FROM QTR_LINHA", "cannot empty the lines' table", error)
        || !copyInto(m_pg, QStringLiteral("QTR_LINHA"), lineColumns, lines, error))
        return false;
    // The time as Qt's driver binds a date-time for a TIMESTAMP column: the
    // instant in UTC, then in the session's zone.
    const QByteArray who = operatorName.toUtf8();
    const QByteArray at = now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toUtf8() + 'Z';
    const char *const values[] = {who.constData(), at.constData()};
    PGresult *r = PQexecParams(
        m_pg,
        "INSERT INTO DIVERGENCIA (NRENTRADA, CDFILIAL, NRLANCTONF, CDFILIRECE, NRSEQITPROD, CDPRODUTO, IDMOTIVO,"
        " QTDIVERG, VRDIVERG, DSOBSERV, CDOPERADOR, DTHRDIVERG, IDSITUACAO)"
        " SELECT L.NRENTRADA, L.CDFILIAL, L.NRLANCTONF, L.CDFILIRECE, L.NRSEQITPROD, L.CDPRODUTO, L.IDMOTIVO,"
        " L.QTDIVERG, L.VRDIVERG, L.DSOBSERV, $1, CAST(CAST($2 AS TIMESTAMP WITH TIME ZONE) AS TIMESTAMP), 'A'"
        " FROM QTR_LINHA L",
        2, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        return failed(m_pg, r, "cannot write the discrepancies", error);
    const bool all = qstrcmp(PQcmdTuples(r), QByteArray::number(rows.size()).constData()) == 0;
    PQclear(r);
    if (!all) {
        *error = QSqlError(QStringLiteral("the lines were not all written"), QString(), QSqlError::UnknownError);
        return false;
    }
    return true;
}

bool DiscrepancySet::readOfRequestPostgres(QList<RecordedDiscrepancy> *rows, QSqlError *error)
{
    if (!m_pg)
        return noConnection(error);
    PGresult *r = PQexec(m_pg, requestRowsSql().toUtf8().constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        return failed(m_pg, r, "cannot read the register", error);
    for (int i = 0, count = PQntuples(r); i < count; ++i) {
        RecordedDiscrepancy row;
        if (!numberOf(r, i, 0, &row.number) || !numberOf(r, i, 7, &row.quantity) || !numberOf(r, i, 8, &row.value))
            return unexpected(r, QStringLiteral("unexpected register row"), error);
        row.branch = textOf(r, i, 1);
        row.entry = textOf(r, i, 2);
        row.receiving = textOf(r, i, 3);
        row.sequence = textOf(r, i, 4);
        row.product = textOf(r, i, 5);
        row.reason = textOf(r, i, 6);
        row.note = textOf(r, i, 9);
        rows->append(std::move(row));
    }
    PQclear(r);
    return true;
}

} // namespace server
