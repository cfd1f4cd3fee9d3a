/*
 * Forwards to the internal formatter, so callers need not include its header.
 */
#include "records/displayformat.h"

#include "internal/numberformat.h"

namespace records {

QString formatDisplayNumber(double value, const QString &pattern, const QLocale &locale)
{
    return internal::formatNumber(value, pattern, locale);
}

} // namespace records
