/*
 * Turns named SQL parameters into '?' markers in one pass from left to right. Quoted texts,
 * comments and dollar-quoted texts are copied whole, so nothing inside them is taken for a
 * parameter. The output keeps the order of appearance, which is what binding by position needs,
 * and an error is reported in the result beside the text.
 */
#include "data/internal/sqlparameters.h"

namespace host::internal {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Length of a dollar-quote tag ("$$" or "$tag$") starting at `at`; 0 if none.
qsizetype dollarTagLength(const QString &sql, qsizetype at)
{
    // "$$" gives 2 and "$tag$" gives 5. "$1" gives 0, since a digit cannot start a tag, and is
    // copied as plain text.
    qsizetype i = at + 1;
    if (i < sql.size() && isNameStart(sql.at(i))) {
        while (i < sql.size() && isNameChar(sql.at(i)))
            ++i;
    }
    if (i < sql.size() && sql.at(i) == u'$')
        return i - at + 1;
    return 0;
}

} // namespace

ParsedSql parseSqlParameters(const QString &sql)
{
    ParsedSql out;
    out.text.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;

    // Copies a run that ends with `close` (doubled closers stay inside).
    auto copyQuoted = [&](QChar close) {
        // The opening quote is copied first, or the loop would take it for the closing one.
        out.text += sql.at(i++);
        while (i < n) {
            const QChar c = sql.at(i++);
            out.text += c;
            if (c == close) {
                // In 'it''s' the second quote is followed by another, so both are copied and the
                // run goes on to the last quote. An unclosed run reaches the end of the SQL.
                if (i < n && sql.at(i) == close) {
                    out.text += sql.at(i++);
                    continue;
                }
                return;
            }
        }
    };

    while (i < n) {
        const QChar c = sql.at(i);
        if (c == u'\'' || c == u'"') {
            copyQuoted(c);
        } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
            const qsizetype end = sql.indexOf(u'\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out.text += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out.text += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u'$' && dollarTagLength(sql, i) > 0) {
            const qsizetype tagLength = dollarTagLength(sql, i);
            const QString tag = sql.mid(i, tagLength);
            const qsizetype end = sql.indexOf(tag, i + tagLength);
            const qsizetype stop = end < 0 ? n : end + tagLength;
            out.text += QStringView(sql).mid(i, stop - i);
            i = stop;
        } else if (c == u':' && i + 1 < n && sql.at(i + 1) == u':') {
            // Both colons are taken at once; otherwise the second one in "x::int" would start a
            // parameter named INT.
            out.text += QStringLiteral("::");
            i += 2;
        } else if (c == u':' && i + 1 < n && isNameStart(sql.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < n && isNameChar(sql.at(end)))
                ++end;
            // "a = :id OR b = :Id" becomes "a = ? OR b = ?", with occurrences ID, ID and names ID.
            const QString name = sql.mid(i + 1, end - i - 1).toUpper();
            out.occurrences.append(name);
            if (!out.names.contains(name))
                out.names.append(name);
            out.text += u'?';
            i = end;
        } else if (c == u'?') {
            // The scan goes on, so the text is complete even when refused; callers must test error
            // before using it.
            out.error = QStringLiteral("a consulta contém '?' fora de um texto; use parâmetros "
                                       "com nome (:NOME)");
            out.text += c;
            ++i;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

} // namespace host::internal
