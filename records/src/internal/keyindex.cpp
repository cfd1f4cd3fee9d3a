/*
 * Finds the rows whose text fields hold given values, through an open-addressed hash table. A
 * row's fields are packed into one byte string, whose hash leads to a slot and from there to a
 * group of rows. build() lays the rows out by group in one shared array; add() and remove() first
 * copy a group's rows into a vector of its own, and find() reads whichever of the two is current.
 * Group numbers stay the same until the next build().
 */
#include "internal/keyindex.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace records::internal {

bool KeyIndex::covers(int field) const
{
    return std::find(m_fields.begin(), m_fields.end(), field) != m_fields.end();
}

// A text of 2 bytes takes 3 in the key, one of 300 takes 305. The length goes in host byte order,
// which is enough because stored and searched keys are both made here.
void KeyIndex::appendPart(std::string &key, const char *data, qsizetype size)
{
    // Length-prefixed, so ("ab","c") and ("a","bc") differ: one byte for
    // the usual short texts, 0xFF and four bytes for the others.
    if (size < 0xFF) {
        key.push_back(char(quint8(size)));
    } else {
        const auto length = quint32(size);
        key.push_back(char(0xFF));
        key.append(reinterpret_cast<const char *>(&length), sizeof length);
    }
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

// Takes the top bits of a 64-bit hash, while the slot index comes from the low ones, so keys that
// collide on a slot can still be told apart by their tag.
quint16 tagOf(size_t hash)
{
    return quint16(quint64(hash) >> 48);
}

} // namespace

// Linear probing from the hash's home slot. It ends at the first empty slot, and there is one
// because groupFor() keeps the table at most half full; the mask needs a capacity that is a power
// of two.
qint64 KeyIndex::lookup(const std::string &key, size_t hash) const
{
    if (m_slots.empty())
        return -1;
    const size_t mask = m_slots.size() - 1;
    const quint16 tag = tagOf(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = m_slots[i];
        if (slot.group < 0)
            return -1;
        if (slot.tag != tag)
            continue;
        if (slot.keySize != 0xFF) {
            if (slot.keySize == key.size() && std::memcmp(slot.key, key.data(), key.size()) == 0)
                return qint64(i);
            continue;
        }
        const Group &group = m_groups[size_t(slot.group)];
        if (group.hash == hash && group.keySize == key.size()
            && m_keys.compare(group.keyOffset, group.keySize, key) == 0)
            return qint64(i);
    }
}

void KeyIndex::fillSlot(Slot &slot, qint32 g)
{
    const Group &group = m_groups[size_t(g)];
    slot.tag = tagOf(group.hash);
    slot.group = g;
    // Up to 65534 rows fit the slot's count; 65535 is the InGroup mark, so a group of that size or
    // more sends find() to its Group.
    const bool inSlot = !group.own && group.builtSize < InGroup;
    slot.rowsBegin = inSlot ? quint32(group.builtBegin) : 0;
    slot.rowsSize = inSlot ? quint16(group.builtSize) : InGroup;
    // Known once a build has filled m_built; until then refreshed at its end.
    slot.firstRow = inSlot && group.builtSize > 0 && group.builtBegin < m_built.size()
        ? m_built[group.builtBegin] : 0;
    if (group.keySize <= SlotKeyBytes) {
        slot.keySize = quint8(group.keySize);
        std::memcpy(slot.key, m_keys.data() + group.keyOffset, group.keySize);
    } else {
        slot.keySize = 0xFF;
    }
}

// Starts at 64 slots and doubles. The stored hashes let the groups be placed again without hashing
// their keys; slot positions change, so none may be kept across a call.
void KeyIndex::grow()
{
    const size_t capacity = m_slots.empty() ? 64 : m_slots.size() * 2;
    m_slots.assign(capacity, Slot());
    const size_t mask = capacity - 1;
    for (size_t g = 0; g < m_groups.size(); ++g) {
        size_t i = m_groups[g].hash & mask;
        while (m_slots[i].group >= 0)
            i = (i + 1) & mask;
        fillSlot(m_slots[i], qint32(g));
    }
}

qint32 KeyIndex::groupFor(const std::string &key, size_t hash)
{
    const qint64 found = lookup(key, hash);
    if (found >= 0)
        return m_slots[size_t(found)].group;
    // With 64 slots, the 33rd group gives 66 > 64 and doubles them. This comes before the push,
    // since grow() places each group in m_groups and would give the new one a second slot.
    if ((m_groups.size() + 1) * 2 > m_slots.size())
        grow();
    Group group;
    group.hash = hash;
    group.keyOffset = m_keys.size();
    group.keySize = key.size();
    m_groups.push_back(std::move(group));
    m_keys.append(key);
    const auto g = qint32(m_groups.size() - 1);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    while (m_slots[i].group >= 0)
        i = (i + 1) & mask;
    fillSlot(m_slots[i], g);
    return g;
}

