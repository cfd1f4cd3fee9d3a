#include "storage/discrepancyset.h"

#include <sqlite3.h>

// DiscrepancySet's SQLite side: the lines a counted receipt checks, writes
// and answers, through SQLite's own API. Through Qt's driver every line cost
// a statement's worth of variants and name look-ups, about as much as the
// receipt's own rows of the line's item; in process a statement costs no
// round trip, so one a line, prepared once per call.

namespace server {

namespace {

// A statement of one call, finalized with it. Errors carry SQLite's primary
// code, as Qt's driver gives them, so that a busy database reads as one.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_statement; }
    // A text as Qt's driver binds one: a null text as NULL. The bytes stay
    // the caller's until the statement is reset.
    bool bind(int at, const QString &text, const QByteArray &bytes)
    {
        return m_statement
               && (text.isNull() ? sqlite3_bind_null(m_statement, at)
                                 : sqlite3_bind_text(m_statement, at, bytes.constData(), int(bytes.size()), SQLITE_STATIC))
                      == SQLITE_OK;
    }
    bool bind(int at, qint64 value) { return m_statement && sqlite3_bind_int64(m_statement, at, value) == SQLITE_OK; }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column)),
                                 sqlite3_column_bytes(m_statement, column));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    // Steps a bound statement (`bound` false: a value was not taken) to its
    // end; `onRow` sees each row. Reset and unbound for the next line.
    template<typename OnRow>
    bool run(bool bound, OnRow &&onRow, const char *what, QSqlError *error)
    {
        int rc = m_statement && bound ? sqlite3_step(m_statement) : SQLITE_MISUSE;
        while (rc == SQLITE_ROW) {
            onRow();
            rc = sqlite3_step(m_statement);
        }
        if (rc != SQLITE_DONE)
            *error = QSqlError(QString::fromLatin1(what), QString::fromUtf8(sqlite3_errmsg(m_db)), QSqlError::StatementError,
                               QString::number(sqlite3_errcode(m_db)));
        if (m_statement) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
        return rc == SQLITE_DONE;
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace

bool DiscrepancySet::readItemsSqlite(const QList<QStringList> &keys, QHash<QStringList, CountedItem> *items, QSqlError *error)
{
    // One read transaction for all the lines: each statement outside one
    // would take and leave the log's read lock on its own.
    ReadSnapshot snapshot(c);
    if (sqlite3_get_autocommit(m_sqlite) && !snapshot.begin(error))
        return false;
    Statement q(m_sqlite, "SELECT QTITEMPROD, VRUNITITEM FROM ITEMNOTATRANSF"
                          " WHERE CDFILIAL = ? AND NRLANCTONF = ? AND NRSEQITPROD = ?");
    for (const QStringList &key : keys) {
        const QByteArray branch = key.at(0).toUtf8(), entry = key.at(1).toUtf8(), sequence = key.at(2).toUtf8();
        const bool bound = q.bind(1, key.at(0), branch) && q.bind(2, key.at(1), entry) && q.bind(3, key.at(2), sequence);
        if (!q.run(
                bound,
                [&] {
                    items->insert(key, CountedItem{q.integer(0), q.integer(1)});
                },
                "cannot read a counted item", error))
            return false;
    }
    return true;
}

bool DiscrepancySet::writeSqlite(const QList<RecordedDiscrepancy> &rows, const QString &operatorName, const QDateTime &now,
                                 QSqlError *error)
{
    // One row a statement, so none needs a statement journal; the time as
    // Qt's driver binds a date-time.
    Statement q(m_sqlite, "INSERT INTO DIVERGENCIA (NRENTRADA, CDFILIAL, NRLANCTONF, CDFILIRECE, NRSEQITPROD, CDPRODUTO,"
                          " IDMOTIVO, QTDIVERG, VRDIVERG, DSOBSERV, CDOPERADOR, DTHRDIVERG, IDSITUACAO)"
                          " VALUES (?11, ?9, ?10, ?12, ?3, ?4, ?5, ?6, ?7, ?8, ?1, ?2, 'A')");
    const QByteArray who = operatorName.toUtf8();
    const QString at = now.toString(Qt::ISODateWithMs);
    const QByteArray atBytes = at.toUtf8();
    const auto none = [] {};
    for (const RecordedDiscrepancy &row : rows) {
        const QByteArray sequence = row.sequence.toUtf8(), product = row.product.toUtf8(), reason = row.reason.toUtf8(),
                         note = row.note.toUtf8(), branch = row.branch.toUtf8(), entry = row.entry.toUtf8(),
                         receiving = row.receiving.toUtf8();
        const bool bound = q.bind(1, operatorName, who) && q.bind(2, at, atBytes) && q.bind(3, row.sequence, sequence)
                           && q.bind(4, row.product, product) && q.bind(5, row.reason, reason) && q.bind(6, row.quantity)
                           && q.bind(7, row.value) && q.bind(8, row.note, note) && q.bind(9, row.branch, branch)
                           && q.bind(10, row.entry, entry) && q.bind(11, row.entryNumber)
                           && q.bind(12, row.receiving, receiving);
        if (!q.run(bound, none, "cannot write a discrepancy", error))
            return false;
    }
    return true;
}

bool DiscrepancySet::readOfRequestSqlite(QList<RecordedDiscrepancy> *rows, QSqlError *error)
{
    const QByteArray sql = requestRowsSql().toUtf8();
    Statement q(m_sqlite, sql.constData());
    auto onRow = [&] {
        RecordedDiscrepancy row;
        row.number = q.integer(0);
        row.branch = q.text(1);
        row.entry = q.text(2);
        row.receiving = q.text(3);
        row.sequence = q.text(4);
        row.product = q.text(5);
        row.reason = q.text(6);
        row.quantity = q.integer(7);
        row.value = q.integer(8);
        row.note = q.text(9);
        rows->append(std::move(row));
    };
    return q.run(true, onRow, "cannot read the register", error);
}

} // namespace server
