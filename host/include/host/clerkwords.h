#pragma once

#include "host/export.h"

#include <QString>

namespace host {

// What the clerk reads when the record-set engine refuses an operation of a
// window's rule (a field written outside an edit, a filter it cannot read):
// a defect, whose engine text is for developers. The dispatcher shows it for
// every records::Error that reaches it, the engine's text logged and behind
// "Detalhes".
QTR_HOST_EXPORT QString ruleFailedText();

} // namespace host
