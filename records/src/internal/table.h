#pragma once

#include "records/field.h"
#include "internal/bytes.h"

#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace records::internal {

using RowId = quint32;

// A text cell's bytes (UTF-8), valid until the column is next changed.
struct TextRef
{
    const char *data = nullptr;
    qsizetype size = 0;
    bool null = true;

    QString toString() const { return null ? QString() : QString::fromUtf8(data, size); }
};

// One text column, stored compactly: an 8-byte cell per row that holds texts
// of up to 7 bytes in place, and longer ones as (length, offset) into a pool
// of bytes shared by the column. Rewriting a long text leaves its old bytes
// in the pool until the column is rebuilt.
//
// A column starts as a dictionary: while every text it holds fits in a cell
// and it holds at most MaxCodes distinct texts (branch, warehouse, location
// and status codes), each row keeps a one-byte code into a small table of
// cells instead of its cell. The first text that does not fit the
// dictionary turns the column into cells for good.
class TextColumn
{
public:
    static constexpr qsizetype MaxTextBytes = 0xFFFFFF;
    // Every text of up to this many bytes lives in its cell; get() then
    // points into the cell, and that many bytes may be read there whatever
    // the text's length.
    static constexpr qsizetype InCellBytes = 7;
    static constexpr size_t MaxCodes = 255; // code 0 is the null text

    TextColumn();
    void reserve(size_t rows, size_t poolBytes);
    size_t size() const { return m_coded ? m_codes.size() : m_cells.size(); }
    void clear();
    void truncate(size_t rows)
    {
        if (m_coded)
            m_codes.resize(std::min(rows, m_codes.size()));
        else
            m_cells.resize(std::min(rows, m_cells.size()));
    }
    // Whether the rows hold codes into the dictionary (for tests and figures).
    bool isDictionary() const { return m_coded; }
    // Gives back the pool's unused room once no more rows are coming.
    void squeeze();
    size_t poolSize() const { return m_pool.size(); }
    void reservePool(size_t bytes) { m_pool.reserve(bytes); }

    // Appending or setting a text of more than MaxTextBytes, or past the
    // pool's 4 GiB, throws records::Error and leaves the column unchanged.
    void appendNull()
    {
        if (m_coded)
            m_codes.push_back(0);
        else
            m_cells.push_back(nullCell());
    }
    // The same for a source that may be read up to 7 bytes past its end
    // (a padded buffer): short texts are then copied as one word.
    void appendPadded(const char *data, qsizetype size)
    {
        if (size <= InlineMax) {
            Cell c;
            c.bytes[0] = static_cast<unsigned char>(size);
            std::memcpy(c.bytes + 1, data, InlineMax);
            // Bytes past the text are not part of it: cleared, so equal texts
            // make equal cells.
            clearTail(c, size);
            appendCell(c);
        } else {
            appendCell(encode(data, size));
        }
    }
    void append(const char *data, qsizetype size)
    {
        if (size <= InlineMax) { // the common case, kept inline for packet loads
            Cell c{};
            c.bytes[0] = static_cast<unsigned char>(size);
            copyBytes(reinterpret_cast<char *>(c.bytes + 1), data, size);
            appendCell(c);
        } else {
            appendCell(encode(data, size));
        }
    }
    void set(RowId row, const char *data, qsizetype size) { setCell(row, encode(data, size)); }
    void setNull(RowId row)
    {
        if (m_coded)
            m_codes[row] = 0;
        else
            m_cells[row] = nullCell();
    }

    TextRef get(RowId row) const
    {
        const Cell &cell = m_coded ? m_dictionary[m_codes[row]] : m_cells[row];
        const unsigned char tag = cell.bytes[0];
        if (tag == NullTag)
            return {};
        if (tag <= InlineMax)
            return {reinterpret_cast<const char *>(cell.bytes + 1), tag, false};
        quint32 length = 0;
        quint32 offset = 0;
        std::memcpy(&length, cell.bytes + 1, 3);
        std::memcpy(&offset, cell.bytes + 4, 4);
        return {m_pool.data() + offset, qsizetype(length), false};
    }
    bool isNull(RowId row) const { return m_coded ? m_codes[row] == 0 : m_cells[row].bytes[0] == NullTag; }

private:
    static constexpr unsigned char InlineMax = InCellBytes;
    static constexpr unsigned char PooledTag = 0xFE;
    static constexpr unsigned char NullTag = 0xFF;
    struct Cell
    {
        unsigned char bytes[8];
    };
    static Cell nullCell()
    {
        Cell c{};
        c.bytes[0] = NullTag;
        return c;
    }
    static quint64 word(const Cell &c)
    {
        quint64 w;
        std::memcpy(&w, c.bytes, sizeof w);
        return w;
    }
    static void clearTail(Cell &c, qsizetype size)
    {
        quint64 w = word(c);
        const int keep = 8 * int(1 + size); // the tag and the text (little-endian)
        if (keep < 64)
            w &= (quint64(1) << keep) - 1;
        if (QSysInfo::ByteOrder == QSysInfo::BigEndian) { // keep the first bytes instead
            std::memset(c.bytes + 1 + size, 0, size_t(InlineMax - size));
            return;
        }
        std::memcpy(c.bytes, &w, sizeof w);
    }
    Cell encode(const char *data, qsizetype size);
    void appendCell(const Cell &c)
    {
        if (m_coded) {
            const int code = codeOf(c);
            if (code >= 0) {
                m_codes.push_back(quint8(code));
                return;
            }
            toCells();
        }
        m_cells.push_back(c);
    }
    void setCell(RowId row, const Cell &c)
    {
        if (m_coded) {
            const int code = codeOf(c);
            if (code >= 0) {
                m_codes[row] = quint8(code);
                return;
            }
            toCells();
        }
        m_cells[row] = c;
    }
    // The code of an in-cell text, added when new; -1 for a pooled text or
    // a full dictionary.
    int codeOf(const Cell &c)
    {
        const quint64 w = word(c);
        if (w == m_lastWord)
            return m_lastCode;
        if (c.bytes[0] > InlineMax)
            return c.bytes[0] == NullTag ? 0 : -1;
        if (m_hash.empty()) // made with the first text, not with every column
            m_hash.assign(HashSlots, 0);
        size_t i = size_t((w * 0x9E3779B97F4A7C15ull) >> 55); // 9 bits
        for (;; i = (i + 1) & (HashSlots - 1)) {
            const quint8 code = m_hash[i];
            if (code == 0)
                break;
            if (word(m_dictionary[code]) == w) {
                m_lastWord = w;
                m_lastCode = code;
                return code;
            }
        }
        if (m_dictionary.size() > MaxCodes)
            return -1;
        const auto code = quint8(m_dictionary.size());
        m_dictionary.push_back(c);
        m_hash[i] = code;
        m_lastWord = w;
        m_lastCode = code;
        return code;
    }
    void toCells();

