/*
 * Runs two fixed lookups for the client's windows, one for branches and one for operation types.
 * The method name picks the statement, the number of arguments and the field names, and these
 * three must agree. Arguments are checked first, then the operator must be active, and then the
 * statement runs and its rows are packed as text.
 */
#include "server/lookups.h"

#include "server/log.h"

#include "records/packet.h"

#include "protocol/errors.h"

#include <QSqlQuery>

namespace server {

namespace {

using protocol::Reply;
namespace codes = protocol::codes;

// The module's statements (receipt and filter windows), with "?" for its
// named parameters, in the order they appear.
const QString branchesSql = QStringLiteral("SELECT CDFILIAL, NMFILIAL"
                                           "  FROM FILIAL"
                                           " WHERE ((CDFILIAL = ?) OR (? = 'T'))"
                                           " ORDER BY CDFILIAL ");
// Has no markers, which is why this method takes no arguments.
const QString typesSql = QStringLiteral("SELECT CDTIPOOPER, NMTIPOOPER"
                                        "  FROM TIPOOPERAC"
                                        " WHERE IDENTRSAIDOP = 'S'"
                                        "   AND IDORIGDESTOP = 'L'"
                                        " ORDER BY CDTIPOOPER");

// Longer than any code or flag the statements compare with.
constexpr qsizetype MaxArgumentLength = 100;

records::FieldDef text(const char *name)
{
    records::FieldDef def;
    def.name = QString::fromLatin1(name);
    def.kind = records::FieldKind::Text;
    return def;
}

} // namespace

// To be asked before runLookup, which does not check the name: anything other than the branch
// method is run there as the operation type lookup.
bool isLookupMethod(const QString &method)
{
    return method == BranchLookupMethod || method == OperationTypeLookupMethod;
}

Reply runLookup(DbConnection &connection, const QString &operatorName, const QString &method,
                const QVariantList &arguments)
{
    const bool branches = method == BranchLookupMethod;
    // Must equal the number of markers in the chosen statement. For branches the first value is
    // compared with CDFILIAL and the second with 'T': ("01", "N") finds branch 01 only, while
    // ("01", "T") lists every branch.
    const int expected = branches ? 2 : 0;
    if (arguments.size() != expected)
        return Reply::failure(codes::BadArguments,
                              QStringLiteral("%1 recebe %2 argumentos, não %3.").arg(method).arg(expected).arg(arguments.size()));
    QVariantList values;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QVariant &argument = arguments.at(i);
        // A null is kept as a null text, not turned into an empty one. In SQL a comparison with
        // null is never true, so (null, "T") still lists every branch and (null, null) lists none.
        if (!argument.isValid() || argument.isNull()) {
            values.append(QVariant(QMetaType::fromType<QString>()));
            continue;
        }
        if (argument.metaType().id() != QMetaType::QString || argument.toString().size() > MaxArgumentLength)
            return Reply::failure(codes::BadArguments,
                                  QStringLiteral("%1: o argumento %2 deve ser um texto curto ou nulo.").arg(method).arg(i + 1));
        values.append(argument.toString());
    }
    auto databaseFailure = [&](const QSqlQuery &q) {
        qCWarning(lcServer).noquote() << method << ":" << describe(q.lastError());
        return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
    };

    QSqlQuery active(connection.db());
    active.prepare(QStringLiteral("SELECT 1 FROM OPERADOR WHERE CDOPERADOR = ? AND IDATIVO = 'S'"));
    active.addBindValue(operatorName);
    if (!active.exec())
        return databaseFailure(active);
    if (!active.next()) {
        qCInfo(lcServer).noquote() << method << ": operator" << operatorName << "is not active";
        return Reply::failure(codes::Denied, QStringLiteral("O operador %1 está desativado.").arg(operatorName));
    }
    // Releases the result of the first query, of which only one row was fetched, before the next
    // statement runs on the same connection.
    active.finish();

    QSqlQuery q(connection.db());
    q.setForwardOnly(true);
    if (!q.prepare(branches ? branchesSql : typesSql))
        return databaseFailure(q);
    for (const QVariant &value : std::as_const(values))
        q.addBindValue(value);
    if (!q.exec())
        return databaseFailure(q);
    records::Packet packet;
    packet.fields = branches ? QList<records::FieldDef>{text("CDFILIAL"), text("NMFILIAL")}
                             : QList<records::FieldDef>{text("CDTIPOOPER"), text("NMTIPOOPER")};
    while (q.next()) {
        QVariantList row;
        // Both statements select exactly two columns, in the order of the fields set above. A null
        // stays null in the packet, so the client can tell it from an empty name.
        for (int c = 0; c < 2; ++c)
            row.append(q.value(c).isNull() ? QVariant() : QVariant(q.value(c).toString()));
        packet.rows.append(std::move(row));
    }
    // The loop also stops on a read error; without this check a partial list would be sent as a
    // full one.
    if (q.lastError().isValid())
        return databaseFailure(q);
    return Reply::success(records::encodePacket(packet));
}

} // namespace server
