/*
 * Decodes a CBOR packet in one forward pass and pushes its cells into a caller's sink, so no table
 * of rows is built here. read() walks the top map key by key, collects the fields, and then asks
 * the sink which columns it wants before the first row is entered. From there each wanted cell and
 * each row end is one call on the sink, in packet order. The first fault, found here or reported
 * by the sink, ends the pass with false. That can happen after rows have been delivered, so a
 * sink's contents count only once read() has returned true.
 */
#pragma once

#include "records/field.h"
#include "records/internal/utf8.h"

#include <QByteArray>
#include <QCborStreamReader>
#include <QString>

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
//
// `column` indexes the packet's fields; cells of unwanted columns are read
// and dropped without reaching the sink. Every length in the input is
// checked against the bytes that remain before anything is sized by it.
class PacketReader
{
public:
    // Nothing rewinds m_reader, so one object reads one packet once.
    explicit PacketReader(const QByteArray &bytes) : m_bytes(bytes), m_reader(bytes) {}
    PacketReader(const PacketReader &) = delete;
    PacketReader &operator=(const PacketReader &) = delete;

    template <class Sink>
    bool read(Sink &sink, QString *error);

    // Counts from the item under the cursor, its own head included, to the end of the input. It
    // bounds the claimed row count and finds bytes left over after the map.
    qint64 remaining() const { return m_bytes.size() - m_reader.currentOffset(); }

private:
    // Callers return its result as their own, so it has to be false for the pass to stop.
    bool fail(const QString &message, QString *error);
    bool damaged(QString *error);
    bool readKey(QString *key, QString *error);
    bool readShortText(QString *out, qsizetype maxBytes, const char *what, QString *error);
    bool readCellText(QString *error);
    bool skipValue(int depth, QString *error);
    // The order in which the fields are listed numbers the columns: the sink's `column` and the
    // cells of every row follow it.
    bool readFields(QList<FieldDef> *fields, QString *error);
    static QString describe(const QCborStreamReader &reader);

    const QByteArray m_bytes;
    QCborStreamReader m_reader;
    // Overwritten by the next text cell, so a sink that keeps a text must copy it before its
    // text() returns.
    QByteArray m_text; // the last text cell read
};

