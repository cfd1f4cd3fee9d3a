/*
 * Runs a parameterised SQL query and serves its result as a read-only record set of text values.
 * Open parses the SQL, gathers the parameter values and takes one of two routes: a direct database
 * connection or a lookup on the application server. Both routes feed their rows to load, which
 * checks them and builds a packet in m_loaded, and then call finishOpen, which hands that packet
 * to the record set. A failure on the way throws before finishOpen, so no partial result reaches
 * the set. Declared fields register themselves here and fix the layout; without them the layout
 * comes from the result.
 */
#include "host/hostquery.h"

#include "host/errors.h"
#include "host/hostcontext.h"
#include "data/internal/serverlookups.h"
#include "data/internal/sqlparameters.h"

#include "records/packet.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace host {

HostQuery::HostQuery(QObject *parent) : records::RecordSet(parent)
{
    setReadOnly(true);
}

HostQuery::~HostQuery()
{
    // The sources' signals may reach code that asks the query itself.
    releaseForDestruction();
    // Fields are children; they must not call back into a half-destroyed query.
    for (HostStringField *field : std::as_const(m_fields))
        field->m_query.clear();
}

QString HostQuery::describe(const QString &what) const
{
    if (objectName().isEmpty())
        return what;
    return QStringLiteral("%1 (%2)").arg(what, objectName());
}

// Names are compared trimmed and in upper case, against the SQL as it stands at this call. The
// parameter is made at its first use and held through a pointer, so the returned reference stays
// good while other parameters are added to the map.
QueryParam &HostQuery::ParamByName(const QString &name)
{
    const QString key = name.trimmed().toUpper();
    const internal::ParsedSql parsed = internal::parseSqlParameters(sqlText());
    if (!parsed.names.contains(key)) {
        throw Failure(describe(QStringLiteral("A consulta não tem o parâmetro %1.").arg(key)));
    }
    auto &slot = m_params[key];
    if (!slot)
        slot = std::make_unique<QueryParam>(key);
    return *slot;
}

QStringList HostQuery::paramNames() const
{
    return internal::parseSqlParameters(sqlText()).names;
}

void HostQuery::fieldDeclared(HostStringField *field)
{
    m_fields.append(field);
    fieldChanged();
}

// The field is taken out of the list before the layout is rebuilt, because it calls this from its
// destructor and must not be asked for its definition any more.
void HostQuery::fieldRemoved(HostStringField *field)
{
    m_fields.removeAll(field);
    fieldChanged();
}

void HostQuery::fieldChanged()
{
    // Declared fields exist before the first opening, as the set's layout;
    // an open set keeps its layout until it is closed.
    if (!Active())
        setLayout(declaredLayout());
}

records::Layout HostQuery::declaredLayout() const
{
    records::Layout layout;
    layout.name = objectName();
    for (const HostStringField *field : m_fields)
        layout.fields.append(field->definition());
    return layout;
}

void HostQuery::Open()
{
    if (Active())
        return;

    // The SQL is parsed at each opening, so a text changed since the last one takes effect here.
    const internal::ParsedSql parsed = internal::parseSqlParameters(sqlText());
    if (!parsed.error.isEmpty())
        throw Failure(describe(QStringLiteral("Consulta inválida: %1.").arg(parsed.error)));
    QVariantList values;
    // The values follow the occurrences, not the distinct names: a parameter used twice in the SQL
    // gives two values, one for each position to bind.
    for (const QString &name : parsed.occurrences) {
        auto &slot = m_params[name];
        if (!slot)
            slot = std::make_unique<QueryParam>(name);
        values.append(slot->boundValue());
    }
    // Only a query without a connection name of its own can go through the server; a named
    // connection is used directly even when the host prefers server lookups.
    if (m_connectionName.isEmpty() && hostValues().lookupsThroughServer) {
        openThroughServer(parsed.text, parsed.occurrences, values);
        return;
    }

    const QString connection =
        m_connectionName.isEmpty() ? hostValues().databaseConnection : m_connectionName;
    // Checked before asking for the connection, so that a missing configuration is told apart from
    // a database that doesn't open.
    if (!QSqlDatabase::contains(connection)) {
        throw Failure(describe(
            QStringLiteral("A conexão com o banco de dados \"%1\" não está configurada.")
                .arg(connection)));
    }
    // The clerk reads what happened and what to do; the driver's words and
    // the query's name are the detail.
    const QString unreadable = QStringLiteral(
        "Não foi possível ler o banco de dados da empresa. Verifique se ele está disponível e "
        "tente de novo; se continuar, avise o suporte.");
    QSqlDatabase db = QSqlDatabase::database(connection, true);
    if (!db.isOpen()) {
        throw Failure(describe(QStringLiteral("Não foi possível abrir o banco de dados: %1")
                                   .arg(db.lastError().text())),
                      unreadable);
    }

    QSqlQuery query(db);
    // Must be set before the query runs. The rows can then be read only once and in order, which
    // is how load takes them.
    query.setForwardOnly(true);
    auto databaseFailure = [&](const QSqlError &error) {
        return Failure(describe(QStringLiteral("Erro na consulta ao banco de dados: %1")
                                    .arg(error.text().trimmed())),
                       unreadable);
    };
    if (!query.prepare(parsed.text))
        throw databaseFailure(query.lastError());
    // Values are bound by position, so their order must stay that of the occurrences.
    for (const QVariant &value : std::as_const(values))
        query.addBindValue(value);
    if (!query.exec())
        throw databaseFailure(query.lastError());

    // The column names are taken before the first row is fetched, so load can check the declared
    // fields even when the result is empty.
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int c = 0; c < record.count(); ++c)
        columns.append(record.fieldName(c));
    load(columns, [&](QVariantList *row) {
        if (!query.next())
            return false;
        row->clear();
        for (int c = 0; c < columns.size(); ++c)
            row->append(query.value(c));
        return true;
    });
    // next() returns false both at the end and on an error. Without this test a read broken off
    // halfway would open as a shorter but seemingly complete result.
    if (query.lastError().isValid())
        throw databaseFailure(query.lastError());
    finishOpen();
}

