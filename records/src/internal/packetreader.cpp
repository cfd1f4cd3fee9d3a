/*
 * Does the part of packet reading that does not depend on the sink: error messages, bounded text
 * reading, skipping of unknown values and the field list. The reading methods share one forward
 * stream, m_reader, and on success leave it just past the value they took. After a failure its
 * position is of no further use, so callers pass the false straight up. The order of the field
 * list gives the column numbers under which the cells of each row are later read.
 */
#include "internal/packetreader.h"

#include "internal/table.h"

#include <QSet>

#include <algorithm>

namespace records::internal {

namespace {
// Containers in parts of a packet this reader does not know are skipped up
// to this depth; deeper nesting is refused rather than followed.
constexpr int MaxSkipDepth = 16;
// Bounds the field list, which readFields() holds in memory whole, even when the packet does not
// state its length.
constexpr qsizetype MaxFields = 4096;
// Counts UTF-8 bytes, not characters, and holds for map keys and field names.
constexpr qsizetype MaxNameBytes = 256;
} // namespace

// Returns false in each case so that callers can return its result directly. `error` may be null;
// the message is then dropped.
bool PacketReader::fail(const QString &message, QString *error)
{
    if (error)
        *error = QStringLiteral("Invalid data packet: %1.").arg(message);
    return false;
}

// The stream may have no error of its own when only the structure is not the expected one, hence
// the second wording.
bool PacketReader::damaged(QString *error)
{
    const QCborError e = m_reader.lastError();
    return fail(QStringLiteral("the packet is damaged or cut short (%1)")
                    .arg(e == QCborError::NoError ? QStringLiteral("unexpected structure") : e.toString()),
                error);
}

QString PacketReader::describe(const QCborStreamReader &reader)
{
    switch (reader.type()) {
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger: return QStringLiteral("an integer");
    case QCborStreamReader::ByteArray: return QStringLiteral("a byte string");
    case QCborStreamReader::String: return QStringLiteral("a text");
    case QCborStreamReader::Array: return QStringLiteral("an array");
    case QCborStreamReader::Map: return QStringLiteral("a map");
    case QCborStreamReader::Tag: return QStringLiteral("a tag");
    case QCborStreamReader::SimpleType: return QStringLiteral("a simple value");
    case QCborStreamReader::Float16:
    case QCborStreamReader::Float:
    case QCborStreamReader::Double: return QStringLiteral("a number");
    case QCborStreamReader::Invalid: break;
    }
    return QStringLiteral("the end of the data");
}

// Puts a text together from its chunks, checking each claimed length against the input left and
// maxBytes before making room: with 256 allowed, chunks of 200 and 100 bytes fail at the second.
// `out` is written only on success.
bool PacketReader::readShortText(QString *out, qsizetype maxBytes, const char *what, QString *error)
{
    if (!m_reader.isString())
        return fail(QStringLiteral("the %1 is not a text (found %2)")
                        .arg(QLatin1String(what), describe(m_reader)),
                    error);
    QByteArray bytes;
    for (;;) {
        const qsizetype chunk = m_reader.currentStringChunkSize();
        if (chunk < 0 || chunk > remaining() || bytes.size() + chunk > maxBytes)
            return fail(QStringLiteral("the %1 is too long or cut short").arg(QLatin1String(what)), error);
        const qsizetype at = bytes.size();
        bytes.resize(at + chunk);
        const auto result = m_reader.readStringChunk(bytes.data() + at, chunk);
        if (result.status == QCborStreamReader::Error)
            return damaged(error);
        bytes.resize(at + result.data);
        if (result.status == QCborStreamReader::EndOfString)
            break;
    }
    if (!isValidUtf8(bytes.constData(), bytes.size()))
        return fail(QStringLiteral("the %1 is not valid UTF-8").arg(QLatin1String(what)), error);
    *out = QString::fromUtf8(bytes);
    return true;
}

bool PacketReader::readKey(QString *key, QString *error)
{
    return readShortText(key, MaxNameBytes, "map key", error);
}

// Only words the message; readCellText() has found the excess by then.
bool PacketReader::tooLong(const FieldDef &def, quint64 rowNumber, QString *error)
{
    return fail(QStringLiteral("row %1: the value of field %2 is longer than its %3 characters")
                    .arg(rowNumber)
                    .arg(def.name)
                    .arg(def.size),
                error);
}

// Used where no byte limit applies, which includes cells of unwanted columns, so these are checked
// for length and UTF-8 too. The text is the first m_textSize bytes of m_text, whose own size is
// only the room and may be larger.
bool PacketReader::readUnboundedText(QString *error)
{
    m_textSize = 0;
    for (;;) {
        const qsizetype chunk = m_reader.currentStringChunkSize();
        // Within the input's size first (cheap); against the bytes that
        // remain only when the claim is large enough to matter.
        if (chunk < 0 || chunk > m_bytes.size() || m_textSize + chunk > TextColumn::MaxTextBytes
            || (chunk > 4096 && chunk > remaining()))
            return fail(QStringLiteral("a text cell is too long or cut short"), error);
        // The padding is part of the room needed. Growing to more than double saves a text of many
        // chunks from being copied at each one: 64 bytes with 68 needed become 192.
        if (size_t(m_textSize + chunk + TextPadding) > m_text.size())
            m_text.resize(std::max(size_t(m_textSize + chunk + TextPadding), 2 * m_text.size() + 64));
        const auto result = m_reader.readStringChunk(m_text.data() + m_textSize, chunk);
        if (result.status == QCborStreamReader::Error)
            return damaged(error);
        m_textSize += result.data;
        if (result.status == QCborStreamReader::EndOfString)
            break;
    }
    if (!isValidUtf8(m_text.data(), m_textSize))
        return fail(QStringLiteral("a text cell is not valid UTF-8"), error);
    return true;
}

// Moves past one value of any type, calling itself for nested ones. Callers start at 0 for a value
// of the top map and at 1 inside a field's map; a value at depth 17 is refused, which bounds the
// recursion.
bool PacketReader::skipValue(int depth, QString *error)
{
    QCborStreamReader &r = m_reader;
    if (depth > MaxSkipDepth)
        return fail(QStringLiteral("the data is nested too deeply"), error);
    switch (r.type()) {
    case QCborStreamReader::String:
    case QCborStreamReader::ByteArray:
        for (;;) {
            const qsizetype chunk = r.currentStringChunkSize();
            if (chunk < 0 || chunk > remaining())
                return damaged(error);
            // With no buffer the chunk is dropped. The loop runs on to EndOfString, as only then
            // is the stream past the string.
            const auto result = r.readStringChunk(nullptr, 0);
            if (result.status == QCborStreamReader::Error)
                return damaged(error);
            if (result.status == QCborStreamReader::EndOfString)
                return true;
        }
    case QCborStreamReader::Array:
    case QCborStreamReader::Map:
        if (!r.enterContainer())
            return damaged(error);
        // In a map, keys and values come as separate elements, so one loop serves both containers.
        // The error check ends it on a damaged stream.
        while (r.lastError() == QCborError::NoError && r.hasNext()) {
            if (!skipValue(depth + 1, error))
                return false;
        }
        if (r.lastError() != QCborError::NoError || !r.leaveContainer())
            return damaged(error);
        return true;
    case QCborStreamReader::Tag:
        if (!r.next())
            return damaged(error);
        // A tag stands before the value it marks, so that value is skipped with it. It counts as a
        // level, which bounds a run of tags as well.
        return skipValue(depth + 1, error);
    case QCborStreamReader::Invalid:
        return damaged(error);
    default:
        if (!r.next())
            return damaged(error);
        return true;
    }
}

bool PacketReader::readFields(QList<FieldDef> *fields, QString *error)
{
    QCborStreamReader &r = m_reader;
    if (!r.isArray())
        return fail(QStringLiteral("the fields are not an array (found %1)").arg(describe(r)), error);
    // Refuses a stated count before reading any field; a list without one is caught by the check
    // in the loop.
    if (r.isLengthKnown() && r.length() > quint64(MaxFields))
        return fail(QStringLiteral("the packet claims %1 fields").arg(r.length()), error);
    if (!r.enterContainer())
        return damaged(error);
    QSet<QString> names;
    while (r.lastError() == QCborError::NoError && r.hasNext()) {
        if (fields->size() >= MaxFields)
            return fail(QStringLiteral("the packet has more than %1 fields").arg(MaxFields), error);
        const qsizetype number = fields->size() + 1;
        if (!r.isMap())
            return fail(QStringLiteral("field %1 is not a map (found %2)").arg(number).arg(describe(r)),
                        error);
        if (!r.enterContainer())
            return damaged(error);
        FieldDef def;
        bool haveName = false, haveKind = false;
        // The keys may come in any order, so whether name and kind were both given is checked only
        // after the map ends.
        while (r.lastError() == QCborError::NoError && r.hasNext()) {
            QString key;
            if (!readKey(&key, error))
                return false;
            if (key == QLatin1String("name")) {
                if (!readShortText(&def.name, MaxNameBytes, "field name", error))
                    return false;
                if (def.name.isEmpty())
                    return fail(QStringLiteral("field %1 has an empty name").arg(number), error);
                haveName = true;
            } else if (key == QLatin1String("kind")) {
                QString kind;
                if (!readShortText(&kind, 32, "field kind", error))
                    return false;
                if (kind == QLatin1String("text"))
                    def.kind = FieldKind::Text;
                else if (kind == QLatin1String("float"))
                    def.kind = FieldKind::Float;
                else if (kind == QLatin1String("datetime"))
                    def.kind = FieldKind::DateTime;
                else
                    return fail(QStringLiteral("field %1 has the unknown kind \"%2\"").arg(number).arg(kind),
                                error);
                haveKind = true;
            } else if (key == QLatin1String("size")) {
                if (!r.isUnsignedInteger() || r.toUnsignedInteger() > quint64(TextColumn::MaxTextBytes))
                    return fail(QStringLiteral("field %1 has an invalid size").arg(number), error);
                def.size = int(r.toUnsignedInteger());
                // Looking at an integer or a flag does not move the stream, unlike reading a text
                // to its end; without this the value would be taken for the next key.
                r.next();
            } else if (key == QLatin1String("fixed")) {
                if (!r.isBool())
                    return fail(QStringLiteral("field %1 has an invalid fixed flag").arg(number), error);
                def.fixed = r.toBool();
                r.next();
            } else if (!skipValue(1, error)) {
                return false;
            }
        }
        if (r.lastError() != QCborError::NoError || !r.leaveContainer())
            return damaged(error);
        if (!haveName || !haveKind)
            return fail(QStringLiteral("field %1 lacks its %2").arg(number).arg(haveName ? "kind" : "name"),
                        error);
        // Names are compared in their fieldNameKey() form, so two spellings that share it count as
        // one field.
        const QString upper = fieldNameKey(def.name);
        if (names.contains(upper))
            return fail(QStringLiteral("field %1 is given twice").arg(def.name), error);
        names.insert(upper);
        fields->append(def);
    }
    if (r.lastError() != QCborError::NoError || !r.leaveContainer())
        return damaged(error);
    return true;
}

} // namespace records::internal
