#include "storage/sqlite/utf8texts.h"

#include <sqlite3.h>

namespace server {

void Utf8Texts::clear()
{
    m_bytes.clear();
    m_ends.clear();
}

void Utf8Texts::reserve(qsizetype texts, qsizetype bytes)
{
    m_bytes.reserve(bytes);
    m_ends.reserve(size_t(texts));
}

void Utf8Texts::add(const QString &text)
{
    // Codes are plain ASCII as a rule: copied straight.
    const qsizetype start = m_bytes.size();
    m_bytes.resize(start + text.size());
    char *to = m_bytes.data() + start;
    for (const QChar ch : text) {
        if (ch.unicode() >= 0x80) {
            m_bytes.truncate(start);
            m_bytes += text.toUtf8();
            break;
        }
        *to++ = char(ch.unicode());
    }
    m_ends.push_back(m_bytes.size());
}

QByteArrayView Utf8Texts::span(size_t first, size_t last) const
{
    const qsizetype from = first == 0 ? 0 : m_ends[first - 1];
    return QByteArrayView(m_bytes.constData() + from, m_ends[last - 1] - from);
}

bool Utf8Texts::bind(sqlite3_stmt *statement, int at, size_t text) const
{
    const QByteArrayView bytes = span(text, text + 1);
    // A non-null pointer also for an empty text, which must not bind as NULL.
    return sqlite3_bind_text(statement, at, bytes.size() ? bytes.data() : "", int(bytes.size()), SQLITE_STATIC)
           == SQLITE_OK;
}

} // namespace server
