// Bytes from a peer as the server reads them: split into frames (at the
// pre-login limit and at a call's), each frame decoded as a message. Every
// input ends with frames and verdicts, never a fault; a message decoded
// and written again decodes to the same type.

#include "protocol/frame.h"
#include "protocol/message.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    protocol::Message message;
    protocol::DecodeFailure failure;
    if (protocol::decodeMessage(QByteArray(bytes, qsizetype(size)), &message, &failure)) {
        QByteArray body;
        QString error;
        protocol::Message back;
        if (protocol::encodeMessage(message, &body, &error)
            && (!protocol::decodeMessage(body, &back, &failure) || back.type != message.type))
            std::abort();
    }
    for (const qint64 limit : {qint64(8 * 1024), qint64(1 << 20)}) {
        protocol::FrameReader reader(limit);
        // In uneven pieces, as a socket gives them.
        size_t at = 0;
        for (size_t piece = 1; at < size; piece = piece * 3 % 61 + 1) {
            const size_t n = std::min(piece, size - at);
            reader.feed(bytes + at, qint64(n));
            at += n;
            while (reader.hasFrame())
                protocol::decodeMessage(reader.takeFrame(), &message, &failure);
        }
    }
    return 0;
}
