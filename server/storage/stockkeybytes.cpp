/*
 * Joins the parts of each stock key into one run of bytes, all in a single buffer, so that whole
 * keys sort with one comparison each.
 */
#include "storage/stockkeybytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace server {

void StockKeyBytes::reserve(size_t keys)
{
    m_ends.reserve(keys);
    m_bytes.reserve(qsizetype(keys) * 48);
}

// A refused key gets no index; readStockSqlite adds an empty one instead, so its indexes still
// match the positions.
bool StockKeyBytes::add(const StockKey &position)
{
    for (const QString *part : position.parts()) {
        // Codes are plain ASCII as a rule: copied straight.
        const qsizetype start = m_bytes.size();
        // The NUL after each part keeps ("1", "23") apart from ("12", "3") and sorts "1" before
        // "12".
        m_bytes.resize(start + part->size() + 1);
        char *to = m_bytes.data() + start;
        for (const QChar ch : *part) {
            if (ch.unicode() == 0)
                return false;
            if (ch.unicode() >= 0x80) {
                // The size was set for one byte a character, so the part is begun again.
                m_bytes.truncate(start);
                m_bytes += part->toUtf8();
                m_bytes += '\0';
                to = nullptr;
                break;
            }
            *to++ = char(ch.unicode());
        }
        if (to)
            *to = '\0';
    }
    m_ends.push_back(m_bytes.size());
    return true;
}

std::vector<size_t> StockKeyBytes::sortedOrder() const
{
    std::vector<std::pair<QByteArrayView, size_t>> sorted(size());
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = {key(i), i};
    // Bytes compare unsigned, and a key that begins another comes first. Keys added as B, A, C
    // give 1, 0, 2.
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        const int order = std::memcmp(a.first.data(), b.first.data(), size_t(std::min(a.first.size(), b.first.size())));
        return order != 0 ? order < 0 : a.first.size() < b.first.size();
    });
    std::vector<size_t> order(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i)
        order[i] = sorted[i].second;
    return order;
}

} // namespace server
