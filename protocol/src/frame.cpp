/*
 * Puts a 32-bit big-endian length before a body, and cuts a received byte stream back into bodies.
 * The reader switches between filling the header and filling the body, keeps partial data between
 * calls and queues finished bodies until they are taken. A length is judged before memory is
 * reserved for it, and a refused length ends the reading.
 */
#include "protocol/frame.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

namespace protocol {

QByteArray encodeFrame(const QByteArray &body)
{
    QByteArray frame(FrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body);
    return frame;
}

QByteArray frameHeader(qsizetype bodySize)
{
    QByteArray header(FrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(quint32(bodySize), header.data());
    return header;
}

// The limit is kept between 1 and the largest length a 32-bit header can state.
FrameReader::FrameReader(qint64 maxBodyBytes)
    : m_max(std::clamp<qint64>(maxBodyBytes, 1, 0xFFFFFFFFll))
{
}

void FrameReader::setMaxBodyBytes(qint64 maxBodyBytes)
{
    m_max = std::clamp<qint64>(maxBodyBytes, 1, 0xFFFFFFFFll);
}

void FrameReader::reset()
{
    m_headerFill = 0;
    m_expected = 0;
    m_body.clear();
    m_ready.clear();
    m_error.clear();
    m_tooLarge = false;
}

QByteArray FrameReader::takeFrame()
{
    return m_ready.isEmpty() ? QByteArray() : m_ready.takeFirst();
}

// Takes pieces of any size, cut anywhere. With a 3-byte body, a first piece of 5 bytes fills the
// header and one body byte, leaving m_expected at 2; the next 2 bytes complete the frame, and
// further bytes start a new header.
bool FrameReader::feed(const char *data, qint64 size)
{
    if (failed())
        return false;
    while (size > 0) {
        if (m_expected == 0) {
            const int take = int(std::min<qint64>(FrameHeaderBytes - m_headerFill, size));
            std::copy_n(data, take, m_header + m_headerFill);
            m_headerFill += take;
            data += take;
            size -= take;
            if (m_headerFill < FrameHeaderBytes)
                return true;
            m_headerFill = 0;
            const qint64 length = qFromBigEndian<quint32>(m_header);
            // Zero in m_expected means that a header is being read, so an empty body could not be
            // told from that state.
            if (length == 0) {
                m_error = QStringLiteral("empty frame");
                return false;
            }
            if (length > m_max) {
                m_tooLarge = true;
                m_error = QStringLiteral("frame of %1 bytes exceeds the limit of %2 bytes")
                              .arg(length).arg(m_max);
                return false;
            }
            // Asked before the reserve below, so that a refused frame costs no memory for its
            // body.
            if (m_admit && !m_admit(length)) {
                m_overBudget = true;
                m_error = QStringLiteral("no room on the server for a frame of %1 bytes now").arg(length);
                return false;
            }
            m_expected = length;
            m_body.clear();
            // The length is within the limit: take the body in one piece.
            m_body.reserve(qsizetype(length));
            continue;
        }
        const qint64 take = std::min(m_expected, size);
        m_body.append(data, take);
        data += take;
        size -= take;
        m_expected -= take;
        if (m_expected == 0)
            m_ready.append(std::exchange(m_body, QByteArray()));
    }
    return true;
}

} // namespace protocol
