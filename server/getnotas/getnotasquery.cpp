/*
 * Prepares what a getNotas read needs before any row arrives: the SQL texts with their values, and
 * a plan that tells where each packet cell comes from. The invoice, item and product statements
 * share one WHERE clause and one value list, while itemsOfInvoice takes two parameters of its own.
 * The column lists feed both the SELECT texts and the cell plans, which keeps result positions and
 * planned positions equal. The remaining functions produce the refusals for reading, building,
 * shutdown and timeout.
 */
#include "server/getnotasquery.h"
#include "server/decimal.h"
#include "server/log.h"

#include "protocol/errors.h"
#include "records/layouts.h"

namespace server {

namespace {

// The selection on the invoice table aliased N.
QString whereClause(const InvoiceFilter &filter, char placeholder, QList<QByteArray> *values)
{
    // Stores the value and returns its placeholder, numbered by the new list size: with '$' the
    // first call gives $1. The text never contains the value itself.
    auto bind = [&](const QString &value) {
        values->append(value.toUtf8());
        return QString(QLatin1Char(placeholder)) + QString::number(values->size());
    };
    // C++ leaves the order of these bind() calls open. That does no harm, because each call
    // returns the number of the value it has just stored, but the list need not follow the order
    // of the conditions.
    QString where = QStringLiteral(" WHERE N.CDFILIAL = %1 AND N.CDFILIRECE = %2 AND N.IDRECEBIDA = 'N'"
                                   " AND N.DTENTRSAID >= %3 AND N.DTENTRSAID <= %4")
                        .arg(bind(filter.sendingBranch), bind(filter.receivingBranch),
                             bind(filter.entryFrom.toString(Qt::ISODate)), bind(filter.entryTo.toString(Qt::ISODate)));
    if (filter.filterIssueDates) {
        where += QStringLiteral(" AND N.DTEMISSAO >= %1 AND N.DTEMISSAO <= %2")
                     .arg(bind(filter.issueFrom.toString(Qt::ISODate)), bind(filter.issueTo.toString(Qt::ISODate)));
    }
    // Numbering continues after the dates: the first code is number 5 without the issue period and
    // number 7 with it.
    if (!filter.allOperationTypes) {
        QStringList holders;
        for (const QString &code : filter.operationTypes)
            holders << bind(code);
        where += QStringLiteral(" AND N.CDTIPOOPER IN (%1)").arg(holders.join(QStringLiteral(", ")));
    }
    return where;
}

// Columns A and B with alias N give "N.A, N.B".
QString prefixed(const QStringList &columns, const QString &alias)
{
    QStringList out;
    for (const QString &c : columns)
        out << alias + QLatin1Char('.') + c;
    return out.join(QStringLiteral(", "));
}

} // namespace

// The order here is the order of the result columns, and CellPlan::column is an index into it.
const QStringList &GetNotasQuery::invoiceColumns()
{
    static const QStringList columns{
        QStringLiteral("CDFILIAL"),   QStringLiteral("NRLANCTONF"), QStringLiteral("DTENTRSAID"), QStringLiteral("NRNOTAFISC"),
        QStringLiteral("CDSERIE"),    QStringLiteral("VRNOTAFISC"), QStringLiteral("CDFILIRECE"), QStringLiteral("CDFILIEMIT"),
        QStringLiteral("DTEMISSAO"),  QStringLiteral("CDTIPOOPER"), QStringLiteral("CDEMPRESA")};
    return columns;
}

// The product's tree code and name are not listed: they come from the products statement, and
// planCells() marks their cells separately.
const QStringList &GetNotasQuery::itemColumns()
{
    static const QStringList columns{
        QStringLiteral("CDFILIAL"),   QStringLiteral("NRLANCTONF"),   QStringLiteral("NRSEQITPROD"), QStringLiteral("CDPRODUTO"),
        QStringLiteral("QTITEMPROD"), QStringLiteral("VRUNITITEM"),   QStringLiteral("VRTOTAITEM"),  QStringLiteral("VRDESCITEM"),
        QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"), QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE")};
    return columns;
}

