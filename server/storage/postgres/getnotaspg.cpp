#include "storage/postgres/getnotaspg.h"
#include "server/getnotasquery.h"
#include "getnotas/getnotasrows.h"
#include "server/log.h"

#include "records/layouts.h"

#include <libpq-fe.h>

#include <charconv>
#include <memory>

namespace server {

namespace {

constexpr int DeadlineCheckRows = 2048;

struct ResultFree
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// Runs a statement with its values bound as text; nullptr (logged) on failure.
Result run(PGconn *conn, const QString &sql, const QList<QByteArray> &values, ExecStatusType expected = PGRES_TUPLES_OK)
{
    const QByteArray text = sql.toUtf8();
    std::vector<const char *> pointers;
    std::vector<int> lengths;
    for (const QByteArray &v : values) {
        pointers.push_back(v.constData());
        lengths.push_back(int(v.size()));
    }
    Result r(PQexecParams(conn, text.constData(), int(values.size()), nullptr, pointers.data(), lengths.data(), nullptr, 0));
    if (!r || PQresultStatus(r.get()) != expected) {
        qCWarning(lcServer).noquote() << "getNotas: query failed:" << QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        return nullptr;
    }
    return r;
}

// A row of a text-format result, read as Qt's PostgreSQL driver reads it.
struct PgRow
{
    const PGresult *result;
    int row = 0;

    bool isNull(int c) const { return PQgetisnull(result, row, c); }
    qint64 int64(int c) const
    {
        const char *v = PQgetvalue(result, row, c);
        qint64 value = 0;
        std::from_chars(v, v + PQgetlength(result, row, c), value);
        return value;
    }
    QDate date(int c) const
    {
        return isNull(c) ? QDate() : QDate::fromString(QString::fromLatin1(PQgetvalue(result, row, c)), Qt::ISODate);
    }
    void text(PacketStream &out, int c) const
    {
        const char *v = PQgetvalue(result, row, c);
        if (!out.utf8(v, PQgetlength(result, row, c)))
            out.text(QString::fromUtf8(v));
    }
    QByteArray bytes(int c) const { return QByteArray(PQgetvalue(result, row, c), PQgetlength(result, row, c)); }
};

// The items through a cursor, a chunk at a time, the next chunk asked for
// before the current one is handed out: the database produces rows while
// the packet is written, instead of the two taking turns over one large
// result. The cursor lives until the read transaction ends.
class ItemCursor
{
public:
    explicit ItemCursor(PGconn *conn) : m_conn(conn) {}
    ~ItemCursor() { drain(); }
    ItemCursor(const ItemCursor &) = delete;
    ItemCursor &operator=(const ItemCursor &) = delete;

    bool open(const QString &sql, const QList<QByteArray> &values)
    {
        // The planner would otherwise favour a plan that starts fast over
        // one that reads everything fast: every row is fetched.
        return run(m_conn, QStringLiteral("SELECT set_config('cursor_tuple_fraction', '1', true)"), {})
               && run(m_conn, QStringLiteral("DECLARE QTR_ITENS NO SCROLL CURSOR FOR ") + sql, values, PGRES_COMMAND_OK)
               && ask();
    }

    // The next chunk, with no rows at the end; nullptr (logged) on failure.
    Result next()
    {
        Result r(PQgetResult(m_conn));
        drain();
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            qCWarning(lcServer).noquote() << "getNotas: fetching items failed:"
                                          << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
            return nullptr;
        }
        if (PQntuples(r.get()) > 0 && !ask())
            return nullptr;
        return r;
    }

private:
    // Rows per fetch: a chunk's bytes (about 130 per row) fit in the
    // socket's buffers, so the database need not wait for the reader.
    static constexpr int ChunkRows = 4096;

    bool ask()
    {
        static const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(ChunkRows) + " FROM QTR_ITENS";
        m_asked = PQsendQuery(m_conn, fetch.constData()) == 1;
        if (!m_asked)
            qCWarning(lcServer).noquote() << "getNotas: cannot fetch items:" << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        return m_asked;
    }
    // Reads what is left of a fetch, so that the connection takes commands
    // again (also when the read stops early).
    void drain()
    {
        if (!m_asked)
            return;
        while (PGresult *rest = PQgetResult(m_conn))
            PQclear(rest);
        m_asked = false;
    }

    PGconn *m_conn;
    bool m_asked = false;
};

} // namespace

bool streamGetNotasPostgres(PGconn *conn, const InvoiceFilter &filter, const protocol::CallContext &context,
                            QByteArray *invoices, QByteArray *items, Refusal *refusal)
{
    const GetNotasQuery query(filter, '$');
    QList<CellPlan> invoicePlan, itemPlan;
    if (!planGetNotasPackets(&invoicePlan, &itemPlan, refusal))
        return false;
    const int productColumn = int(GetNotasQuery::itemColumns().indexOf(QStringLiteral("CDPRODUTO")));

    PacketStream invoiceOut(records::layouts::cdsNotas());
    {
        const Result r = run(conn, query.invoices, query.values);
        if (!r) {
            *refusal = readFailure();
            return false;
        }
        PgRow row{r.get()};
        const int count = PQntuples(r.get());
        for (row.row = 0; row.row < count; ++row.row) {
            if (row.row % DeadlineCheckRows == DeadlineCheckRows - 1 && !keepReading(context, refusal))
                return false;
            writePlannedRow(invoiceOut, invoicePlan, row, nullptr);
        }
    }
    ProductMap products;
    {
        const Result r = run(conn, query.products, query.values);
        if (!r) {
            *refusal = readFailure();
            return false;
        }
        PgRow row{r.get()};
        const int count = PQntuples(r.get());
        products.reserve(count);
        for (row.row = 0; row.row < count; ++row.row) {
            products.insert(row.bytes(0), ProductCells{PacketStream::textCell(QString::fromUtf8(PQgetvalue(r.get(), row.row, 1))),
                                                       PacketStream::textCell(QString::fromUtf8(PQgetvalue(r.get(), row.row, 2)))});
        }
    }
    PacketStream itemOut(records::layouts::cdsItemProduto());
    {
        ItemCursor cursor(conn);
        if (!cursor.open(query.items, query.values)) {
            *refusal = readFailure();
            return false;
        }
        int seen = 0;
        while (true) {
            const Result r = cursor.next();
            if (!r) {
                *refusal = readFailure();
                return false;
            }
            const int count = PQntuples(r.get());
            if (count == 0)
                break;
            if (seen == 0)
                itemOut.reserve(qsizetype(count) * 120);
            PgRow row{r.get()};
            for (row.row = 0; row.row < count; ++row.row, ++seen) {
                if (seen % DeadlineCheckRows == DeadlineCheckRows - 1 && !keepReading(context, refusal))
                    return false;
                const auto product = products.constFind(QByteArray::fromRawData(
                    PQgetvalue(r.get(), row.row, productColumn), PQgetlength(r.get(), row.row, productColumn)));
                if (product == products.cend())
                    continue;      // the join with PRODUTO leaves such an item out
                writePlannedRow(itemOut, itemPlan, row, &product.value());
            }
        }
    }
    *invoices = invoiceOut.take();
    *items = itemOut.take();
    return true;
}

} // namespace server
