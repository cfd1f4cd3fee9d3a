/*
 * Turns the bytes of a CSV file into records of fields, each record with the line it starts on,
 * and a list of problems. The text must be UTF-8; its separator is guessed from the first line,
 * and one pass over the characters then splits it. Problems and records can come back together, so
 * a caller has to look at the problems before relying on the records.
 */
#include "server/csvreader.h"

#include <QStringDecoder>

namespace server {

namespace {

// The line (1-based) of a byte offset.
int lineOf(const QByteArray &bytes, qsizetype offset)
{
    return int(bytes.left(offset).count('\n')) + 1;
}

// The first offset at which the bytes stop being UTF-8, or -1.
qsizetype firstBadUtf8(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end count as an error instead of waiting for more
    // bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString whole = decoder.decode(bytes);
    if (!decoder.hasError())
        return -1;
    // Narrow it down line by line: a line decodes on its own, UTF-8 never
    // holding a line feed inside a character.
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QStringDecoder line(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString text = line.decode(QByteArrayView(bytes).sliced(start, end - start));
        // The result is the start of the bad line, not the bad byte; that is enough for lineOf(),
        // which counts the line feeds before it.
        if (line.hasError())
            return start;
        start = end + 1;
    }
    // Still not negative, so the file is refused even if no single line showed the error.
    return 0;
}

// Only the first line counts, and only outside quotes. A semicolon wins over a comma, and is also
// the answer when neither is found: "a,b" in quotes gives a semicolon.
QChar pickSeparator(QStringView text)
{
    bool quoted = false, semicolon = false, comma = false;
    for (QChar c : text) {
        if (c == u'\n')
            break;
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u';')
            semicolon = true;
        else if (!quoted && c == u',')
            comma = true;
    }
    return semicolon || !comma ? QChar(u';') : QChar(u',');
}

} // namespace

CsvFile readCsv(const QByteArray &input)
{
    CsvFile file;
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (const qsizetype bad = firstBadUtf8(bytes); bad >= 0) {
        file.problems.append({lineOf(bytes, bad), QStringLiteral("the file is not UTF-8 text (save it as UTF-8)")});
        return file;
    }
    const QString text = QString::fromUtf8(bytes);
    file.separator = pickSeparator(text);

    int line = 1;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        CsvRecord record;
        record.line = line;
        QString field;
        bool broken = false;
        bool endOfRecord = false;
        while (!endOfRecord) {
            // A quote opens a quoted field only as its first character; "a ""b""" reads as a "b".
            if (i < n && text[i] == u'"') {
                // Quoted: up to the closing quote; a doubled quote is one.
                const int opened = line;
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar c = text[i++];
                    if (c == u'"') {
                        if (i < n && text[i] == u'"') {
                            field += u'"';
                            ++i;
                        } else {
                            closed = true;
                            break;
                        }
                    } else {
                        if (c == u'\n')
                            ++line;
                        field += c;
                    }
                }
                // The open quote has swallowed the rest of the text, so there is nowhere to
                // resume.
                if (!closed) {
                    file.problems.append({opened, QStringLiteral("a quote opened here is never closed")});
                    return file;
                }
                // Skips the CR of a CRLF, which would otherwise count as text after the closing
                // quote.
                if (i < n && text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                    ++i;
                // Reading goes on after a misplaced quote, so the next record starts in the right
                // place.
                if (i < n && text[i] != file.separator && text[i] != u'\n') {
                    broken = true;
                }
            }
            // Unquoted part (or what follows a closing quote).
            while (i < n && text[i] != file.separator && text[i] != u'\n') {
                if (text[i] == u'"')
                    broken = true;
                field += text[i++];
            }
            if (field.endsWith(u'\r') && (i >= n || text[i] == u'\n'))
                field.chop(1);
            record.fields.append(field);
            field.clear();
            // After a separator the loop runs again even at the end of the text, so "a;" gives two
            // fields, the second empty.
            if (i < n && text[i] == file.separator) {
                ++i;
            } else {
                endOfRecord = true;
                if (i < n) {
                    ++i;   // the line feed
                    ++line;
                }
            }
        }
        if (broken) {
            file.problems.append({record.line, QStringLiteral("a quote in the middle of a field (a field holding "
                                                              "quotes is quoted whole, its quotes doubled)")});
            continue;
        }
        // Blank lines are dropped but were counted, so later line numbers still match the file.
        if (record.fields.size() == 1 && record.fields.first().trimmed().isEmpty())
            continue;
        file.records.append(record);
    }
    return file;
}

} // namespace server