GetNotasQuery::GetNotasQuery(const InvoiceFilter &filter, char placeholder)
{
    // Fills the values member as a side effect, for the three statements that contain this clause.
    const QString where = whereClause(filter, placeholder, &values);
    const QString join = QStringLiteral(" FROM NOTATRANSF N JOIN ITEMNOTATRANSF I"
                                        " ON I.CDFILIAL = N.CDFILIAL AND I.NRLANCTONF = N.NRLANCTONF");
    invoices = QStringLiteral("SELECT ") + prefixed(invoiceColumns(), QStringLiteral("N")) + QStringLiteral(" FROM NOTATRANSF N")
               + where + QStringLiteral(" ORDER BY N.DTENTRSAID, N.CDFILIAL, N.NRLANCTONF");
    items = QStringLiteral("SELECT ") + prefixed(itemColumns(), QStringLiteral("I")) + join + where
            + QStringLiteral(" ORDER BY I.CDFILIAL, I.NRLANCTONF, I.NRSEQITPROD");
    // Expects the branch as parameter 1 and NRLANCTONF as parameter 2, not the shared values.
    itemsOfInvoice = QStringLiteral("SELECT ") + prefixed(itemColumns(), QStringLiteral("I"))
                     + QStringLiteral(" FROM ITEMNOTATRANSF I WHERE I.CDFILIAL = ") + QLatin1Char(placeholder)
                     + QStringLiteral("1 AND I.NRLANCTONF = ") + QLatin1Char(placeholder)
                     + QStringLiteral("2 ORDER BY I.NRSEQITPROD");
    // Selecting from PRODUTO with IN gives a product's row once, however many of the chosen items
    // refer to it. The subquery repeats the item selection, so it needs the same values.
    products = QStringLiteral("SELECT P.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO FROM PRODUTO P"
                              " WHERE P.CDPRODUTO IN (SELECT I.CDPRODUTO")
               + join + where + QLatin1Char(')');
}

// Produces one cell per layout field, in layout order. *plan is replaced only on success.
bool planCells(const records::Layout &layout, const QStringList &columns,
               const QList<QPair<QString, QString>> &constants, QList<CellPlan> *plan)
{
    QList<CellPlan> cells(layout.fields.size());
    for (int c = 0; c < columns.size(); ++c) {
        const int field = layout.indexOf(columns.at(c));
        if (field < 0) {
            qCWarning(lcServer) << "getNotas: column" << columns.at(c) << "has no field in" << layout.name;
            return false;
        }
        CellPlan &cell = cells[field];
        cell.source = CellPlan::Column;
        cell.column = c;
        cell.kind = layout.fields.at(field).kind;
        cell.scale = storedScale(columns.at(c));
        // Without a scale the stored integer could not be turned into an amount, so planning fails
        // before anything is read.
        if (cell.kind == records::FieldKind::Float && cell.scale < 0) {
            qCWarning(lcServer) << "getNotas: column" << columns.at(c) << "is no stored amount";
            return false;
        }
    }
    // The text is encoded once here instead of for each row. A constant the layout does not have
    // is skipped, whereas a column without a field is an error.
    for (const auto &[name, value] : constants) {
        const int field = layout.indexOf(name);
        if (field < 0)
            continue;
        cells[field].source = CellPlan::Constant;
        cells[field].constant = PacketStream::textCell(value);
    }
    // These two cells are taken from the product only if neither a column nor a constant has
    // claimed them; a layout without the fields is left alone.
    const int tree = layout.indexOf(QStringLiteral("CDARVPROD"));
    const int name = layout.indexOf(QStringLiteral("NMPRODUTO"));
    if (tree >= 0 && cells.at(tree).source == CellPlan::Null)
        cells[tree].source = CellPlan::ProductTree;
    if (name >= 0 && cells.at(name).source == CellPlan::Null)
        cells[name].source = CellPlan::ProductName;
    *plan = cells;
    return true;
}

// Returns false with *refusal set when reading has to end. Shutdown takes precedence over an
// expired deadline.
bool keepReading(const protocol::CallContext &context, Refusal *refusal)
{
    if (context.stopRequested()) {
        *refusal = {protocol::codes::Shutdown, QStringLiteral("O servidor está sendo desligado; consulta interrompida.")};
        return false;
    }
    if (context.expired()) {
        *refusal = {protocol::codes::Timeout, QStringLiteral("A consulta excedeu o tempo limite do servidor.")};
        return false;
    }
    return true;
}

// Carries only a general text, so the database's own message has to be logged where the error
// occurs.
Refusal readFailure()
{
    return {protocol::codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor.")};
}

// The invoice plan is written before the item plan is tried, so after a false return *invoicePlan
// may already be filled; use the two only together, on true.
bool planGetNotasPackets(QList<CellPlan> *invoicePlan, QList<CellPlan> *itemPlan, Refusal *refusal)
{
    if (planCells(records::layouts::cdsNotas(), GetNotasQuery::invoiceColumns(),
                  {{QStringLiteral("IDMARCADO"), QStringLiteral("N")}, {QStringLiteral("STATUS"), QStringLiteral("")}},
                  invoicePlan)
        && planCells(records::layouts::cdsItemProduto(), GetNotasQuery::itemColumns(),
                     {{QStringLiteral("STATUS"), QStringLiteral("")}}, itemPlan))
        return true;
    *refusal = buildFailure();
    return false;
}

// Stands for a mismatch between columns and layouts, which planCells() has already logged, as
// opposed to a database error.
Refusal buildFailure()
{
    return {protocol::codes::Server, QStringLiteral("Falha interna do servidor ao montar a resposta.")};
}

} // namespace server
