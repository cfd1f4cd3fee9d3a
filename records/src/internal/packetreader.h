#pragma once

#include "records/field.h"
#include "internal/fastrows.h"
#include "internal/utf8.h"

#include <QByteArray>
#include <QCborStreamReader>
#include <QString>

#include <cstring>
#include <vector>

namespace records::internal {

// Reading of the packet layout written by packetwriter.h. The framing (top
// map, fields, row arrays) is read here; what becomes of the cells is up to
// a sink:
//
//   bool columns(const QList<FieldDef> &packetFields, quint64 rowsHint,
//                std::vector<bool> *wanted, QString *error);
//   bool text(int column, const char *utf8, qsizetype size, QString *error);
//   bool number(int column, double value, QString *error);
//   bool null(int column, QString *error);
//   bool endRow(QString *error);
//   qsizetype byteLimit(int column);  // > 0: refuse a text of this many bytes or more
//
// `column` indexes the packet's fields; cells of unwanted columns are read
// and dropped without reaching the sink. Every length in the input is
// checked against the bytes that remain before anything is sized by it.
class PacketReader
{
public:
    // Text handed to a sink may be read this many bytes past its end.
    static constexpr qsizetype TextPadding = 8;

    explicit PacketReader(const QByteArray &bytes) : m_bytes(bytes), m_reader(bytes) {}
    PacketReader(const PacketReader &) = delete;
    PacketReader &operator=(const PacketReader &) = delete;

    // Reads the whole packet into the sink; false and a message on failure.
    // With `declined`, the rows are read by FastRows when they allow it; if
    // they do not, read() returns false with *declined set, and the caller
    // starts over with a fresh reader and sink and no `declined`.
    template <class Sink>
    bool read(Sink &sink, QString *error, bool *declined = nullptr);

    qint64 remaining() const { return m_bytes.size() - m_reader.currentOffset(); }

private:
    template <class Sink>
    bool readRows(Sink &sink, const QList<FieldDef> &fields, const std::vector<bool> &wanted,
                  QString *error);
    // What the row loop needs to know of a column, looked up once.
    struct Column
    {
        const FieldDef *def;
        bool text;
        bool keep;
        qsizetype byteLimit;
    };
    template <class Sink>
    bool readCell(Sink &sink, const Column &c, int column, quint64 rowNumber, QString *error);
    bool fail(const QString &message, QString *error);
    // A row of another number of cells than fields: a fault of the
    // packet's shape, which a sink may want to know as such
    // (void rowShapeFault(const QString &message)).
    template <class Sink>
    bool rowFault(Sink &sink, const QString &message, QString *error)
    {
        if constexpr (requires { sink.rowShapeFault(message); })
            sink.rowShapeFault(message);
        return fail(message, error);
    }
    bool damaged(QString *error);
    bool readKey(QString *key, QString *error);
    bool readShortText(QString *out, qsizetype maxBytes, const char *what, QString *error);
    // Reads a text cell into m_text. With a capacity (a wanted field of
    // declared size), a text of more bytes than the field could hold is
    // refused without asking for its length first; that saves a call per cell.
    bool readCellText(qsizetype capacity, const FieldDef &def, quint64 rowNumber, QString *error);
    bool readUnboundedText(QString *error);
    bool tooLong(const FieldDef &def, quint64 rowNumber, QString *error);
    bool skipValue(int depth, QString *error);
    bool readFields(QList<FieldDef> *fields, QString *error);
    static QString describe(const QCborStreamReader &reader);

