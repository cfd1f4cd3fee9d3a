/*
 * Answers getNotas: eight call arguments become an InvoiceFilter, two queries read the invoices
 * and their items, and each result is encoded as a packet. parseGetNotasArguments() has to succeed
 * first, because runGetNotas() uses the filter without checking it again. whereClause() and
 * bindFilter() are a pair and must branch on the same filter flags, or placeholders and values
 * stop matching. The output parameters are written only on success; a failure fills the Refusal
 * with a general message for the caller, while database errors go to the log.
 */
#include "server/getnotas.h"
#include "server/decimal.h"
#include "server/log.h"
#include "server/oledate.h"
#include "server/packetio.h"

#include "protocol/errors.h"
#include "records/layouts.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace server {

namespace {

// Caps the number of placeholders one request can add to the IN list.
constexpr int MaxOperationTypes = 200;
// Rows read between two looks at the stop flag and the deadline; a result shorter than this is
// read without any check.
constexpr int DeadlineCheckRows = 2048;

// Compares the exact type, because QVariant would also convert numbers and dates to text. An
// invalid QVariant fails as well.
bool isText(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QString;
}

// The WHERE clause both queries share, on the invoice table aliased N.
// Values are bound; only the number of operation-type placeholders comes
// from the request.
QString whereClause(const InvoiceFilter &filter)
{
    // Both ends of the entry period are included.
    QString where = QStringLiteral(" WHERE N.CDFILIAL = :SAIDA"
                                   "   AND N.CDFILIRECE = :DESTINO"
                                   "   AND N.IDRECEBIDA = 'N'"
                                   "   AND N.DTENTRSAID >= :ENTRINI AND N.DTENTRSAID <= :ENTRFIN");
    if (filter.filterIssueDates)
        where += QStringLiteral(" AND N.DTEMISSAO >= :EMISINI AND N.DTEMISSAO <= :EMISFIN");
    // Two codes give " AND N.CDTIPOOPER IN (:OP0, :OP1)". The list must not be empty, as
    // PostgreSQL rejects IN (); parseOperationTypes() returns at least one code when it succeeds.
    if (!filter.allOperationTypes) {
        QStringList holders;
        for (int i = 0; i < filter.operationTypes.size(); ++i)
            holders << QStringLiteral(":OP%1").arg(i);
        where += QStringLiteral(" AND N.CDTIPOOPER IN (%1)").arg(holders.join(QStringLiteral(", ")));
    }
    return where;
}

// Binds exactly the names whereClause() wrote for the same filter. A condition added there needs
// its value here, under the same test.
void bindFilter(QSqlQuery &q, const InvoiceFilter &filter)
{
    q.bindValue(QStringLiteral(":SAIDA"), filter.sendingBranch);
    q.bindValue(QStringLiteral(":DESTINO"), filter.receivingBranch);
    q.bindValue(QStringLiteral(":ENTRINI"), filter.entryFrom);
    q.bindValue(QStringLiteral(":ENTRFIN"), filter.entryTo);
    if (filter.filterIssueDates) {
        q.bindValue(QStringLiteral(":EMISINI"), filter.issueFrom);
        q.bindValue(QStringLiteral(":EMISFIN"), filter.issueTo);
    }
    if (!filter.allOperationTypes) {
        for (int i = 0; i < filter.operationTypes.size(); ++i)
            q.bindValue(QStringLiteral(":OP%1").arg(i), filter.operationTypes.at(i));
    }
}

// Reads a query into a packet: each selected column lands in the layout
// field of the same name (PostgreSQL gives names in lower case); `constants`
// fill the fields no column gives.
bool fillPacket(QSqlQuery &q, const records::Layout &layout, const QList<QPair<QString, QString>> &constants,
                const protocol::CallContext &context, QByteArray *out, Refusal *refusal)
{
    PacketWriter writer(layout);
    const QSqlRecord record = q.record();
    struct Source
    {
        int layoutColumn;
        records::FieldKind kind;
        int scale;               // floats: the stored units' scale
    };
    // Columns are matched to layout fields once, before the first row, so a mismatch refuses the
    // call even when the result is empty.
    QList<Source> sources;
    for (int c = 0; c < record.count(); ++c) {
        const int column = layout.indexOf(record.fieldName(c).toUpper());
        if (column < 0) {
            qCWarning(lcServer) << "getNotas: column" << record.fieldName(c) << "has no field in" << layout.name;
            *refusal = {protocol::codes::Server, QStringLiteral("Falha interna do servidor ao montar a resposta.")};
            return false;
        }
        const records::FieldKind kind = layout.fields.at(column).kind;
        const int scale = storedScale(record.fieldName(c));
        // A float column without a known scale cannot be converted from stored units, so it is
        // refused rather than sent with a wrong magnitude. For other kinds the scale goes unused.
        if (kind == records::FieldKind::Float && scale < 0) {
            qCWarning(lcServer) << "getNotas: column" << record.fieldName(c) << "is no stored amount";
            *refusal = {protocol::codes::Server, QStringLiteral("Falha interna do servidor ao montar a resposta.")};
            return false;
        }
        sources.append({column, kind, scale});
    }
    // Constant fields are looked up once too. A name the layout lacks keeps a negative index and
    // is skipped in the row loop, unlike a selected column, which must have a field.
    QList<QPair<int, QString>> fixed;
    for (const auto &[field, value] : constants)
        fixed.append({layout.indexOf(field), value});

    qsizetype rows = 0;
    while (q.next()) {
        // The first check falls on row 2048, the next on row 4096. Shutdown is tested before the
        // deadline, so it is the reason given when both apply.
        if (++rows % DeadlineCheckRows == 0) {
            if (context.stopRequested()) {
                *refusal = {protocol::codes::Shutdown, QStringLiteral("O servidor está sendo desligado; consulta interrompida.")};
                return false;
            }
            if (context.expired()) {
                *refusal = {protocol::codes::Timeout, QStringLiteral("A consulta excedeu o tempo limite do servidor.")};
                return false;
            }
        }
        QVariantList &row = writer.newRow();
        for (int c = 0; c < sources.size(); ++c) {
            const QVariant v = q.value(c);
            switch (sources.at(c).kind) {
            case records::FieldKind::Text:
                // NULL text goes out as a null QString, while a NULL amount or date goes out as an
                // invalid QVariant.
                row[sources.at(c).layoutColumn] = v.isNull() ? QString() : v.toString();
                break;
            case records::FieldKind::Float:
                // The database holds integers: 12345 becomes 123.45 at scale 2 and 12.345 at scale
                // 3.
                row[sources.at(c).layoutColumn] =
                    v.isNull() ? QVariant() : QVariant(doubleFromUnits(v.toLongLong(), sources.at(c).scale));
                break;
            case records::FieldKind::DateTime: {
                // A value that gives no valid date is treated like NULL.
                const QDate d = sqlDate(v);
                row[sources.at(c).layoutColumn] = d.isValid() ? QVariant(oleFromDate(d)) : QVariant();
                break;
            }
            }
        }
        // Constants are written after the columns, so they win if both name the same field.
        for (const auto &[column, value] : std::as_const(fixed)) {
            if (column >= 0)
                row[column] = value;
        }
    }
    // next() returns false both at the end and on an error; without this test an interrupted read
    // would pass for a complete, shorter list.
    if (q.lastError().isValid()) {
        qCWarning(lcServer).noquote() << "getNotas: reading failed:" << describe(q.lastError());
        *refusal = {protocol::codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor.")};
        return false;
    }
    *out = writer.encode();
    return true;
}

} // namespace

// Splits at commas and accepts codes of one or two characters: "01,05" gives two codes, while
// "01," fails on its empty last piece and "01, 05" on the space. Duplicates are kept, and *codes
// is written only on success.
bool parseOperationTypes(const QString &list, QStringList *codes)
{
    if (list.isEmpty())
        return false;
    const QStringList pieces = list.split(u',');
    // 200 codes pass and 201 are refused.
    if (pieces.size() > MaxOperationTypes)
        return false;
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece.size() > 2)
            return false;
        for (QChar c : piece) {
            if (c.isSpace() || c.category() == QChar::Other_Control)
                return false;
        }
    }
    *codes = pieces;
    return true;
}

