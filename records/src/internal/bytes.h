#pragma once

#include <QtGlobal>

#include <cstring>

namespace records::internal {

// Copies `size` bytes. Most cells hold a few bytes, for which a call to
// memcpy costs more than the copy: up to 16 bytes are moved as two
// overlapping words (or three single bytes below 4).
inline void copyBytes(char *to, const char *from, qsizetype size)
{
    if (size >= 8) {
        if (size > 16) {
            std::memcpy(to, from, size_t(size));
            return;
        }
        quint64 head;
        quint64 tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + size - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
        quint32 head;
        quint32 tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + size - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + size - 4, &tail, 4);
    } else if (size > 0) {
        to[0] = from[0];
        to[size / 2] = from[size / 2];
        to[size - 1] = from[size - 1];
    }
}

} // namespace records::internal
