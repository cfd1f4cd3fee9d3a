#pragma once

#include "records/export.h"
#include "records/field.h"

#include <QByteArray>
#include <QString>

namespace records {

// Writes a packet in a layout straight from values into its bytes, with no
// QVariant per cell and no list per row: a server streaming database rows
// into an answer. The bytes are those encodePacket() writes for the same
// rows (heads in their shortest form, doubles in 8 bytes, texts in one UTF-8
// chunk), so a reader cannot tell which path made a packet. Cells go in
// layout order, one row at a time; the row count is written in front when
// the packet is taken.
class QTR_RECORDS_EXPORT PacketStream
{
public:
    explicit PacketStream(const Layout &layout);
    PacketStream(const PacketStream &) = delete;
    PacketStream &operator=(const PacketStream &) = delete;

    void reserve(qsizetype bytes) { m_body.reserve(bytes); }
    qsizetype rowCount() const { return m_rows; }

    void beginRow();
    // UTF-8 bytes as a database gave them. Bytes that are not well-formed
    // UTF-8 are not copied: the caller converts them as the text drivers do
    // and gives the result to text(QString).
    [[nodiscard]] bool utf8(const char *data, qsizetype size);
    void text(const QString &value);
    void number(double value);
    void null();
    // The bytes of a cell prepared once (constant texts, repeated values).
    void raw(const QByteArray &cell) { append(cell.constData(), cell.size()); }

    // The whole packet; the stream is empty afterwards.
    QByteArray take();

    // A text cell's bytes, for raw().
    static QByteArray textCell(const QString &value);
    // RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF;
    // the check every packet text is read with.
    static bool wellFormedUtf8(const char *data, qsizetype size);

private:
    void head(unsigned major, quint64 value);
    void append(const char *data, qsizetype size);
    char *room(qsizetype size);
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

} // namespace records
