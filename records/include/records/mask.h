#pragma once

#include "records/export.h"

#include <QString>

namespace records {

// Shows a raw text through an edit mask written in QLineEdit::inputMask
// notation, the way a grid shows a masked field. The raw value holds no
// literals: each character fills the next mask position in turn, and the
// mask's literals are put between them (mask "99.99.999", raw "0102003"
// gives "01.02.003"; raw "0102" gives "01.02"). Case conversions of the mask
// (> < !) apply. A raw value that does not fit (a character its position
// does not accept, or more characters than positions) is returned
// unchanged, as is any value under an empty mask.
QTR_RECORDS_EXPORT QString formatThroughMask(const QString &mask, const QString &raw);

} // namespace records