std::vector<RowId> &KeyIndex::ownRows(qint32 g)
{
    Group &group = m_groups[size_t(g)];
    if (!group.own) {
        const auto first = m_built.begin() + std::ptrdiff_t(group.builtBegin);
        group.rows.assign(first, first + std::ptrdiff_t(group.builtSize));
        group.own = true;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = group.hash & mask;; i = (i + 1) & mask) {
            if (m_slots[i].group == g) {
                // find() now goes to the group, so the slot's rowsBegin and firstRow may go stale.
                m_slots[i].rowsSize = InGroup;
                break;
            }
        }
    }
    return group.rows;
}

void KeyIndex::build(const Table &table, const std::vector<RowId> &order)
{
    m_groups.clear();
    m_slots.clear();
    m_keys.clear();
    m_built.clear();
    // The rows go into m_built grouped, each group's in the set's order (a
    // counting sort by group). Rows of one key mostly come together (a
    // list loaded in its master's order): a row with the last row's key
    // is not looked up again.
    std::vector<qint32> groupOfRow(order.size());
    std::string previous;
    qint32 previousGroup = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        rowKey(table, order[i]);
        qint32 g = previousGroup;
        if (g < 0 || m_scratch != previous) {
            g = groupFor(m_scratch, qHashBits(m_scratch.data(), m_scratch.size()));
            previous = m_scratch;
            previousGroup = g;
        }
        groupOfRow[i] = g;
        ++m_groups[size_t(g)].builtSize;
    }
    size_t next = 0;
    for (Group &group : m_groups) {
        // Turns counts into start positions: sizes 3 and 2 give begins 0 and 3. builtSize restarts
        // at 0 as the write position and is back at the full count after the next loop.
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
    m_keys.shrink_to_fit();
    for (Slot &slot : m_slots) {
        if (slot.group >= 0)
            fillSlot(slot, slot.group);
    }
}

KeyIndex::Rows KeyIndex::find(const std::vector<int> &keyFields,
                              const std::vector<QByteArray> &keyValues) const
{
    std::string &key = m_findScratch;
    key.clear(); // keeps the allocation
    size_t at = 0;
    for (const int field : m_fields) {
        // One pass over both ascending lists: for index fields 1 and 3, key fields 0, 1 and 3
        // match and field 0 is passed over. A key lacking an index field finds nothing.
        while (at < keyFields.size() && keyFields[at] < field)
            ++at;
        if (at == keyFields.size() || keyFields[at] != field)
            return {};
        const QByteArray &v = keyValues[at];
        appendPart(key, v.constData(), v.size());
    }
    const size_t hash = qHashBits(key.data(), key.size());
    const qint64 found = lookup(key, hash);
    if (found < 0)
        return {};
    const Slot &slot = m_slots[size_t(found)];
    if (slot.rowsSize != InGroup)
        return {m_built.data() + slot.rowsBegin, slot.rowsSize, slot.firstRow};
    const Group &group = m_groups[size_t(slot.group)];
    if (group.own)
        return {group.rows.data(), group.rows.size(), group.rows.empty() ? 0 : group.rows.front()};
    return {m_built.data() + group.builtBegin, group.builtSize,
            group.builtSize > 0 ? m_built[group.builtBegin] : 0};
}

void KeyIndex::add(const RowOrder &order, RowId row)
{
    rowKey(*order.table, row);
    const size_t hash = qHashBits(m_scratch.data(), m_scratch.size());
    std::vector<RowId> &rows = ownRows(groupFor(m_scratch, hash));
    // A row that sorts last skips the binary search. Nothing checks for a row already present, so
    // the caller must add it once.
    if (rows.empty() || order.less(rows.back(), row)) {
        rows.push_back(row);
        return;
    }
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [&](RowId a, RowId b) { return order.less(a, b); });
    rows.insert(at, row);
}

// The search relies on the row still sorting where it was filed; if another row stands there,
// nothing is erased. A group left empty keeps its slot, so probes that pass over it still reach
// later keys.
void KeyIndex::remove(const RowOrder &order, RowId row)
{
    rowKey(*order.table, row);
    const size_t hash = qHashBits(m_scratch.data(), m_scratch.size());
    const qint64 found = lookup(m_scratch, hash);
    if (found < 0)
        return;
    std::vector<RowId> &rows = ownRows(m_slots[size_t(found)].group);
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [&](RowId a, RowId b) { return order.less(a, b); });
    if (at != rows.end() && *at == row)
        rows.erase(at);
}

} // namespace records::internal
