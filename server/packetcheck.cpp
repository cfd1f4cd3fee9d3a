/*
 * Walks a CBOR packet as a stream and compares its shape with a layout, without building the rows
 * in memory. The "fields" entry has to come before "rows": it is matched against the layout, and
 * its number of fields then sets how many cells each row must have. Limits are tested on declared
 * lengths where the packet gives them and by counting where it does not. Only a mismatch of shape
 * is refused; bytes that are not readable as such a packet end the check with true and no error
 * text.
 */
#include "server/packetcheck.h"

#include <QCborStreamReader>

namespace server {

namespace {

// Nesting allowed inside a value that is skipped; QCborStreamReader::next fails beyond it, which
// bounds the recursion.
constexpr int SkipDepth = 16;

// CBOR may deliver a string in several chunks, so they are joined until EndOfString. *out is
// written only once the whole string has been read.
bool readText(QCborStreamReader &reader, QString *out)
{
    if (!reader.isString())
        return false;
    QString text;
    for (auto chunk = reader.readString();; chunk = reader.readString()) {
        if (chunk.status == QCborStreamReader::EndOfString)
            break;
        if (chunk.status != QCborStreamReader::Ok)
            return false;
        text += chunk.data;
    }
    *out = text;
    return true;
}

// One field as the packet declares it. A part that is absent or not a string stays empty.
struct Declared
{
    QString name;
    QString kind;
};

// The fields' names and kinds; false when the framing breaks.
bool readFields(QCborStreamReader &reader, QList<Declared> *fields)
{
    if (!reader.isArray() || !reader.enterContainer())
        return false;
    while (reader.hasNext()) {
        if (!reader.isMap() || !reader.enterContainer())
            return false;
        Declared field;
        while (reader.hasNext()) {
            QString key;
            if (!readText(reader, &key))
                return false;
            // The type is tested along with the key, so a "name" that is not a string falls
            // through to the skip below instead of failing the read.
            if (key == QLatin1String("name") && reader.isString()) {
                if (!readText(reader, &field.name))
                    return false;
            } else if (key == QLatin1String("kind") && reader.isString()) {
                if (!readText(reader, &field.kind))
                    return false;
            } else if (!reader.next(SkipDepth)) {
                return false;
            }
        }
        if (!reader.leaveContainer())
            return false;
        fields->append(field);
    }
    return reader.leaveContainer();
}

} // namespace

// False comes with *error and means that the packet was read far enough to show a wrong field, too
// many rows or a wrong number of cells. True means only that no such mismatch was found.
bool checkPacketShape(const QByteArray &bytes, const records::Layout &layout, qsizetype maxRows, QString *error)
{
    QCborStreamReader reader(bytes);
    if (!reader.isMap() || !reader.enterContainer())
        return true;
    QList<Declared> fields;
    bool haveFields = false;
    while (reader.hasNext()) {
        QString key;
        if (!readText(reader, &key))
            return true;
        if (key == QLatin1String("fields")) {
            if (!readFields(reader, &fields))
                return true;
            haveFields = true;
            // Goes through the layout, not the packet, so the order of the packet's fields does
            // not matter and extra ones are accepted. They still count towards the cells of a row.
            for (const records::FieldDef &def : layout.fields) {
                const auto found = std::find_if(fields.cbegin(), fields.cend(), [&](const Declared &d) {
                    return d.name.compare(def.name, Qt::CaseInsensitive) == 0;
                });
                if (found == fields.cend()) {
                    *error = QStringLiteral("field %1 is missing").arg(def.name);
                    return false;
                }
                // Names match in any case, but the kind must be exact. The message cuts the
                // packet's text to 20 characters, as its length is up to the sender.
                if (found->kind != records::kindName(def.kind)) {
                    *error = QStringLiteral("field %1 is %2, not %3").arg(def.name, found->kind.left(20),
                                                                           records::kindName(def.kind));
                    return false;
                }
            }
        } else if (key == QLatin1String("rows")) {
            // Without the fields there is no cell count to compare with, so the check ends here.
            if (!haveFields || !reader.isArray())
                return true;
            // A declared length is refused before a single row is read.
            if (reader.isLengthKnown() && reader.length() > quint64(maxRows)) {
                *error = QStringLiteral("%1 rows, more than the %2 a packet may hold").arg(reader.length()).arg(maxRows);
                return false;
            }
            if (!reader.enterContainer())
                return true;
            qsizetype row = 0;
            while (reader.hasNext()) {
                // Counting as well covers arrays of indefinite length, which declare nothing. With
                // maxRows 100 the 101st row is refused. The increment comes first, so row numbers
                // in the messages start at 1.
                if (++row > maxRows) {
                    *error = QStringLiteral("more than the %1 rows a packet may hold").arg(maxRows);
                    return false;
                }
                if (!reader.isArray())
                    return true;
                const bool known = reader.isLengthKnown();
                const quint64 declared = known ? reader.length() : 0;
                // With three fields, a first row declared with two cells gives "row 1 has 2 cells
                // for 3 fields" before its cells are read.
                if (known && declared != quint64(fields.size())) {
                    *error = QStringLiteral("row %1 has %2 cells for %3 fields").arg(row).arg(declared).arg(fields.size());
                    return false;
                }
                if (!reader.enterContainer())
                    return true;
                qsizetype cells = 0;
                while (reader.hasNext()) {
                    // Stops at the first surplus cell, so a row of indefinite length cannot run
                    // on.
                    if (++cells > fields.size()) {
                        *error = QStringLiteral("row %1 has more cells than its %2 fields").arg(row).arg(fields.size());
                        return false;
                    }
                    // Cells are stepped over, not decoded: whether a value suits its field's kind
                    // is not checked here.
                    if (!reader.next(SkipDepth))
                        return true;
                }
                // Catches the short row of indefinite length, which neither test above can see.
                if (cells != fields.size()) {
                    *error = QStringLiteral("row %1 has %2 cells for %3 fields").arg(row).arg(cells).arg(fields.size());
                    return false;
                }
                if (!reader.leaveContainer())
                    return true;
            }
            if (!reader.leaveContainer())
                return true;
        } else if (!reader.next(SkipDepth)) {
            return true;
        }
    }
    return true;
}

} // namespace server
