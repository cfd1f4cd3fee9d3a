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

namespace {

quint32 tagOf(size_t hash)
{
    return quint32(quint64(hash) >> 32) ^ quint32(hash);
}

} // namespace

qint32 KeyIndex::lookup(const std::string &key, size_t hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    const quint32 tag = tagOf(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.group < 0)
            return -1;
        if (slot.tag != tag)
            continue;
        const Group &group = m_groups[size_t(slot.group)];
        if (group.hash == hash && group.keySize == key.size()
            && m_keys.compare(group.keyOffset, group.keySize, key) == 0)
            return slot.group;
    }
}

void KeyIndex::grow(size_t atLeast)
{
    size_t capacity = m_slots.empty() ? 64 : m_slots.size() * 2;
    while (capacity < 2 * atLeast)
        capacity *= 2;
    m_slots.assign(capacity, Slot());
    const size_t mask = capacity - 1;
    for (size_t g = 0; g < m_groups.size(); ++g) {
        size_t i = m_groups[g].hash & mask;
        while (m_slots[i].group >= 0)
            i = (i + 1) & mask;
        m_slots[i] = {qint32(g), tagOf(m_groups[g].hash)};
    }
}

qint32 KeyIndex::groupFor(const std::string &key, size_t hash)
{
    const qint32 found = lookup(key, hash);
    if (found >= 0)
        return found;
    if ((m_groups.size() + 1) * 2 > m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].group >= 0)
        i = (i + 1) & mask;
    m_slots[i] = {qint32(m_groups.size()), tagOf(hash)};
    Group group;
    group.hash = hash;
    group.keyOffset = m_keys.size();
    group.keySize = key.size();
    m_groups.push_back(std::move(group));
    m_keys.append(key);
    return qint32(m_groups.size() - 1);
}

std::vector<RowId> &KeyIndex::ownRows(Group &group)
{
    if (!group.own) {
        const auto first = m_built.begin() + std::ptrdiff_t(group.builtBegin);
        group.rows.assign(first, first + std::ptrdiff_t(group.builtSize));
        group.own = true;
    }
    return group.rows;
}

void KeyIndex::build(const Table &table, const std::vector<RowId> &order)
{
    m_groups.clear();
    m_slots.clear();
    m_keys.clear();
    m_built.clear();
    // At most one group per row: room for all of them at once. The rows go
    // into m_built grouped, each group's in the set's order (a counting
    // sort by group).
    m_groups.reserve(order.size());
    grow(order.size());
    std::vector<qint32> groupOfRow(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        rowKey(table, order[i]);
        const qint32 g = groupFor(m_scratch, qHashBits(m_scratch.data(), m_scratch.size()));
        groupOfRow[i] = g;
        ++m_groups[size_t(g)].builtSize;
    }
    size_t next = 0;
    for (Group &group : m_groups) {
        group.builtBegin = next;
        next += group.builtSize;
        group.builtSize = 0;
    }
    m_built.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        Group &group = m_groups[size_t(groupOfRow[i])];
        m_built[group.builtBegin + group.builtSize++] = order[i];
    }
    m_groups.shrink_to_fit();
}

KeyIndex::Rows KeyIndex::find(const std::vector<int> &keyFields,
                              const std::vector<QByteArray> &keyValues) const
{
    std::string &key = m_findScratch;
    key.clear(); // keeps the allocation
    size_t at = 0;
    for (const int field : m_fields) {
        while (at < keyFields.size() && keyFields[at] < field)
            ++at;
        if (at == keyFields.size() || keyFields[at] != field)
            return {};
        const QByteArray &v = keyValues[at];
        appendPart(key, v.constData(), v.size());
    }
    const size_t hash = qHashBits(key.data(), key.size());
    const qint32 g = lookup(key, hash);
    if (g < 0)
        return {};
    const Group &group = m_groups[size_t(g)];
    if (group.own)
        return {group.rows.data(), group.rows.size()};
    return {m_built.data() + group.builtBegin, group.builtSize};
}

void KeyIndex::add(const RowOrder &order, RowId row)
{
    rowKey(*order.table, row);
    const size_t hash = qHashBits(m_scratch.data(), m_scratch.size());
    Group &group = m_groups[size_t(groupFor(m_scratch, hash))];
    if (!group.own && group.builtSize == 0)
        group.own = true;
    std::vector<RowId> &rows = ownRows(group);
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
    std::vector<RowId> &rows = ownRows(m_groups[size_t(g)]);
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [&](RowId a, RowId b) { return order.less(a, b); });
    if (at != rows.end() && *at == row)
        rows.erase(at);
}

} // namespace records::internal
