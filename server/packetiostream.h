#pragma once

#include "records/field.h"

#include <QByteArray>
#include <QString>

namespace server {

// Writes a packet in a layout straight from database values into its bytes,
// with no QVariant per cell and no list per row. The bytes are those
// records::encodePacket writes for the same rows (heads in their shortest
// form, doubles in 8 bytes, texts in one UTF-8 chunk), so a client cannot
// tell which path made a packet. Cells go in layout order, one row at a
// time; the row count is written in front when the packet is taken.
class PacketStream
{
public:
    explicit PacketStream(const records::Layout &layout);

    void reserve(qsizetype bytes) { m_body.reserve(bytes); }
    qsizetype rowCount() const { return m_rows; }

    void beginRow();
    // UTF-8 bytes as the database gave them. Bytes that are not well-formed
    // UTF-8 are not copied: the caller converts them as the text drivers do
    // and gives the result to text(QString).
    [[nodiscard]] bool utf8(const char *data, qsizetype size)
    {
        if (!wellFormedUtf8(data, size))
            return false;
        head(3, quint64(size));
        append(data, size);
        return true;
    }
    void text(const QString &value);
    void number(double value);
    void null() { byte(char(0xf6)); }
    // The bytes of a cell prepared once (constant texts, repeated values).
    void raw(const QByteArray &cell) { append(cell.constData(), cell.size()); }

    // The whole packet; the stream is empty afterwards.
    QByteArray take();

    // A text cell's bytes, for raw().
    static QByteArray textCell(const QString &value);
    // RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool wellFormedUtf8(const char *data, qsizetype size);

private:
    void head(unsigned major, quint64 value);
    void byte(char value)
    {
        if (m_used + 1 > m_capacity) [[unlikely]]
            grow(1);
        m_data[m_used++] = value;
    }
    void append(const char *data, qsizetype size);
    void grow(qsizetype size);
    qsizetype rowsStart() const { return m_header.size() + 9; }

    QByteArray m_header;      // the packet up to the row count
    QByteArray m_body;
    char *m_data = nullptr;
    qsizetype m_used = 0;
    qsizetype m_capacity = 0;
    qsizetype m_rows = 0;
    int m_columns;
};

} // namespace server
