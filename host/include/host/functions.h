#pragma once

#include "host/export.h"

#include <QString>
#include <QVariant>

namespace host {

// `a` when `condition` holds, else `b`.
template<typename T>
T ChooseValue(bool condition, const T &a, const T &b)
{
    return condition ? a : b;
}
inline QString ChooseValue(bool condition, const QString &a, const QString &b)
{
    return condition ? a : b;
}
inline QString ChooseValue(bool condition, const char *a, const char *b)
{
    return QString::fromUtf8(condition ? a : b);
}
inline QVariant ChooseValue(bool condition, const QVariant &a, const QVariant &b)
{
    return condition ? a : b;
}

// True for the empty text and for a text of blanks only (spaces, tabs, line
// breaks and other control characters).
QTR_HOST_EXPORT bool IsBlank(const QString &text);

// A code normalised to `length` characters: blanks around it removed, then
// zeros added on the left up to the length ("1" -> "0001", " 12 " -> "0012",
// "A1" -> "00A1"). A code already longer than the length after trimming is
// returned trimmed but otherwise unchanged, so the lookup that follows fails
// visibly instead of matching a cut code. A blank text gives "" (nothing to
// pad); `length` <= 0 only trims.
QTR_HOST_EXPORT QString FitCode(const QString &text, int length);

} // namespace host
