/*
 * Writes CBOR packets directly into one growing buffer. Rows start after a gap that fits the
 * header and the longest row count, since the count is known only at the end. beginRow() and the
 * cell writers append behind that gap; take() fills it from the right, drops the unused front and
 * leaves the stream ready for another packet of the same layout. Writes go through m_data, which
 * grow() renews because the buffer may move.
 */
#include "server/packetiostream.h"
#include "server/packetio.h"

#include <QtEndian>

#include <cstring>

namespace server {

namespace {

// Writes a CBOR head in its shortest form and returns the position after it, at most 9 bytes on. A
// text of 300 bytes, major type 3, gives 0x79 0x01 0x2c.
char *headAt(char *at, unsigned major, quint64 value)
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

} // namespace

PacketStream::PacketStream(const records::Layout &layout) : m_columns(int(layout.fields.size()))
{
    // An empty packet ends in its empty row array (one byte, 0x80): what
    // comes before it is this layout's header.
    m_header = emptyPacket(layout);
    Q_ASSERT(!m_header.isEmpty() && quint8(m_header.back()) == 0x80);
    m_header.chop(1);
    // rowsStart() depends on the size of m_header, so this comes after the chop. The first write
    // finds no capacity and allocates.
    m_used = rowsStart();
}

void PacketStream::beginRow()
{
    ++m_rows;
    // The array head promises m_columns cells, and the caller has to write exactly that many
    // before the next row.
    head(4, quint64(m_columns));
}

void PacketStream::text(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    head(3, quint64(bytes.size()));
    append(bytes.constData(), bytes.size());
}

void PacketStream::number(double value)
{
    if (m_used + 9 > m_capacity) [[unlikely]]
        grow(9);
    char *at = m_data + m_used;
    at[0] = char(0xfb);
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, at + 1);
    m_used += 9;
}

QByteArray PacketStream::textCell(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    char head[9];
    const char *end = headAt(head, 3, quint64(bytes.size()));
    return QByteArray(head, end - head) + bytes;
}

void PacketStream::head(unsigned major, quint64 value)
{
    if (m_used + 9 > m_capacity) [[unlikely]]
        grow(9);
    m_used = headAt(m_data + m_used, major, value) - m_data;
}

void PacketStream::append(const char *data, qsizetype size)
{
    if (m_used + size > m_capacity) [[unlikely]]
        grow(size);
    // memcpy must not get a null pointer even for zero bytes, and an empty value may bring one.
    if (size > 0)
        std::memcpy(m_data + m_used, data, size_t(size));
    m_used += size;
}

void PacketStream::grow(qsizetype size)
{
    // Covers the bytes asked for, at least doubles, and uses what reserve() set aside. With little
    // in use and nothing reserved, the first step gives 4096 bytes and the next at least 12288.
    m_capacity = std::max<qsizetype>({m_used + size, 2 * m_capacity + 4096, m_body.capacity()});
    m_body.resize(m_capacity);
    m_data = m_body.data();
}

QByteArray PacketStream::take()
{
    // Rows were written after room for the header and the longest count;
    // the header and the count go right before the rows and the array's
    // front is dropped, which in Qt 6 moves its start without copying.
    if (m_capacity == 0)
        grow(0);
    char count[9];
    const qsizetype countSize = headAt(count, 4, quint64(m_rows)) - count;
    // Comes to 9 minus countSize: 300 rows need a 3-byte count, so the header starts at 6 and the
    // count ends where the rows begin.
    const qsizetype start = rowsStart() - countSize - m_header.size();
    std::memcpy(m_data + start, m_header.constData(), size_t(m_header.size()));
    std::memcpy(m_data + start + m_header.size(), count, size_t(countSize));
    m_body.resize(m_used);
    m_body.remove(0, start);
    QByteArray out = std::move(m_body);
    m_body = QByteArray();
    m_data = nullptr;
    m_capacity = m_rows = 0;
    m_used = rowsStart();
    return out;
}

bool PacketStream::wellFormedUtf8(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = p + size;
    while (p < end) {
        // Eight ASCII bytes at a time: most texts are codes and numbers.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xbf;      // the second byte's range
        // Lead bytes 0x80 to 0xc1 and those above 0xf4 fall through to the refusal: they are
        // continuation bytes, overlong forms or beyond U+10FFFF.
        if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            if (c == 0xe0)
                low = 0xa0;                          // overlong
            else if (c == 0xed)
                high = 0x9f;                         // surrogates
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            if (c == 0xf0)
                low = 0x90;                          // overlong
            else if (c == 0xf4)
                high = 0x8f;                         // above U+10FFFF
        } else {
            return false;
        }
        // The length is tested first, so a sequence cut off by the end is refused before its
        // missing bytes are read.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

} // namespace server