// Checks the number of arguments, then their types, then their contents. The first two kinds of
// failure are reported as BadArguments, an unusable value as BadRequest.
bool parseGetNotasArguments(const QVariantList &arguments, InvoiceFilter *filter, Refusal *refusal)
{
    using protocol::codes::BadArguments;
    using protocol::codes::BadRequest;
    if (arguments.size() != 8) {
        *refusal = {BadArguments, QStringLiteral("getNotas recebe 8 argumentos, não %1.").arg(arguments.size())};
        return false;
    }
    // Positions 0, 1, 2 and 7 are text and 3 to 6 are dates. Messages count from 1, so index 7 is
    // reported as argument 8.
    static const int textArgs[] = {0, 1, 2, 7};
    for (int i : textArgs) {
        if (!isText(arguments.at(i))) {
            *refusal = {BadArguments, QStringLiteral("getNotas: o argumento %1 deve ser um texto.").arg(i + 1)};
            return false;
        }
    }
    // Holds entry from, entry to, issue from and issue to, in that order. All four must be of a
    // date type, even when the issue period is not used later.
    double days[4];
    for (int i = 0; i < 4; ++i) {
        if (!oleDaysOf(arguments.at(3 + i), &days[i])) {
            *refusal = {BadArguments, QStringLiteral("getNotas: o argumento %1 deve ser uma data.").arg(4 + i)};
            return false;
        }
    }

    // Filled in a local copy, so a refusal leaves the caller's *filter unchanged.
    InvoiceFilter f;
    f.sendingBranch = arguments.at(0).toString();
    f.receivingBranch = arguments.at(1).toString();
    for (const QString *branch : {&f.sendingBranch, &f.receivingBranch}) {
        if (branch->isEmpty() || branch->size() > 4) {
            *refusal = {BadRequest, QStringLiteral("Código de filial inválido: \"%1\".").arg(*branch)};
            return false;
        }
    }
    const QString types = arguments.at(2).toString();
    // Only the exact text "T" selects every type. In a longer list such as "T,01" the T is an
    // ordinary code.
    f.allOperationTypes = types == QLatin1String("T");
    if (!f.allOperationTypes && !parseOperationTypes(types, &f.operationTypes)) {
        *refusal = {BadRequest, QStringLiteral("Lista de tipos de operação inválida: \"%1\". Informe \"T\" ou códigos "
                                               "separados por vírgula, sem espaços (ex.: 01,05).")
                                    .arg(types.left(100))};
        return false;
    }
    // The order of the two dates is not checked: a period that starts after it ends is accepted
    // and selects nothing.
    const std::optional<QDate> entryFrom = dateFromOle(days[0]);
    const std::optional<QDate> entryTo = dateFromOle(days[1]);
    if (!entryFrom || !entryTo) {
        *refusal = {BadRequest, QStringLiteral("O período de entrada deve ter data inicial e final válidas.")};
        return false;
    }
    f.entryFrom = *entryFrom;
    f.entryTo = *entryTo;

    const QString issueSwitch = arguments.at(7).toString();
    if (issueSwitch != QLatin1String("T") && !issueSwitch.isEmpty()) {
        *refusal = {BadRequest, QStringLiteral("Indicador de data de emissão inválido: \"%1\" (use \"T\" ou vazio).")
                                    .arg(issueSwitch.left(20))};
        return false;
    }
    // The sense is inverted: an empty switch turns the issue-date condition on, and "T" turns it
    // off.
    f.filterIssueDates = issueSwitch.isEmpty();
    if (f.filterIssueDates) {
        // Converted only when the condition applies, so with "T" issue dates out of range do not
        // refuse the call.
        const std::optional<QDate> issueFrom = dateFromOle(days[2]);
        const std::optional<QDate> issueTo = dateFromOle(days[3]);
        if (!issueFrom || !issueTo) {
            *refusal = {BadRequest, QStringLiteral("O período de emissão deve ter data inicial e final válidas.")};
            return false;
        }
        f.issueFrom = *issueFrom;
        f.issueTo = *issueTo;
    }
    *filter = f;
    return true;
}

