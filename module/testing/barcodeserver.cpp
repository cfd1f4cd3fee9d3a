/*
 * Runs a small protocol server inside the test that answers barcode lookups with predictable
 * codes. A session decodes the product packet, derives a code per row through barcodeOf() and
 * packs the pairs with barcodeAnswer(). The atomic call counter is owned jointly by the
 * BarcodeServer and its sessions, so neither depends on the other's lifetime to use it.
 */
#include "barcodeserver.h"

#include "protocol/backgroundserver.h"
#include "protocol/errors.h"
#include "protocol/server.h"

#include "records/checkdigits.h"
#include "records/packet.h"

#include <QVariantList>

namespace moduletest {

// Product "1234" is padded to "000001234", so the check digit is computed over "789000001234".
// Padding never shortens: a code of more than nine characters makes the result longer.
QString barcodeOf(const QString &product)
{
    const QString first12 = QStringLiteral("789") + product.rightJustified(9, QLatin1Char('0'));
    return first12 + QString::number(records::gtinCheckDigit(first12));
}

QVariantList barcodeAnswer(const QList<std::pair<QString, QString>> &codes)
{
    records::Packet packet;
    // The field order must match the value order in the rows below: code first, product second.
    for (const char *name : {"CDBARRAS", "CDPRODUTO"}) {
        records::FieldDef field;
        field.name = QString::fromLatin1(name);
        field.kind = records::FieldKind::Text;
        packet.fields.append(field);
    }
    for (const auto &[code, product] : codes)
        packet.rows.append(QVariantList{code, product});
    return QVariantList{records::encodePacket(packet)};
}

namespace {

class BarcodeSession : public protocol::Session
{
public:
    explicit BarcodeSession(std::shared_ptr<std::atomic<int>> calls) : m_calls(std::move(calls)) {}
    protocol::Reply login(const QString &, const QString &) override
    {
        return protocol::Reply::success();
    }
    protocol::Reply call(const protocol::CallContext &, const QString &, const QString &method,
                         QVariantList &arguments) override
    {
        // Refusing an empty argument list here also keeps arguments.first() below valid.
        if (method != QLatin1String("getCodigosBarras") || arguments.isEmpty())
            return protocol::Reply::failure(protocol::codes::NoSuchMethod,
                                            QStringLiteral("%1 is not served here").arg(method));
        // Counted before decoding, so a call with a damaged packet counts too, while an unknown
        // method does not.
        ++*m_calls;
        records::Packet products;
        QString error;
        if (!records::decodePacket(arguments.first().toByteArray(), &products, &error))
            return protocol::Reply::failure(protocol::codes::BadArguments, error);
        QList<std::pair<QString, QString>> codes;
        // The product is taken from the first column by position, whatever that field is called.
        for (const QVariantList &row : std::as_const(products.rows))
            codes.append({barcodeOf(row.value(0).toString()), row.value(0).toString()});
        return protocol::Reply::success(barcodeAnswer(codes));
    }

private:
    std::shared_ptr<std::atomic<int>> m_calls;
};

} // namespace

BarcodeServer::BarcodeServer() = default;

BarcodeServer::~BarcodeServer()
{
    // The pointer is null when start() was never called.
    if (m_server)
        m_server->stop(2000);
}

bool BarcodeServer::start(QString *error)
{
    m_server = std::make_unique<protocol::BackgroundServer>();
    protocol::ServerOptions options;
    options.loginFailureDelayMs = 0;
    // The lambda keeps its own share of the counter instead of capturing this.
    auto calls = m_calls;
    return m_server->start(
        options, [calls](QString *) { return std::make_unique<BarcodeSession>(calls); }, error);
}

quint16 BarcodeServer::port() const
{
    return m_server ? m_server->port() : 0;
}

} // namespace moduletest
