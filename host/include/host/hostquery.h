#pragma once

#include "host/export.h"
#include "host/hoststringfield.h"
#include "host/queryparam.h"

#include "records/packet.h"
#include "records/recordset.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace host {

// A read-only query on the host's shared database connection, and a record
// set: a data source can present it to grids, lookup buttons and pickers.
// With hostValues().lookupsThroughServer (a clerk's machine without
// database settings), the host's own lookups (branches, operation types)
// are asked of the application server instead, as methods of its own with
// the parameters' values; any other statement is then refused.
//
// The SQL is a list of lines, joined by "\n" when run. Named parameters
// (":P_NAME", found without regard to letter case) are bound to the
// statement, never written into its text; see QueryParam. Declared fields
// (HostStringField) are the set's fields; result columns are matched to them
// without regard to letter case and other columns are ignored. With no field
// declared, every result column becomes a text field as long as its longest
// value.
//
// The set is read-only: edits, inserts and deletes are refused.
class QTR_HOST_EXPORT HostQuery : public records::RecordSet
{
    Q_OBJECT

public:
    explicit HostQuery(QObject *parent = nullptr);
    ~HostQuery() override;

    // The SQL lines; edit in place or replace. Takes effect at the next Open.
    QStringList &SQL() { return m_sql; }
    const QStringList &SQL() const { return m_sql; }
    QString sqlText() const { return m_sql.join(QLatin1Char('\n')); }

    // The parameter of that name in the current SQL. Throws host::Failure
    // when the SQL has none of that name (or cannot be bound, see Open).
    // Parameters keep their values while the SQL keeps their names.
    QueryParam &ParamByName(const QString &name);
    QStringList paramNames() const; // upper case, in order of first appearance

    // The QSqlDatabase connection name; empty (the default) means the host's
    // shared connection, hostValues().databaseConnection, read at each Open.
    QString connectionName() const { return m_connectionName; }
    void setConnectionName(const QString &name) { m_connectionName = name; }

    // Runs the SQL with the parameters and loads every row, opening on the
    // first (running afterScroll when there is one). Does nothing when
    // already open. Throws host::Failure, leaving the query closed, when the
    // connection is missing or fails, the SQL holds a '?' marker, the
    // database reports an error (its message is given), a declared field has
    // no column, or a value is longer than its field (never cut).
    void Open();
    void Close() { RecordSet::close(); }
    bool IsEmpty() const { return RecordSet::isEmpty(); }
    bool Active() const { return RecordSet::isOpen(); }
    // The record set's names for these three, hidden: a query has one name
    // for each operation. Code holding it as a records::RecordSet (a data
    // source, a grid) is unaffected.
    void close() = delete;
    bool isEmpty() const = delete;
    bool isOpen() const = delete;

    QList<HostStringField *> declaredFields() const { return m_fields; }

private:
    friend class HostStringField;
    void fieldDeclared(HostStringField *field);
    void fieldRemoved(HostStringField *field);
    void fieldChanged();
    records::Layout declaredLayout() const;
    QString describe(const QString &what) const;
    void openThroughServer(const QString &markedSql, const QStringList &occurrences, const QVariantList &values);
    // The rows `nextRow` gives (columns by name) into the declared fields,
    // checked, ready for finishOpen.
    void load(const QStringList &columns, const std::function<bool(QVariantList *row)> &nextRow);
    void finishOpen();

    QStringList m_sql;
    QString m_connectionName;
    std::map<QString, std::unique_ptr<QueryParam>> m_params; // by upper-case name
    QList<HostStringField *> m_fields;
    records::Packet m_loaded;
};

} // namespace host