    const QByteArray m_bytes;
    QCborStreamReader m_reader;
    std::vector<char> m_text; // the last text cell read: m_textSize bytes
    qsizetype m_textSize = 0;
};

template <class Sink>
bool PacketReader::read(Sink &sink, QString *error, bool *declined)
{
    QCborStreamReader &r = m_reader;
    if (m_bytes.isEmpty())
        return fail(QStringLiteral("the packet is empty"), error);
    if (!r.isMap())
        return fail(QStringLiteral("the packet does not start with a map (found %1)").arg(describe(r)),
                    error);
    const bool definiteMap = r.isLengthKnown();
    const quint64 pairs = definiteMap ? r.length() : 0;
    quint64 pairsRead = 0;
    if (!r.enterContainer())
        return fail(QStringLiteral("the packet's map cannot be read"), error);

    bool haveFormat = false, haveVersion = false, haveRows = false;
    QList<FieldDef> fields;
    bool haveFields = false;
    std::vector<bool> wanted;
    while (r.lastError() == QCborError::NoError && r.hasNext()) {
        QString key;
        if (!readKey(&key, error))
            return false;
        ++pairsRead;
        if (key == QLatin1String("format")) {
            QString format;
            if (!readShortText(&format, 64, "format", error))
                return false;
            if (format != QLatin1String("qtr-records"))
                return fail(QStringLiteral("unknown packet format \"%1\"").arg(format), error);
            haveFormat = true;
        } else if (key == QLatin1String("version")) {
            if (!r.isUnsignedInteger())
                return fail(QStringLiteral("the version is not a number"), error);
            const quint64 version = r.toUnsignedInteger();
            if (version != 1)
                return fail(QStringLiteral("packet version %1 is not supported (1 is)").arg(version), error);
            r.next();
            haveVersion = true;
        } else if (key == QLatin1String("fields")) {
            if (haveFields)
                return fail(QStringLiteral("the fields are given twice"), error);
            if (!readFields(&fields, error))
                return false;
            haveFields = true;
        } else if (key == QLatin1String("rows")) {
            if (!haveFormat || !haveVersion || !haveFields)
                return fail(QStringLiteral("the rows come before the format, version and fields"), error);
            if (haveRows)
                return fail(QStringLiteral("the rows are given twice"), error);
            if (!r.isArray())
                return fail(QStringLiteral("the rows are not an array (found %1)").arg(describe(r)), error);
            const qsizetype columns = fields.size();
            // Each row takes at least one byte, and each of its cells one more.
            const quint64 capacity = quint64(remaining()) / quint64(1 + columns);
            quint64 hint = 0;
            if (r.isLengthKnown()) {
                hint = r.length();
                if (hint > capacity)
                    return fail(QStringLiteral("the packet claims %1 rows, more than its size can hold")
                                    .arg(hint),
                                error);
            }
            wanted.assign(size_t(columns), true);
            if (!sink.columns(fields, hint, &wanted, error))
                return false;
            if (declined) {
                // The fast rows must also end the packet, as our writer ends it.
                const char *begin = m_bytes.constData() + r.currentOffset();
                const char *end = m_bytes.constData() + m_bytes.size();
                FastRows rows(begin, end);
                bool done = rows.read(sink, fields, wanted);
                const char *stop = rows.position();
                if (done && definiteMap)
                    done = pairsRead == pairs && stop == end;
                else if (done)
                    done = end - stop == 1 && static_cast<unsigned char>(*stop) == 0xff;
                if (done && (!haveFormat || !haveVersion))
                    done = false;
                *declined = !done;
                return done;
            }
            if (!readRows(sink, fields, wanted, error))
                return false;
            haveRows = true;
        } else {
            if (!skipValue(0, error))
                return false;
        }
    }
    if (r.lastError() != QCborError::NoError || !r.leaveContainer())
        return damaged(error);
    if (!haveFormat)
        return fail(QStringLiteral("the packet has no format tag"), error);
    if (!haveVersion)
        return fail(QStringLiteral("the packet has no version"), error);
    if (!haveFields)
        return fail(QStringLiteral("the packet has no fields"), error);
    if (!haveRows)
        return fail(QStringLiteral("the packet has no rows"), error);
    if (remaining() != 0)
        return fail(QStringLiteral("%1 bytes follow the end of the packet").arg(remaining()), error);
    return true;
}

inline bool PacketReader::readCellText(qsizetype capacity, const FieldDef &def, quint64 rowNumber,
                                       QString *error)
{
    if (capacity <= 0)
        return readUnboundedText(error);
    m_textSize = 0;
    if (m_text.size() < size_t(capacity + TextPadding))
        m_text.resize(size_t(capacity + TextPadding));
    for (;;) {
        // A chunk that fills what is left was longer than the field allows
        // (the reader drops what does not fit).
        const auto result = m_reader.readStringChunk(m_text.data() + m_textSize, capacity - m_textSize);
        if (result.status == QCborStreamReader::EndOfString)
            break;
        if (result.status == QCborStreamReader::Error)
            return damaged(error);
        m_textSize += result.data;
        if (m_textSize >= capacity)
            return tooLong(def, rowNumber, error);
    }
    // ASCII a word at a time (the padding makes the last word readable).
    const char *p = m_text.data();
    quint64 high = 0;
    qsizetype i = 0;
    for (; i + 8 <= m_textSize; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        high |= word;
    }
    if (i < m_textSize) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        high |= word & (~quint64(0) >> (8 * (8 - (m_textSize - i))));
    }
    if ((high & 0x8080808080808080ull) != 0 && !isValidUtf8Sequence(p, m_textSize))
        return fail(QStringLiteral("a text cell is not valid UTF-8"), error);
    return true;
}

