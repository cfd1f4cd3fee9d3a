#pragma once

#include <QString>
#include <QStringView>
#include <QVariantList>

namespace server {

// Texts from the wire are checked once, where they come in: no field of
// this system holds a control character (C0, DEL or C1), and PostgreSQL
// cannot store a NUL at all, so one is refused before it reaches the
// database, the same on both.

// Index of the first control character of `text`; -1 when there is none.
qsizetype controlCharacterAt(QStringView text);

// "contém um caractere de controle (U+0000) na posição 2": the refusal's
// words for the character at `index` of `text`.
QString controlCharacterText(QStringView text, qsizetype index);

// Every text among a call's arguments, inside arrays too. False with
// *message naming the argument (1-based) and the character.
bool argumentTextsAreClean(const QVariantList &arguments, QString *message);

} // namespace server