// Both packets are built in local variables and handed over together at the end, so the caller
// never receives invoices without the matching item list.
bool runGetNotas(DbConnection &connection, const InvoiceFilter &filter, const protocol::CallContext &context,
                 QByteArray *invoices, QByteArray *items, Refusal *refusal)
{
    // One text serves both queries, which is why each of them must alias the invoice table as N.
    const QString where = whereClause(filter);
    QByteArray invoicePacket;
    QByteArray itemPacket;
    // Both lists from one snapshot, so a receipt committed in between cannot
    // leave items without their invoice or the other way round.
    ReadSnapshot snapshot(connection);
    QSqlError snapshotError;
    if (!snapshot.begin(&snapshotError)) {
        qCWarning(lcServer).noquote() << "getNotas: cannot start reading:" << describe(snapshotError);
        *refusal = {protocol::codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor.")};
        return false;
    }
    {
        // The block ends this query before the item query starts on the same connection.
        QSqlQuery q(connection.db());
        // Rows are read once, in order, so Qt need not keep them for moving back. The setting has
        // to come before the query runs.
        q.setForwardOnly(true);
        // fillPacket() matches by column name, so a column added here needs a field of that name
        // in the layout, and an amount needs a scale in storedScale().
        q.prepare(QStringLiteral("SELECT N.CDFILIAL, N.NRLANCTONF, N.DTENTRSAID, N.NRNOTAFISC, N.CDSERIE, N.VRNOTAFISC,"
                                 " N.CDFILIRECE, N.CDFILIEMIT, N.DTEMISSAO, N.CDTIPOOPER, N.CDEMPRESA"
                                 " FROM NOTATRANSF N")
                  + where + QStringLiteral(" ORDER BY N.DTENTRSAID, N.CDFILIAL, N.NRLANCTONF"));
        // Has to follow prepare(), which discards values bound earlier.
        bindFilter(q, filter);
        if (!q.exec()) {
            qCWarning(lcServer).noquote() << "getNotas: invoice query failed:" << describe(q.lastError());
            *refusal = {protocol::codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor.")};
            return false;
        }
        if (!fillPacket(q, records::layouts::cdsNotas(),
                        {{QStringLiteral("IDMARCADO"), QStringLiteral("N")}, {QStringLiteral("STATUS"), QStringLiteral("")}},
                        context, &invoicePacket, refusal))
            return false;
    }
    {
        QSqlQuery q(connection.db());
        q.setForwardOnly(true);
        // These are inner joins: an item whose product has no row in PRODUTO is left out, and an
        // invoice without items appears only in the first list.
        q.prepare(QStringLiteral("SELECT I.CDFILIAL, I.NRLANCTONF, I.NRSEQITPROD, I.CDPRODUTO, P.CDARVPROD, P.NMPRODUTO,"
                                 " I.QTITEMPROD, I.VRUNITITEM, I.VRTOTAITEM, I.VRDESCITEM, I.CDALMOXARIFE,"
                                 " I.CDLOCALESTOQ, I.NRLOTEESTQ, I.NRSUBLOTE"
                                 " FROM NOTATRANSF N"
                                 " JOIN ITEMNOTATRANSF I ON I.CDFILIAL = N.CDFILIAL AND I.NRLANCTONF = N.NRLANCTONF"
                                 " JOIN PRODUTO P ON P.CDPRODUTO = I.CDPRODUTO")
                  + where + QStringLiteral(" ORDER BY I.CDFILIAL, I.NRLANCTONF, I.NRSEQITPROD"));
        bindFilter(q, filter);
        if (!q.exec()) {
            qCWarning(lcServer).noquote() << "getNotas: item query failed:" << describe(q.lastError());
            *refusal = {protocol::codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor.")};
            return false;
        }
        if (!fillPacket(q, records::layouts::cdsItemProduto(), {{QStringLiteral("STATUS"), QStringLiteral("")}}, context,
                        &itemPacket, refusal))
            return false;
    }
    *invoices = invoicePacket;
    *items = itemPacket;
    return true;
}

} // namespace server
