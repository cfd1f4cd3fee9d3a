#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

struct sqlite3_stmt;

namespace server {

// Texts in UTF-8 one after the other in one buffer, bound to SQLite
// statements from it without a copy. SQLite holds its texts in UTF-8 and
// converts a text bound in UTF-16 at every step; a receipt binds hundreds
// of thousands of short codes. The buffer must not change between a bind
// and the statement's step.
class Utf8Texts
{
public:
    void clear();
    void reserve(qsizetype texts, qsizetype bytes);
    void add(const QString &text);
    size_t size() const { return m_ends.size(); }
    // The bytes of texts [first, last), one after the other.
    QByteArrayView span(size_t first, size_t last) const;
    // Text `text` bound at parameter `at`; false when SQLite refuses it.
    bool bind(sqlite3_stmt *statement, int at, size_t text) const;

private:
    QByteArray m_bytes;
    std::vector<qsizetype> m_ends;
};

} // namespace server
