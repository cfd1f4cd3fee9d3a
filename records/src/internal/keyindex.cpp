#include "internal/keyindex.h"

#include <QHashFunctions>

#include <algorithm>

namespace records::internal {

bool KeyIndex::covers(int field) const
{
    return std::find(m_fields.begin(), m_fields.end(), field) != m_fields.end();
}

void KeyIndex::appendPart(std::string &key, const char *data, qsizetype size)
{
    // Length-prefixed, so ("ab","c") and ("a","bc") differ.
    const auto length = quint32(size);
    key.append(reinterpret_cast<const char *>(&length), sizeof length);
    if (size > 0)
        key.append(data, size_t(size));
}

void KeyIndex::rowKey(const Table &table, RowId row)
{
    m_scratch.clear(); // keeps the allocation
    for (const int f : m_fields) {
        const TextRef t = table.text(f).get(row);
        appendPart(m_scratch, t.data, t.size);
    }
}

qint32 KeyIndex::lookup(const std::string &key, size_t hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const qint32 g = m_slots[i];
        if (g < 0)
            return -1;
        const Group &group = m_groups[size_t(g)];
        if (group.hash == hash && group.keySize == key.size()
            && m_keys.compare(group.keyOffset, group.keySize, key) == 0)
            return g;
    }
}

void KeyIndex::grow(size_t atLeast)
{
    size_t capacity = m_slots.empty() ? 64 : m_slots.size() * 2;
    while (capacity < 2 * atLeast)
        capacity *= 2;
    m_slots.assign(capacity, -1);
    const size_t mask = capacity - 1;
    for (size_t g = 0; g < m_groups.size(); ++g) {
        size_t i = m_groups[g].hash & mask;
        while (m_slots[i] >= 0)
            i = (i + 1) & mask;
        m_slots[i] = qint32(g);
    }
}

KeyIndex::Group &KeyIndex::groupFor(const std::string &key, size_t hash)
{
    const qint32 found = lookup(key, hash);
    if (found >= 0)
        return m_groups[size_t(found)];
    if ((m_groups.size() + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i] >= 0)
        i = (i + 1) & mask;
    m_slots[i] = qint32(m_groups.size());
    m_groups.push_back({hash, m_keys.size(), key.size(), {}});
    m_keys.append(key);
    return m_groups.back();
}

void KeyIndex::build(const Table &table, const std::vector<RowId> &order)
{
    m_groups.clear();
    m_slots.clear();
    m_keys.clear();
    // At most one group per row: room for all of them at once.
    m_groups.reserve(order.size());
    grow(order.size());
    for (const RowId row : order) {
        rowKey(table, row);
        const size_t hash = qHashBits(m_scratch.data(), m_scratch.size());
        groupFor(m_scratch, hash).rows.push_back(row);
    }
    m_groups.shrink_to_fit();
}

const std::vector<RowId> *KeyIndex::find(const std::vector<QByteArray> &values) const
{
    std::string key;
    for (const QByteArray &v : values)
        appendPart(key, v.constData(), v.size());
    const size_t hash = qHashBits(key.data(), key.size());
    const qint32 g = lookup(key, hash);
    if (g < 0 || m_groups[size_t(g)].rows.empty())
        return nullptr;
    return &m_groups[size_t(g)].rows;
}

void KeyIndex::add(const RowOrder &order, RowId row)
{
    rowKey(*order.table, row);
    const size_t hash = qHashBits(m_scratch.data(), m_scratch.size());
    std::vector<RowId> &rows = groupFor(m_scratch, hash).rows;
    if (rows.empty() || order.less(rows.back(), row)) {
        rows.push_back(row);
        return;
    }
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [&](RowId a, RowId b) { return order.less(a, b); });
    rows.insert(at, row);
}

void KeyIndex::remove(const RowOrder &order, RowId row)
{
    rowKey(*order.table, row);
    const size_t hash = qHashBits(m_scratch.data(), m_scratch.size());
    const qint32 g = lookup(m_scratch, hash);
    if (g < 0)
        return;
    std::vector<RowId> &rows = m_groups[size_t(g)].rows;
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [&](RowId a, RowId b) { return order.less(a, b); });
    if (at != rows.end() && *at == row)
        rows.erase(at);
}

} // namespace records::internal
