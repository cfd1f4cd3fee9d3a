#include "records/packetstream.h"
#include "records/packet.h"

#include "internal/cborbytes.h"
#include "internal/utf8.h"

#include <cstring>

namespace records {

using internal::CborBytes;

PacketStream::PacketStream(const Layout &layout) : m_columns(int(layout.fields.size()))
{
    // An empty packet ends in its empty row array (one byte, 0x80): what
    // comes before it is this layout's header.
    Packet empty;
    empty.fields = layout.fields;
    m_header = encodePacket(empty);
    Q_ASSERT(!m_header.isEmpty() && quint8(m_header.back()) == 0x80);
    m_header.chop(1);
    m_used = rowsStart();
}

void PacketStream::beginRow()
{
    ++m_rows;
    head(4, quint64(m_columns));
}

bool PacketStream::utf8(const char *data, qsizetype size)
{
    if (!wellFormedUtf8(data, size))
        return false;
    head(3, quint64(size));
    append(data, size);
    return true;
}

void PacketStream::text(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    head(3, quint64(bytes.size()));
    append(bytes.constData(), bytes.size());
}

void PacketStream::number(double value)
{
    CborBytes::numberAt(room(9), value);
    m_used += 9;
}

void PacketStream::null()
{
    *room(1) = CborBytes::Null;
    ++m_used;
}

QByteArray PacketStream::textCell(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    char head[9];
    const char *end = CborBytes::headAt(head, 3, quint64(bytes.size()));
    return QByteArray(head, end - head) + bytes;
}

bool PacketStream::wellFormedUtf8(const char *data, qsizetype size)
{
    return internal::isValidUtf8(data, size);
}

void PacketStream::head(unsigned major, quint64 value)
{
    m_used = CborBytes::headAt(room(9), major, value) - m_data;
}

char *PacketStream::room(qsizetype size)
{
    if (m_used + size > m_capacity) [[unlikely]]
        grow(size);
    return m_data + m_used;
}

void PacketStream::append(const char *data, qsizetype size)
{
    char *at = room(size);
    if (size > 0)
        std::memcpy(at, data, size_t(size));
    m_used += size;
}

void PacketStream::grow(qsizetype size)
{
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
    const qsizetype countSize = CborBytes::headAt(count, 4, quint64(m_rows)) - count;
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

} // namespace records
