#pragma once

#include "records/field.h"
#include "internal/utf8.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace records::internal {

// A direct reader for the rows of a packet in the form our writer gives
// them: definite-length row arrays of definite-length text strings, floats,
// small integers and nulls. QCborStreamReader costs some 5,000 instructions
// per item row; this costs a few hundred, which is what makes a load of
// millions of rows take a second rather than several.
//
// It never reports an error: on anything it does not expect (another
// encoding, damage, a value its sink refuses) it declines, and the caller
// reads the whole packet again with QCborStreamReader, which accepts every
// valid encoding and words the error. So it need only be right about what
// it accepts: exactly what the full reader would accept, decoded the same.
// Every length is checked against the end of the input before it is used.
class FastRows
{
public:
    FastRows(const char *begin, const char *end) : m_p(reinterpret_cast<const unsigned char *>(begin)),
        m_end(reinterpret_cast<const unsigned char *>(end))
    {
    }

    // Reads the rows array; true when every row reached the sink. Position()
    // is then just past the array.
    template <class Sink>
    bool read(Sink &sink, const QList<FieldDef> &fields, const std::vector<bool> &wanted);

    const char *position() const { return reinterpret_cast<const char *>(m_p); }

private:
    // True for plain ASCII, a word at a time; words may run past the text
    // but never past the input.
    bool isAscii(const unsigned char *p, qsizetype size) const
    {
        quint64 high = 0;
        qsizetype i = 0;
        for (; i + 8 <= size; i += 8) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            high |= word;
        }
        if (i < size) {
            if (m_end - (p + i) >= 8) {
                quint64 word;
                std::memcpy(&word, p + i, 8);
                high |= word & (~quint64(0) >> (8 * (8 - (size - i))));
            } else {
                for (; i < size; ++i)
                    high |= p[i];
            }
        }
        return (high & 0x8080808080808080ull) == 0;
    }

    // The argument of a head byte with additional information up to 27;
    // false for indefinite lengths, reserved values or input too short.
    bool argument(unsigned info, quint64 *value)
    {
        if (info < 24) {
            *value = info;
            return true;
        }
        const int bytes = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (bytes == 0 || m_end - m_p < bytes)
            return false;
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | m_p[i];
        m_p += bytes;
        *value = v;
        return true;
    }

    const unsigned char *m_p;
    const unsigned char *m_end;
    std::vector<char> m_padded; // a text near the input's end, copied so it can be over-read
};

template <class Sink>
bool FastRows::read(Sink &sink, const QList<FieldDef> &fields, const std::vector<bool> &wanted)
{
    const qsizetype columns = fields.size();
    if (m_p >= m_end || (*m_p >> 5) != 4)
        return false;
    quint64 rows;
    if (!argument(*m_p++ & 0x1f, &rows) || rows > quint64(m_end - m_p) / quint64(1 + columns))
        return false;
    std::vector<unsigned char> isText(static_cast<size_t>(columns));
    std::vector<unsigned char> keeps(static_cast<size_t>(columns));
    std::vector<qsizetype> limit(static_cast<size_t>(columns));
    for (qsizetype c = 0; c < columns; ++c) {
        isText[size_t(c)] = fields.at(c).kind == FieldKind::Text;
        keeps[size_t(c)] = wanted[size_t(c)];
        limit[size_t(c)] = wanted[size_t(c)] ? sink.byteLimit(int(c)) : 0;
    }
    QString ignored;
    for (quint64 row = 0; row < rows; ++row) {
        quint64 cells;
        if (m_p >= m_end || (*m_p >> 5) != 4 || !argument(*m_p++ & 0x1f, &cells)
            || cells != quint64(columns))
            return false;
        for (qsizetype c = 0; c < columns; ++c) {
            if (m_p >= m_end)
                return false;
            const unsigned char head = *m_p;
            const bool keep = keeps[size_t(c)];
            if (head == 0xf6) { // null
                ++m_p;
                if (keep && !sink.null(int(c), &ignored))
                    return false;
                continue;
            }
            if (isText[size_t(c)]) {
                quint64 size;
                ++m_p;
                if ((head >> 5) != 3 || !argument(head & 0x1f, &size) || size > quint64(m_end - m_p))
                    return false;
                const char *text = reinterpret_cast<const char *>(m_p);
                const auto length = qsizetype(size);
                m_p += size;
                if (!isAscii(m_p - length, length) && !isValidUtf8Sequence(text, length))
                    return false;
                if (!keep)
                    continue;
                if (limit[size_t(c)] > 0 && length >= limit[size_t(c)])
                    return false;
                if (m_end - m_p < 8) { // the sink may read 7 bytes past the text
                    m_padded.assign(text, text + length);
                    m_padded.resize(size_t(length) + 8);
                    text = m_padded.data();
                }
                if (!sink.text(int(c), text, length, &ignored))
                    return false;
                continue;
            }
            double value;
            if (head == 0xfb) {
                if (m_end - m_p < 9)
                    return false;
                const quint64 bits = qFromBigEndian<quint64>(m_p + 1);
                std::memcpy(&value, &bits, sizeof value);
                m_p += 9;
            } else if (head == 0xfa) {
                if (m_end - m_p < 5)
                    return false;
                const quint32 bits = qFromBigEndian<quint32>(m_p + 1);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                value = double(f);
                m_p += 5;
            } else if ((head >> 5) <= 1 && (head & 0x1f) <= 26) { // integers up to 32 bits
                quint64 n;
                ++m_p;
                if (!argument(head & 0x1f, &n))
                    return false;
                value = (head >> 5) == 0 ? double(n) : -1.0 - double(n);
            } else {
                return false;
            }
            if (keep && !sink.number(int(c), value, &ignored))
                return false;
        }
        if (!sink.endRow(&ignored))
            return false;
    }
    return true;
}

} // namespace records::internal
