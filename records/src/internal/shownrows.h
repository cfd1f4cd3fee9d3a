#pragma once

#include "internal/table.h"

#include <algorithm>
#include <vector>

namespace records::internal {

// The rows a filter shows, in the set's order. A key filter's rows are
// borrowed from its index's group rather than copied, so switching a key
// costs the lookup and not a pass over the rows it selects; the first
// change takes a copy. The owner calls own() before the borrowed index
// changes (a post, insert or delete) or goes away.
class ShownRows
{
public:
    size_t size() const { return m_borrowed ? m_size : m_rows.size(); }
    bool empty() const { return size() == 0; }
    const RowId *begin() const { return m_borrowed ? m_data : m_rows.data(); }
    const RowId *end() const { return begin() + size(); }
    RowId operator[](size_t i) const { return begin()[i]; }

    void clear()
    {
        m_borrowed = false;
        m_rows.clear();
    }
    void shrinkToFit() { m_rows.shrink_to_fit(); }
    // The first row; the rows must not be empty. Borrowed rows give it
    // without reading them.
    RowId front() const { return m_borrowed ? m_first : m_rows.front(); }

    // Shows `rows` without copying them; valid until own() or clear().
    // `first` is data[0] when there is one.
    void borrow(const RowId *data, size_t size, RowId first)
    {
        m_rows.clear();
        m_data = data;
        m_size = size;
        m_first = first;
        m_borrowed = true;
#if defined(__GNUC__)
        // A view reads the rows next: fetched while the caller goes on.
        if (size > 0)
            __builtin_prefetch(data);
#endif
    }
    // The rows as the set's own, copied now if they were borrowed.
    std::vector<RowId> &own()
    {
        if (m_borrowed) {
            m_rows.assign(m_data, m_data + m_size);
            m_borrowed = false;
        }
        return m_rows;
    }
    void pushBack(RowId row) { own().push_back(row); }
    void eraseAt(size_t at)
    {
        std::vector<RowId> &rows = own();
        rows.erase(rows.begin() + std::ptrdiff_t(at));
    }
    template <class Less>
    void insertSorted(RowId row, Less less)
    {
        std::vector<RowId> &rows = own();
        rows.insert(std::lower_bound(rows.begin(), rows.end(), row, less), row);
    }

private:
    std::vector<RowId> m_rows;
    const RowId *m_data = nullptr;
    size_t m_size = 0;
    RowId m_first = 0;
    bool m_borrowed = false;
};

} // namespace records::internal
