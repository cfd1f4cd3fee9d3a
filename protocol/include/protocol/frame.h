#pragma once

#include "protocol/export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace protocol {

// A frame is a 4-byte big-endian body length followed by the body (one CBOR
// message). Bodies are 1 to the receiver's limit bytes long.
inline constexpr int FrameHeaderBytes = 4;

// The frame for a body. The caller keeps the body within the peer's limit.
QTR_PROTOCOL_EXPORT QByteArray encodeFrame(const QByteArray &body);
// The frame's header alone, for a writer that sends the body after it
// (a large body is then not copied into a frame first).
QTR_PROTOCOL_EXPORT QByteArray frameHeader(qsizetype bodySize);

// Splits a byte stream into frame bodies. The declared length is checked
// against the limit as soon as its four bytes are in, before anything is
// allocated for the body, and the body buffer only ever holds bytes that
// really arrived. After a failure the reader stays failed: the stream can no
// longer be trusted and the connection has to go.
class QTR_PROTOCOL_EXPORT FrameReader
{
public:
    explicit FrameReader(qint64 maxBodyBytes);

    // Feeds received bytes. False once the stream is broken (errorString()
    // says why); bodies completed before the fault stay available.
    bool feed(const char *data, qint64 size);
    bool feed(const QByteArray &data) { return feed(data.constData(), data.size()); }

    bool hasFrame() const { return !m_ready.isEmpty(); }
    QByteArray takeFrame();              // oldest complete body; empty when none

    bool failed() const { return !m_error.isEmpty(); }
    bool tooLarge() const { return m_tooLarge; }
    QString errorString() const { return m_error; }
    bool isMidFrame() const { return m_headerFill > 0 || m_expected > 0; }
    qint64 maxBodyBytes() const { return m_max; }
    // The limit for frames whose header has not been read yet.
    void setMaxBodyBytes(qint64 maxBodyBytes);
    // Asked, before a body is allocated, whether `bytes` more may be held
    // now; a refusal breaks the stream (overBudget() then true).
    void setAdmission(std::function<bool(qint64 bytes)> admit) { m_admit = std::move(admit); }
    bool overBudget() const { return m_overBudget; }
    void reset();

private:
    qint64 m_max;
    char m_header[FrameHeaderBytes] = {};
    int m_headerFill = 0;
    qint64 m_expected = 0;               // body bytes still due for the current frame
    QByteArray m_body;
    QList<QByteArray> m_ready;
    QString m_error;
    bool m_tooLarge = false;
    bool m_overBudget = false;
    std::function<bool(qint64)> m_admit;
};

} // namespace protocol
