/*
 * Tests text for blankness and pads codes with zeros; both count every character up to U+0020 and
 * the other Unicode spaces as blank.
 */
#include "host/functions.h"

namespace host {

namespace {

bool isBlankChar(QChar c)
{
    return c.unicode() <= 0x20 || c.isSpace();
}

} // namespace

bool IsBlank(const QString &text)
{
    for (QChar c : text) {
        if (!isBlankChar(c))
            return false;
    }
    return true;
}

QString FitCode(const QString &text, int length)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankChar(text.at(begin)))
        ++begin;
    while (end > begin && isBlankChar(text.at(end - 1)))
        --end;
    const QString code = text.mid(begin, end - begin);
    // " 42 " fitted to 5 gives "00042". Blank text stays empty, and a longer code is kept whole.
    if (code.isEmpty() || length <= 0 || code.size() >= length)
        return code;
    return QString(length - code.size(), QLatin1Char('0')) + code;
}

} // namespace host