template <class Sink>
bool PacketReader::read(Sink &sink, QString *error)
{
    QCborStreamReader &r = m_reader;
    if (m_bytes.isEmpty())
        return fail(QStringLiteral("the packet is empty"), error);
    if (!r.isMap())
        return fail(QStringLiteral("the packet does not start with a map (found %1)").arg(describe(r)),
                    error);
    if (!r.enterContainer())
        return fail(QStringLiteral("the packet's map cannot be read"), error);

    bool haveFormat = false, haveVersion = false, haveRows = false;
    QList<FieldDef> fields;
    bool haveFields = false;
    std::vector<bool> wanted;
    // hasNext() alone cannot tell the end of the map from broken input, so lastError() is tested
    // here and again after the loop.
    while (r.lastError() == QCborError::NoError && r.hasNext()) {
        QString key;
        if (!readKey(&key, error))
            return false;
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
            // Cells can only be typed and counted once the fields are known, so rows must follow
            // the three other keys. Those three may come in any order among themselves.
            if (!haveFormat || !haveVersion || !haveFields)
                return fail(QStringLiteral("the rows come before the format, version and fields"), error);
            if (haveRows)
                return fail(QStringLiteral("the rows are given twice"), error);
            if (!r.isArray())
                return fail(QStringLiteral("the rows are not an array (found %1)").arg(describe(r)), error);
            // With 3 fields a row takes at least 4 bytes, so 40 remaining bytes hold at most 10
            // rows and a claim of 11 is refused. The 1 added also keeps the division valid for a
            // packet with no fields.
            const qsizetype columns = fields.size();
            // Each row takes at least one byte, and each of its cells one more.
            const quint64 capacity = quint64(remaining()) / quint64(1 + columns);
            // Stays 0 when the array does not state its length, so a sink must not take 0 to mean
            // that there are no rows.
            quint64 hint = 0;
            if (r.isLengthKnown()) {
                hint = r.length();
                if (hint > capacity)
                    return fail(QStringLiteral("the packet claims %1 rows, more than its size can hold")
                                    .arg(hint),
                                error);
            }
            // Every column starts as wanted; the sink clears the ones it can do without. It is
            // called even when no row follows, so it can still refuse the fields of an empty
            // packet.
            wanted.assign(size_t(columns), true);
            if (!sink.columns(fields, hint, &wanted, error))
                return false;
            if (!r.enterContainer())
                return fail(QStringLiteral("the rows cannot be read"), error);
            quint64 rowNumber = 0;
            while (r.lastError() == QCborError::NoError && r.hasNext()) {
                ++rowNumber;
                if (!r.isArray())
                    return fail(QStringLiteral("row %1 is not an array (found %2)")
                                    .arg(rowNumber)
                                    .arg(describe(r)),
                                error);
                // A row that states its length is refused before any of its cells reach the sink.
                // One of open length is counted as it is read, by the two checks further down.
                if (r.isLengthKnown() && r.length() != quint64(columns))
                    return fail(QStringLiteral("row %1 has %2 cells for %3 fields")
                                    .arg(rowNumber)
                                    .arg(r.length())
                                    .arg(columns),
                                error);
                if (!r.enterContainer())
                    return fail(QStringLiteral("row %1 cannot be read").arg(rowNumber), error);
                qsizetype column = 0;
                while (r.lastError() == QCborError::NoError && r.hasNext()) {
                    if (column >= columns)
                        return fail(QStringLiteral("row %1 has more cells than the %2 fields")
                                        .arg(rowNumber)
                                        .arg(columns),
                                    error);
                    const FieldDef &def = fields.at(column);
                    const bool keep = wanted[size_t(column)];
                    bool ok;
                    // Tested before the kind, because a null is accepted in a column of any kind.
                    if (r.isNull()) {
                        r.next();
                        ok = !keep || sink.null(int(column), error);
                    } else if (def.kind == FieldKind::Text) {
                        if (!r.isString())
                            return fail(QStringLiteral("row %1, field %2: a text was expected, found %3")
                                            .arg(rowNumber)
                                            .arg(def.name, describe(r)),
                                        error);
                        // Runs for unwanted columns too: the cursor has to pass the cell, and a
                        // text that cannot be read refuses the packet whether or not its column is
                        // kept.
                        if (!readCellText(error))
                            return false;
                        ok = !keep || sink.text(int(column), m_text.constData(), m_text.size(), error);
                    } else {
                        double value;
                        // A number may come in any CBOR width or as an integer, so 12 and 12.0
                        // reach the sink as the same double.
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
                        ok = !keep || sink.number(int(column), value, error);
                    }
                    if (!ok)
                        return false;
                    ++column;
                }
                // Comes before the cell count, so that a row cut off by broken input is reported
                // as damaged and not as having too few cells.
                if (r.lastError() != QCborError::NoError)
                    return damaged(error);
                if (column != columns)
                    return fail(QStringLiteral("row %1 has %2 cells for %3 fields")
                                    .arg(rowNumber)
                                    .arg(column)
                                    .arg(columns),
                                error);
                if (!r.leaveContainer())
                    return damaged(error);
                if (!sink.endRow(error))
                    return false;
            }
            if (r.lastError() != QCborError::NoError || !r.leaveContainer())
                return damaged(error);
            haveRows = true;
        } else {
            // A key not known here is passed over with its value, so additional entries do not
            // make a packet unreadable.
            if (!skipValue(0, error))
                return false;
        }
    }
    if (r.lastError() != QCborError::NoError || !r.leaveContainer())
        return damaged(error);
    // The map may end without any of its keys having appeared, for instance when it is empty, so
    // each required one is checked here.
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

} // namespace records::internal
