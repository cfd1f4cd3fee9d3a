#pragma once

#include <QtGlobal>

namespace records::internal {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8(const char *data, qsizetype size);

// The number of UTF-16 code units the (valid) UTF-8 bytes decode to: the
// length a QString of them would have.
qsizetype utf16Length(const char *data, qsizetype size);

// True when the bytes hold a code point above U+FFFF (a 4-byte sequence):
// only then does UTF-8 byte order differ from UTF-16 code-unit order.
bool hasSupplementary(const char *data, qsizetype size);

} // namespace records::internal
