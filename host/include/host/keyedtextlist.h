#pragma once

#include "host/export.h"
#include "host/presenter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace host {

enum class MessageButtons { Ok, YesNo };

// A window's list of texts by key. Each entry is stored as the key, a
// vertical bar and the text ("Filial_n_cad|Filial não cadastrada"); the text
// runs to the end of the entry and may itself hold bars. Keys are compared
// exactly (case-sensitive); with a key twice, the first entry wins.
class QTR_HOST_EXPORT KeyedTextList : public QObject
{
    Q_OBJECT

public:
    explicit KeyedTextList(QObject *parent = nullptr);
    ~KeyedTextList() override;

    // Replaces the entries. An entry without a bar or with an empty key throws
    // host::Failure naming it, and the list keeps its previous entries.
    void setItems(const QStringList &entries);
    // Appends one entry (same rule).
    void add(const QString &entry);
    QStringList items() const;
    int count() const { return int(m_entries.size()); }
    void clear();

    // The text of `key`. A key the list lacks throws host::Failure naming the
    // key and the list, so a mistyped key is reported instead of showing an
    // empty box.
    QString TextOf(const QString &key) const;
    bool contains(const QString &key) const;

    // Shows the text of `key` through the presenter as a message of `kind`.
    // With MessageButtons::YesNo it is a question and returns the answer;
    // with Ok it returns true once the box is closed. `help` is a help
    // context number, kept for the call's form: there is no help system.
    bool ShowText(const QString &key, Presenter::Kind kind = Presenter::Kind::Information,
                  MessageButtons buttons = MessageButtons::Ok, int help = 0) const;

private:
    struct Entry
    {
        QString key;
        QString text;
    };
    static Entry parse(const QString &entry, const QString &listName);
    QList<Entry> m_entries;
};

} // namespace host
