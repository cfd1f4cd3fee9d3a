#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace records::internal {

// Conversions between the field kinds and their text forms, shared by field
// reads, writes and display.

// A number typed as text: "12,5", "12.5", "-3", "1.234,56", "1e3".
// Blanks around it are ignored. Empty or not a number gives nullopt.
std::optional<double> parseNumber(const QString &text);

// A float without a display format: up to 15 significant digits, the
// default locale's decimal separator, no grouping.
QString generalNumberText(double value, const QLocale &locale = QLocale());

// "dd/MM/yyyy", plus " HH:mm:ss" when there is a time of day; empty for an
// invalid date-time.
QString dateTimeText(const QDateTime &value);

// "dd/MM/yyyy[ HH:mm[:ss]]" or ISO 8601. Invalid when it is neither.
QDateTime parseDateTime(const QString &text);

} // namespace records::internal
