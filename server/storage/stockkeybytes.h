#pragma once

#include "server/receiptdecision.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace server {

// The stock keys of a receipt batch in UTF-8, each part followed by a NUL
// (which no text in the database holds), one key after the other in one
// buffer: sorted, compared and looked up by their bytes with no text
// converted again. Ordered by their bytes, the keys are in the order of
// their code points part by part: the order of the stock table's key in
// SQLite (binary) and in a PostgreSQL database of the "C" collation.
class StockKeyBytes
{
public:
    void reserve(size_t keys);
    // False (the key left unfinished) for a part holding a NUL character.
    bool add(const StockKey &position);
    size_t size() const { return m_ends.size(); }
    QByteArrayView key(size_t i) const
    {
        const qsizetype from = i == 0 ? 0 : m_ends[i - 1];
        return QByteArrayView(m_bytes.constData() + from, m_ends[i] - from);
    }
    // The keys' places in their order. Comparing the six texts of two keys
    // one by one took a sixth of the client's time of a receipt.
    std::vector<size_t> sortedOrder() const;

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_ends;
};

} // namespace server
