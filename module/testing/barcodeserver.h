#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <utility>

#include <atomic>
#include <memory>

namespace protocol {
class BackgroundServer;
}

namespace moduletest {

// A getCodigosBarras answer: a packet of the (code, product) pairs.
QVariantList barcodeAnswer(const QList<std::pair<QString, QString>> &codes);

// The EAN-13 a BarcodeServer gives a product of the generated transfers:
// "789", the product code in 9 digits, its check digit.
QString barcodeOf(const QString &product);

// A stand-in application server for the scanner's bench: logs in anyone
// and answers getCodigosBarras (a packet of CDPRODUTO in, one of CDBARRAS
// and CDPRODUTO out) with one code per product asked (barcodeOf), and only
// that.
class BarcodeServer
{
public:
    BarcodeServer();
    ~BarcodeServer();
    BarcodeServer(const BarcodeServer &) = delete;
    BarcodeServer &operator=(const BarcodeServer &) = delete;

    bool start(QString *error);
    quint16 port() const;
    // How many getCodigosBarras calls came.
    int barcodeCalls() const { return m_calls->load(); }

private:
    std::unique_ptr<protocol::BackgroundServer> m_server;
    std::shared_ptr<std::atomic<int>> m_calls = std::make_shared<std::atomic<int>>(0);
};

} // namespace moduletest
