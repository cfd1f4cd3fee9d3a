#pragma once

#include <QtGlobal>

namespace records::internal {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8Sequence(const char *data, qsizetype size);

inline bool isValidUtf8(const char *data, qsizetype size)
{
    // Nearly every text is plain ASCII: one vectorisable pass decides that.
    unsigned char any = 0;
    for (qsizetype i = 0; i < size; ++i)
        any |= static_cast<unsigned char>(data[i]);
    return any < 0x80 || isValidUtf8Sequence(data, size);
}

// The number of UTF-16 code units the (valid) UTF-8 bytes decode to: the
// length a QString of them would have.
qsizetype utf16Length(const char *data, qsizetype size);

// True when the bytes hold a code point above U+FFFF (a 4-byte sequence):
// only then does UTF-8 byte order differ from UTF-16 code-unit order.
bool hasSupplementary(const char *data, qsizetype size);

} // namespace records::internal
