/*
 * Holds the out-of-line parts of the column store and the comparisons that order its rows. A text
 * column begins as one-byte codes and moves to 8-byte cells through toCells when codeOf refuses a
 * text; encode puts texts too long for a cell into the column's pool. A row is appended column by
 * column and counted afterwards, so dropUncommitted can cut a half-filled row back to the count.
 */
#include "internal/table.h"

#include "records/error.h"
#include "internal/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace records::internal {

TextColumn::TextColumn() : m_dictionary{nullCell()}
{
    // An empty text's cell is eight zero bytes, so with m_lastWord left at 0 codeOf would match it
    // to code 0 and the text would read back as null.
    m_lastWord = word(m_dictionary[0]);
}

void TextColumn::reserve(size_t rows, size_t poolBytes)
{
    m_reservedRows = std::max(m_reservedRows, rows);
    if (m_coded)
        m_codes.reserve(rows);
    else
        m_cells.reserve(rows);
    m_pool.reserve(poolBytes);
}

void TextColumn::clear()
{
    *this = TextColumn();
}

void TextColumn::squeeze()
{
    // A pool grown by doubling may be half empty; copied once to its size.
    if (m_pool.capacity() - m_pool.size() > m_pool.size() / 8 + 4096)
        m_pool.shrink_to_fit();
    if (m_coded && m_codes.capacity() > m_codes.size() + m_codes.size() / 8 + 64)
        m_codes.shrink_to_fit();
}

void TextColumn::toCells()
{
    std::vector<Cell> cells;
    // One more than the codes held, because appendCell pushes the cell that forced the change
    // right after this.
    cells.reserve(std::max(m_reservedRows, m_codes.size() + 1));
    for (const quint8 code : m_codes)
        cells.push_back(m_dictionary[code]);
    m_cells = std::move(cells);
    m_coded = false;
    m_codes = {};
    m_dictionary = {};
    m_hash = {};
}

TextColumn::Cell TextColumn::encode(const char *data, qsizetype size)
{
    // Zeroed so that equal short texts make equal cells in their unused bytes too; codeOf compares
    // whole cells as words.
    Cell c{};
    if (size <= InlineMax) {
        c.bytes[0] = static_cast<unsigned char>(size);
        if (size > 0)
            std::memcpy(c.bytes + 1, data, size_t(size));
        return c;
    }
    if (size > MaxTextBytes)
        throw Error(QStringLiteral("A text of %1 bytes is longer than a cell can hold.").arg(size));
    const size_t offset = m_pool.size();
    if (offset + size_t(size) > std::numeric_limits<quint32>::max())
        throw Error(QStringLiteral("The text column is full (4 GiB)."));
    m_pool.resize(offset + size_t(size));
    copyBytes(m_pool.data() + offset, data, size);
    const auto length = quint32(size);
    const auto at = quint32(offset);
    c.bytes[0] = PooledTag;
    std::memcpy(c.bytes + 1, &length, 3);
    std::memcpy(c.bytes + 4, &at, 4);
    return c;
}

Table::Table(const QList<FieldDef> &fields)
{
    // A slot counts within the field's own storage: text, number, text get slots 0, 0 and 1.
    for (const FieldDef &def : fields) {
        const bool text = def.kind == FieldKind::Text;
        m_isText.push_back(text);
        if (text) {
            m_slot.push_back(int(m_texts.size()));
            m_texts.emplace_back();
        } else {
            m_slot.push_back(int(m_numbers.size()));
            m_numbers.emplace_back();
        }
    }
}

void Table::reserve(size_t rows)
{
    for (TextColumn &c : m_texts)
        c.reserve(rows, 0);
    for (NumberColumn &c : m_numbers)
        c.reserve(rows);
}

void Table::squeeze()
{
    for (TextColumn &c : m_texts)
        c.squeeze();
}

void Table::dropUncommitted()
{
    // Only the codes or cells are cut; pool bytes and dictionary entries of the dropped texts
    // stay.
    for (TextColumn &c : m_texts)
        c.truncate(m_rows);
    for (NumberColumn &c : m_numbers)
        c.truncate(m_rows);
}

int compareText(const TextRef &a, const TextRef &b)
{
    const qsizetype common = std::min(a.size, b.size);
    // A null text has size 0 and a null data pointer, so memcmp is not called on it. "ab" against
    // "abc" ties on the 2 common bytes, and the shorter then orders first.
    const int c = common > 0 ? std::memcmp(a.data, b.data, size_t(common)) : 0;
    if (c == 0)
        return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
    // UTF-8 byte order is code-point order, which differs from UTF-16
    // code-unit order only for characters above U+FFFF.
    if (hasSupplementary(a.data, a.size) || hasSupplementary(b.data, b.size))
        return QString::compare(a.toString(), b.toString(), Qt::CaseSensitive) < 0 ? -1 : 1;
    return c < 0 ? -1 : 1;
}

} // namespace records::internal

namespace records::internal {

int RowOrder::compareFields(RowId a, RowId b) const
{
    for (const int f : fields) {
        int c;
        if (table->isText(f)) {
            c = compareText(table->text(f).get(a), table->text(f).get(b));
        } else {
            const NumberColumn &col = table->number(f);
            const bool na = col.isNull(a);
            const bool nb = col.isNull(b);
            if (na || nb) {
                c = na == nb ? 0 : (na ? -1 : 1); // nulls first
            } else {
                const double x = col.get(a);
                const double y = col.get(b);
                c = x < y ? -1 : (y < x ? 1 : 0);
            }
        }
        if (c != 0)
            return c;
    }
    // A tie on all fields leaves less() to decide by row id.
    return 0;
}

} // namespace records::internal
