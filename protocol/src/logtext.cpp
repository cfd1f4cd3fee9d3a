/*
 * Makes a text fit for one log line: cuts it to maxChars, puts question marks for control
 * characters and line separators, and marks a cut with three dots.
 */
#include "protocol/logtext.h"

namespace protocol {

QString logText(const QString &text, qsizetype maxChars)
{
    QString out = text.left(maxChars);
    for (QChar &c : out) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph)
            c = u'?';
    }
    if (text.size() > maxChars)
        out += QStringLiteral("...");
    return out;
}

} // namespace protocol