    static constexpr size_t HashSlots = 512;
    bool m_coded = true;
    std::vector<quint8> m_codes;
    std::vector<Cell> m_dictionary; // [0] is the null cell
    std::vector<quint8> m_hash;     // HashSlots codes, 0 = empty
    quint64 m_lastWord = 0;
    int m_lastCode = 0;
    size_t m_reservedRows = 0;
    std::vector<Cell> m_cells;
    std::vector<char> m_pool;
};

// One float or date-time column: doubles, with null kept as one NaN bit
// pattern that no stored value can take (NaNs are stored as the quiet NaN).
class NumberColumn
{
public:
    void reserve(size_t rows) { m_values.reserve(rows); }
    size_t size() const { return m_values.size(); }
    void clear() { m_values.clear(); }
    void truncate(size_t rows) { m_values.resize(std::min(rows, m_values.size())); }

    void appendNull() { m_values.push_back(nullValue()); }
    void append(double value) { m_values.push_back(canonical(value)); }
    void set(RowId row, double value) { m_values[row] = canonical(value); }
    void setNull(RowId row) { m_values[row] = nullValue(); }

    bool isNull(RowId row) const { return isNullBits(m_values[row]); }
    double get(RowId row) const { return isNull(row) ? 0.0 : m_values[row]; }
    // The stored value of a cell that is not null.
    double value(RowId row) const { return m_values[row]; }

private:
    static constexpr quint64 NullBits = 0x7FF4DEADBEEF0001ull; // a signalling NaN never produced by arithmetic
    static double nullValue()
    {
        double value;
        std::memcpy(&value, &NullBits, sizeof value);
        return value;
    }
    static bool isNullBits(double value)
    {
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits == NullBits;
    }
    static double canonical(double value)
    {
        return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
    }
    std::vector<double> m_values;
};

// The rows of a record set by stable row id, one column per declared field.
// Deleted rows keep their id (their cells are simply no longer referenced).
class Table
{
public:
    Table() = default;
    explicit Table(const QList<FieldDef> &fields);

    int fieldCount() const { return int(m_slot.size()); }
    bool isText(int field) const { return m_isText[size_t(field)] != 0; }
    RowId rowCount() const { return m_rows; }

    void reserve(size_t rows);
    // Gives back the columns' unused room once no more rows are coming.
    void squeeze();
    // Adds one to the row count once every column has been appended to.
    void commitAppendedRow() { ++m_rows; }
    // Takes back the cells appended since the last committed row.
    void dropUncommitted();

    size_t textColumnCount() const { return m_texts.size(); }
    TextColumn &textColumn(size_t i) { return m_texts[i]; }
    TextColumn &text(int field) { return m_texts[size_t(m_slot[size_t(field)])]; }
    const TextColumn &text(int field) const { return m_texts[size_t(m_slot[size_t(field)])]; }
    NumberColumn &number(int field) { return m_numbers[size_t(m_slot[size_t(field)])]; }
    const NumberColumn &number(int field) const
    {
        return m_numbers[size_t(m_slot[size_t(field)])];
    }

    bool isNull(RowId row, int field) const
    {
        return isText(field) ? text(field).isNull(row) : number(field).isNull(row);
    }

private:
    std::vector<int> m_slot;   // field -> index into m_texts or m_numbers
    std::vector<unsigned char> m_isText;
    std::vector<TextColumn> m_texts;
    std::vector<NumberColumn> m_numbers;
    RowId m_rows = 0;
};

// Orders two text cells as QString would (UTF-16 code units); a null text
// orders as the empty text.
int compareText(const TextRef &a, const TextRef &b);

} // namespace records::internal

namespace records::internal {

// The set's order of rows: by the given fields (the layout's index field
// names), then by row id, which is arrival order. With no fields it is
// arrival order alone.
struct RowOrder
{
    const Table *table = nullptr;
    std::vector<int> fields;

    bool less(RowId a, RowId b) const
    {
        if (!fields.empty()) {
            const int c = compareFields(a, b);
            if (c != 0)
                return c < 0;
        }
        return a < b;
    }
    int compareFields(RowId a, RowId b) const;
};

} // namespace records::internal
