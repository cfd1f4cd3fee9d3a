#pragma once

#include "protocol/export.h"

#include <QString>

namespace protocol {

// A text from a peer (an operator name, a method name) made safe for a log
// line: control characters become '?', so a peer cannot forge lines, and it
// is cut to `maxChars` with "..." appended.
QTR_PROTOCOL_EXPORT QString logText(const QString &text, qsizetype maxChars = 64);

} // namespace protocol
