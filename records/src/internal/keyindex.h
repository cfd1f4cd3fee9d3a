#pragma once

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

    // The rows whose fields hold `values` (UTF-8, one per field, in the
    // order of fields()); null when there are none.
    const std::vector<RowId> *find(const std::vector<QByteArray> &values) const;

    void add(const RowOrder &order, RowId row);
    void remove(const RowOrder &order, RowId row);

private:
    // A group's key lives in m_keys (one buffer for all), so a group costs
    // no allocation of its own but its rows.
    struct Group
    {
        size_t hash = 0;
        size_t keyOffset = 0;
        size_t keySize = 0;
        std::vector<RowId> rows;
    };

    void rowKey(const Table &table, RowId row);
    static void appendPart(std::string &key, const char *data, qsizetype size);
    qint32 lookup(const std::string &key, size_t hash) const;
    Group &groupFor(const std::string &key, size_t hash);
    void grow(size_t atLeast = 0);

    std::vector<int> m_fields;
    std::vector<Group> m_groups;
    std::vector<qint32> m_slots; // -1 = empty, else index into m_groups
    std::string m_keys;
    std::string m_scratch;
};

} // namespace records::internal
