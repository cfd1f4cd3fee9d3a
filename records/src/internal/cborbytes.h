#pragma once

#include "internal/bytes.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace records::internal {

// CBOR written straight into a byte array, for the rows of a packet taken
// out of a set: the same bytes QCborStreamWriter writes for these items
// (heads in their shortest form, doubles in 8 bytes, definite-length arrays
// and maps), without a device call per item. The array grows by doubling
// and holds exactly the bytes written once finish() is called.
class CborBytes
{
public:
    explicit CborBytes(QByteArray &out) : m_out(out) {}
    ~CborBytes() { finish(); }
    CborBytes(const CborBytes &) = delete;
    CborBytes &operator=(const CborBytes &) = delete;

    void finish() { m_out.resize(m_used); }

    void array(quint64 items) { head(4, items); }
    void map(quint64 pairs) { head(5, pairs); }
    void null() { byte(Null); }
    void boolean(bool value) { byte(value ? 0xf5 : 0xf4); }
    void integer(qint64 value)
    {
        if (value >= 0)
            head(0, quint64(value));
        else
            head(1, quint64(-1 - value));
    }
    void text(const char *data, qsizetype size)
    {
        head(3, quint64(size));
        copyBytes(room(size), data, size);
    }
    void latin1(const char *text) { this->text(text, qsizetype(std::strlen(text))); }

    // Room for at least `size` bytes at the end, to be written through the
    // pointer and taken with commit(end): a row's cells written without a
    // check per cell.
    char *open(qsizetype size)
    {
        if (m_used + size > m_capacity) [[unlikely]]
            grow(size);
        return m_data + m_used;
    }
    void commit(const char *end) { m_used = end - m_data; }
    // A head written at `at` in its shortest form; returns the end. The one
    // head writer of the library (and of the server, through PacketStream).
    static char *headAt(char *at, unsigned major, quint64 value)
    {
        const auto type = static_cast<unsigned char>(major << 5);
        if (value < 24) {
            *at = char(type | static_cast<unsigned char>(value));
            return at + 1;
        }
        if (value <= 0xff) {
            at[0] = char(type | 24);
            at[1] = char(value);
            return at + 2;
        }
        if (value <= 0xffff) {
            at[0] = char(type | 25);
            qToBigEndian(quint16(value), at + 1);
            return at + 3;
        }
        if (value <= 0xffffffffu) {
            at[0] = char(type | 26);
            qToBigEndian(quint32(value), at + 1);
            return at + 5;
        }
        at[0] = char(type | 27);
        qToBigEndian(value, at + 1);
        return at + 9;
    }
    // A double in its 8 bytes at `at` (9 bytes with the head).
    static char *numberAt(char *at, double value)
    {
        at[0] = char(0xfb);
        quint64 bits;
        std::memcpy(&bits, &value, sizeof bits);
        qToBigEndian(bits, at + 1);
        return at + 9;
    }
    static constexpr char Null = char(0xf6);

    void number(double value) { numberAt(room(9), value); }

private:
    void byte(unsigned char value) { *room(1) = char(value); }
    Q_ALWAYS_INLINE void head(unsigned major, quint64 value)
    {
        commit(headAt(open(9), major, value));
    }
    Q_ALWAYS_INLINE char *room(qsizetype size)
    {
        if (m_used + size > m_capacity) [[unlikely]]
            grow(size);
        char *at = m_data + m_used;
        m_used += size;
        return at;
    }

    Q_NEVER_INLINE void grow(qsizetype size)
    {
        m_capacity = std::max<qsizetype>(m_used + size, 2 * m_capacity + 4096);
        m_out.resize(m_capacity);
        m_data = m_out.data();
    }

    QByteArray &m_out;
    qsizetype m_used = 0;
    qsizetype m_capacity = 0;
    char *m_data = nullptr;
};

} // namespace records::internal
