/*
 * Keeps an ordered list of texts under keys, read from "key|text" strings, and shows them through
 * the presenter. Entries come in through one parser that throws on bad input, and lookups scan
 * from the front, so with duplicate keys the first entry wins.
 */
#include "host/keyedtextlist.h"

#include "host/errors.h"

#include <QApplication>

namespace host {

KeyedTextList::KeyedTextList(QObject *parent)
    : QObject(parent)
{
}

KeyedTextList::~KeyedTextList() = default;

KeyedTextList::Entry KeyedTextList::parse(const QString &entry, const QString &listName)
{
    const qsizetype bar = entry.indexOf(QLatin1Char('|'));
    // Rejects both a missing bar (-1) and an empty key (0). Only the first bar splits: "A|B|C"
    // gives key "A" and text "B|C", and "A|" gives an empty text.
    if (bar <= 0) {
        throw Failure(QStringLiteral("Entrada inválida na lista de textos %1: \"%2\" "
                                     "(esperado chave|texto).")
                          .arg(listName, entry));
    }
    return Entry{entry.left(bar), entry.mid(bar + 1)};
}

void KeyedTextList::setItems(const QStringList &entries)
{
    QList<Entry> parsed;
    parsed.reserve(entries.size());
    for (const QString &entry : entries)
        parsed.append(parse(entry, objectName()));
    // Replaced only after every entry has parsed, so a bad one throws and leaves the old list
    // whole.
    m_entries = std::move(parsed);
}

void KeyedTextList::add(const QString &entry)
{
    m_entries.append(parse(entry, objectName()));
}

QStringList KeyedTextList::items() const
{
    QStringList out;
    out.reserve(m_entries.size());
    // A key cannot contain a bar, so setItems() reads these strings back to the same entries.
    for (const Entry &entry : m_entries)
        out.append(entry.key + QLatin1Char('|') + entry.text);
    return out;
}

void KeyedTextList::clear()
{
    m_entries.clear();
}

bool KeyedTextList::contains(const QString &key) const
{
    for (const Entry &entry : m_entries) {
        if (entry.key == key)
            return true;
    }
    return false;
}

QString KeyedTextList::TextOf(const QString &key) const
{
    for (const Entry &entry : m_entries) {
        if (entry.key == key)
            return entry.text;
    }
    // A missing key is an error here; contains() asks without throwing.
    throw Failure(QStringLiteral("Texto \"%1\" não encontrado na lista %2.").arg(key, objectName()));
}

bool KeyedTextList::ShowText(const QString &key, Presenter::Kind kind, MessageButtons buttons,
                             int help) const
{
    Q_UNUSED(help)
    const QString text = TextOf(key);
    QWidget *parent = QApplication::activeWindow();
    // For YesNo the result is the user's answer and kind is not used; any other choice shows a
    // message and returns true.
    if (buttons == MessageButtons::YesNo)
        return presenter().ask(text, parent);
    presenter().showMessage(kind, text, parent);
    return true;
}

} // namespace host
