#pragma once

#include <QLocale>
#include <QString>

namespace records::internal {

// Formats a float through a display pattern: '0' a digit always shown, '#'
// a digit shown when significant, ',' in the integer part groups thousands,
// '.' the decimal separator; other characters (or text in quotes) before or
// after the digits are literal. Up to three sections split by ';' give the
// forms for positive, negative (shown without a sign) and zero values.
// Separators come from `locale`. An empty pattern gives the general form.
QString formatNumber(double value, const QString &pattern, const QLocale &locale = QLocale());

} // namespace records::internal