template <class Sink>
inline bool PacketReader::readCell(Sink &sink, const Column &c, int column, quint64 rowNumber,
                                   QString *error)
{
    QCborStreamReader &r = m_reader;
    const bool keep = c.keep;
    const FieldDef &def = *c.def;
    if (c.text && r.isString()) {
        if (!readCellText(c.byteLimit, def, rowNumber, error))
            return false;
        return !keep || sink.text(column, m_text.data(), m_textSize, error);
    }
    if (r.isNull()) {
        r.next();
        return !keep || sink.null(column, error);
    }
    if (def.kind == FieldKind::Text)
        return fail(QStringLiteral("row %1, field %2: a text was expected, found %3")
                        .arg(rowNumber)
                        .arg(def.name, describe(r)),
                    error);
    double value;
    if (r.isDouble())
        value = r.toDouble();
    else if (r.isFloat())
        value = double(r.toFloat());
    else if (r.isFloat16())
        value = double(r.toFloat16());
    else if (r.isInteger())
        value = double(r.toInteger());
    else
        return fail(QStringLiteral("row %1, field %2: a number was expected, found %3")
                        .arg(rowNumber)
                        .arg(def.name, describe(r)),
                    error);
    r.next();
    return !keep || sink.number(column, value, error);
}

// A damaged stream shows as an element of no valid type, which every cell
// read refuses; so errors are looked for only where a container ends.
template <class Sink>
bool PacketReader::readRows(Sink &sink, const QList<FieldDef> &fields, const std::vector<bool> &wanted,
                            QString *error)
{
    QCborStreamReader &r = m_reader;
    const qsizetype columns = fields.size();
    if (!r.enterContainer())
        return fail(QStringLiteral("the rows cannot be read"), error);
    std::vector<Column> plan;
    plan.reserve(size_t(columns));
    for (qsizetype c = 0; c < columns; ++c) {
        const bool keep = wanted[size_t(c)];
        plan.push_back({&fields.at(c), fields.at(c).kind == FieldKind::Text, keep,
                        keep ? sink.byteLimit(int(c)) : 0});
    }
    quint64 rowNumber = 0;
    while (r.hasNext()) {
        ++rowNumber;
        if (!r.isArray())
            return fail(QStringLiteral("row %1 is not an array (found %2)").arg(rowNumber).arg(describe(r)),
                        error);
        const bool definite = r.isLengthKnown();
        if (definite && r.length() != quint64(columns))
            return rowFault(sink, QStringLiteral("row %1 has %2 cells for %3 fields")
                            .arg(rowNumber)
                            .arg(r.length())
                            .arg(columns),
                        error);
        if (!r.enterContainer())
            return damaged(error);
        qsizetype column = 0;
        if (definite) {
            for (; column < columns; ++column) {
                if (!readCell(sink, plan[size_t(column)], int(column), rowNumber, error))
                    return false;
            }
        } else {
            for (; r.hasNext(); ++column) {
                if (column >= columns)
                    return rowFault(sink, QStringLiteral("row %1 has more cells than the %2 fields")
                                    .arg(rowNumber)
                                    .arg(columns),
                                error);
                if (!readCell(sink, plan[size_t(column)], int(column), rowNumber, error))
                    return false;
            }
            if (column != columns)
                return rowFault(sink, QStringLiteral("row %1 has %2 cells for %3 fields")
                                .arg(rowNumber)
                                .arg(column)
                                .arg(columns),
                            error);
        }
        if (!r.leaveContainer())
            return damaged(error);
        if (!sink.endRow(error))
            return false;
    }
    if (r.lastError() != QCborError::NoError || !r.leaveContainer())
        return damaged(error);
    return true;
}

} // namespace records::internal
