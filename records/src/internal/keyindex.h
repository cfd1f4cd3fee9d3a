#pragma once

#include "internal/largepages.h"
#include "internal/table.h"

#include <QByteArray>

#include <string>
#include <vector>

namespace records::internal {

// A hash index over a tuple of text fields: for each distinct tuple of
// values, the ids of the rows holding it, in the set's order. A null text
// counts as the empty text. The owner keeps it true: add() after a row is
// stored, remove() before a row's key or order fields change or the row
// goes away.
class KeyIndex
{
public:
    explicit KeyIndex(std::vector<int> fields) : m_fields(std::move(fields)) {}
    KeyIndex(const KeyIndex &) = delete;
    KeyIndex &operator=(const KeyIndex &) = delete;

    const std::vector<int> &fields() const { return m_fields; }
    bool covers(int field) const;

    // Indexes the rows of `order`, which is in the set's order.
    void build(const Table &table, const std::vector<RowId> &order);

    // Rows of one group, in the set's order; valid until the index changes.
    struct Rows
    {
        const RowId *data = nullptr;
        size_t size = 0;
        RowId first = 0; // data[0] when not empty, known without reading data
        const RowId *begin() const { return data; }
        const RowId *end() const { return data + size; }
    };

    // The rows whose fields hold the values `keyValues` gives them: the key's
    // fields (ascending, UTF-8 values beside them) include the index's own,
    // which are ascending too. Empty when there are none. Allocates nothing
    // once the first few keys have been looked for.
    Rows find(const std::vector<int> &keyFields, const std::vector<QByteArray> &keyValues) const;

    void add(const RowOrder &order, RowId row);
    void remove(const RowOrder &order, RowId row);

private:
    // A group's key lives in m_keys and, after a build, its rows in m_built
    // (one buffer each for all groups), so a build allocates nothing per
    // group. A group changed afterwards takes its rows into `rows` (`own`).
    struct Group
    {
        size_t hash = 0;
        size_t keyOffset = 0;
        size_t keySize = 0;
        size_t builtBegin = 0;
        size_t builtSize = 0;
        bool own = false;
        std::vector<RowId> rows;
    };
    // A slot holds what a lookup needs in one cache line's half: the hash's
    // tag, a short key itself, where the group's built rows are and the
    // first of them, so a probe of a large index costs one miss. Longer keys and groups changed
    // since the build are looked up in their group.
    static constexpr size_t SlotKeyBytes = 15;
    static constexpr quint16 InGroup = 0xFFFF; // rowsSize: the rows are the group's own, or that many or more
    struct Slot
    {
        qint32 group = -1; // -1 = empty
        quint32 rowsBegin = 0;
        quint32 firstRow = 0; // the row a switch makes current, read without the rows
        quint16 tag = 0;
        quint16 rowsSize = InGroup;
        quint8 keySize = 0xFF; // 0xFF: the key is only in m_keys
        char key[SlotKeyBytes] = {};
    };
    static_assert(sizeof(Slot) == 32);

    void rowKey(const Table &table, RowId row);
    static void appendPart(std::string &key, const char *data, qsizetype size);
    // The slot holding `key`, or -1.
    qint64 lookup(const std::string &key, size_t hash) const;
    qint32 groupFor(const std::string &key, size_t hash);
    std::vector<RowId> &ownRows(qint32 group);
    void fillSlot(Slot &slot, qint32 group);
    void grow();

    std::vector<int> m_fields;
    std::vector<Group> m_groups;
    std::vector<Slot, LargePageAllocator<Slot>> m_slots;
    std::string m_keys;
    std::vector<RowId> m_built;
    std::string m_scratch;
    mutable std::string m_findScratch;
};

} // namespace records::internal