void HostQuery::openThroughServer(const QString &markedSql, const QStringList &occurrences,
                                  const QVariantList &values)
{
    // The server is asked for a known method, not sent free SQL: the lookup is chosen by the
    // parsed text and its parameter occurrences, and an empty method means there is none for this
    // query.
    const internal::ServerLookup lookup = internal::serverLookupFor(markedSql, occurrences);
    if (lookup.method.isEmpty()) {
        throw Failure(describe(QStringLiteral(
            "O servidor de aplicação não atende esta consulta; ela precisa da conexão direta com o "
            "banco de dados (configuração [database] do cliente).")));
    }
    QVariantList arguments;
    for (const QVariant &value : values)
        // A null travels as null, not as an empty text.
        arguments.append(value.isNull() ? QVariant() : QVariant(value.toString()));
    records::Packet packet;
    QString why, clerkText;
    if (!internal::callServerLookup(lookup, arguments, &packet, &why, &clerkText))
        throw Failure(describe(QStringLiteral("Falha na consulta %1 ao servidor de aplicação: %2")
                                   .arg(lookup.method, why)),
                      clerkText);
    QStringList columns;
    for (const records::FieldDef &def : std::as_const(packet.fields))
        columns.append(def.name);
    qsizetype next = 0;
    // The packet's rows go through load like database rows, so the matching of columns and the
    // size limits are the same on both routes.
    load(columns, [&](QVariantList *row) {
        if (next >= packet.rows.size())
            return false;
        *row = packet.rows.at(next++);
        return true;
    });
    finishOpen();
}

// Pulls rows until nextRow returns false and stores the finished packet in m_loaded only at the
// end, so a throw on the way leaves m_loaded as it was. Non-null values are turned into text;
// nulls stay null.
void HostQuery::load(const QStringList &columns, const std::function<bool(QVariantList *row)> &nextRow)
{
    // Match declared fields to result columns by name, ignoring case
    // (PostgreSQL gives lower-case names).
    records::Packet packet;
    QList<int> sourceColumn;
    const bool dynamic = m_fields.isEmpty();
    if (dynamic) {
        for (int c = 0; c < columns.count(); ++c) {
            records::FieldDef def;
            def.name = columns.at(c).toUpper();
            def.kind = records::FieldKind::Text;
            packet.fields.append(def);
            sourceColumn.append(c);
        }
    } else {
        packet.fields = declaredLayout().fields;
        // The packet keeps the order of the declarations, and sourceColumn tells where each field
        // is read: fields B, A over result columns a, b give 1, 0. Result columns nobody declared
        // are left out, and of two columns with the same name the first is taken.
        for (const records::FieldDef &def : std::as_const(packet.fields)) {
            int found = -1;
            for (int c = 0; c < columns.count() && found < 0; ++c) {
                if (columns.at(c).compare(def.name, Qt::CaseInsensitive) == 0)
                    found = c;
            }
            if (found < 0) {
                throw Failure(describe(
                    QStringLiteral("A consulta não devolveu a coluna %1.").arg(def.name)));
            }
            sourceColumn.append(found);
        }
    }

    QList<int> longest(packet.fields.size(), 1);
    QVariantList source;
    while (nextRow(&source)) {
        QVariantList row;
        row.reserve(packet.fields.size());
        for (int f = 0; f < packet.fields.size(); ++f) {
            // value() gives a null for a position past the end, so a row shorter than the column
            // list is filled up with nulls.
            const QVariant value = source.value(sourceColumn.at(f));
            if (value.isNull()) {
                row.append(QVariant());
                continue;
            }
            const QString text = value.toString();
            const int size = packet.fields.at(f).size;
            // A size of zero or less sets no limit. A longer text stops the opening instead of
            // being cut: with size 5, five characters pass and six throw.
            if (!dynamic && size > 0 && text.size() > size) {
                throw Failure(describe(
                    QStringLiteral("O valor \"%1\" da coluna %2 (linha %3) tem %4 caracteres; "
                                   "o campo admite %5.")
                        .arg(text.size() > 60 ? text.left(60) + QStringLiteral("...") : text,
                             packet.fields.at(f).name)
                        .arg(packet.rows.size() + 1)
                        .arg(text.size())
                        .arg(size)));
            }
            longest[f] = std::max(longest.at(f), int(text.size()));
            row.append(text);
        }
        packet.rows.append(std::move(row));
    }
    // Without declared fields each size is the longest text met: "AB" and "ABCDE" give 5. The
    // count starts at 1, so a column with no rows or only nulls still gets size 1.
    if (dynamic) {
        for (int f = 0; f < packet.fields.size(); ++f)
            packet.fields[f].size = longest.at(f);
    }
    m_loaded = std::move(packet);
}

void HostQuery::finishOpen()
{
    records::Layout layout;
    layout.name = objectName();
    layout.fields = m_loaded.fields;
    // The layout goes in before the data, whose rows are arranged by it. The packet is then
    // emptied so that m_loaded doesn't hold a second reference to the rows.
    setLayout(layout);
    setData(m_loaded);
    m_loaded = {};
    setReadOnly(true);
}

} // namespace host
