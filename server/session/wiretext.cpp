/*
 * Looks for control characters in the texts of a call's arguments and words the refusal.
 * argumentTextsAreClean() hands each argument to findControl(), which goes into nested lists and
 * asks controlCharacterAt() about each text. Positions are 0-based UTF-16 units in the code and
 * 1-based in the messages.
 */
#include "session/wiretext.h"

namespace server {

namespace {

bool isControl(char16_t c)
{
    // Tab and line breaks count as control characters too; a space (0x20) and a no-break space
    // (0xa0) do not.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The first control character of a value: its text and index, or false.
bool findControl(const QVariant &value, QString *text, qsizetype *index, int depth = 0)
{
    if (value.metaType().id() == QMetaType::QString) {
        const QString s = value.toString();
        const qsizetype at = controlCharacterAt(s);
        if (at < 0)
            return false;
        *text = s;
        *index = at;
        return true;
    }
    if (value.metaType().id() == QMetaType::QVariantList && depth < 16) {
        const QVariantList list = value.toList();
        for (const QVariant &item : list) {
            if (findControl(item, text, index, depth + 1))
                return true;
        }
    }
    return false;
}

} // namespace

qsizetype controlCharacterAt(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isControl(text.at(i).unicode()))
            return i;
    }
    return -1;
}

QString controlCharacterText(QStringView text, qsizetype index)
{
    // `index` must lie inside `text`, so -1 must not be passed on. A tab at index 0 reads "U+0009"
    // and "posição 1".
    return QStringLiteral("contém um caractere de controle (U+%1) na posição %2")
        .arg(int(text.at(index).unicode()), 4, 16, QLatin1Char('0'))
        .arg(index + 1);
}

bool argumentTextsAreClean(const QVariantList &arguments, QString *message)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString text;
        qsizetype index = -1;
        if (findControl(arguments.at(i), &text, &index)) {
            *message = QStringLiteral("O argumento %1 %2.").arg(i + 1).arg(controlCharacterText(text, index));
            return false;
        }
    }
    return true;
}

} // namespace server
