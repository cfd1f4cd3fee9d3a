/*
 * Loads a record set from a CBOR packet or from rows in memory, and writes its rows out as a CBOR
 * packet. Both ways of loading fill a separate table first, then close the set, and open it with
 * the new table only if everything fitted. A refused load therefore leaves the old rows closed,
 * not restored. Writing takes all rows in the set's order, whether or not a filter hides some.
 */
#include "records/recordset.h"

#include "internal/appenddevice.h"
#include "internal/cborbytes.h"
#include "internal/packetreader.h"
#include "internal/packetwriter.h"
#include "internal/tablesink.h"
#include "recordset_p.h"

#include <QCborStreamWriter>

#include <algorithm>
#include <cstring>
#include <vector>

namespace records {

namespace {

// Converts one in-memory cell into a column; false and a message when the
// value does not fit the field.
bool appendCell(internal::Table &table, int field, const FieldDef &def, const QVariant &cell,
                QString *error)
{
    // Each path that returns true appends one entry to the field's column, nulls included, so the
    // columns stay equally long. The paths that return false append nothing.
    if (cell.isNull() || !cell.isValid()) {
        if (table.isText(field))
            table.text(field).appendNull();
        else
            table.number(field).appendNull();
        return true;
    }
    if (def.kind == FieldKind::Text) {
        // Numbers and dates are accepted here and stored as their text. Lists and maps are refused
        // by type, whatever canConvert() says of them.
        if (!cell.canConvert<QString>() || cell.typeId() == QMetaType::QVariantList
            || cell.typeId() == QMetaType::QVariantMap) {
            *error = QStringLiteral("field %1 holds a %2 where a text is expected.")
                         .arg(def.name, QString::fromLatin1(cell.typeName()));
            return false;
        }
        const QString text = cell.toString();
        // The limit counts UTF-16 units, not the bytes stored: "é" counts as 1 here and takes 2
        // bytes in the column. A size of 0 or less means no limit.
        if (def.size > 0 && text.size() > def.size) {
            *error = QStringLiteral("the value \"%1\" has %2 characters; field %3 holds at most %4.")
                         .arg(text.left(60))
                         .arg(text.size())
                         .arg(def.name)
                         .arg(def.size);
            return false;
        }
        const QByteArray utf8 = text.toUtf8();
        table.text(field).append(utf8.constData(), utf8.size());
        return true;
    }
    double value = 0;
    // Any field that is not text takes either a date, stored as its OLE day number, or a number.
    // Texts are not parsed, so "12" is refused, and so is a bool. Integers become doubles: beyond
    // 2^53 they are rounded, 9007199254740993 to 9007199254740992.
    switch (cell.typeId()) {
    case QMetaType::QDateTime: value = toOleDate(cell.toDateTime()); break;
    case QMetaType::QDate: value = toOleDate(cell.toDate()); break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong: value = cell.toDouble(); break;
    default:
        *error = QStringLiteral("field %1 holds a %2 where a number is expected.")
                     .arg(def.name, QString::fromLatin1(cell.typeName()));
        return false;
    }
    table.number(field).append(value);
    return true;
}

} // namespace

namespace {

// Decodes `packet` into `loaded` for the set's declared fields; false with a
// message on any fault of the packet. Runs no handler.
bool decodeForSet(const QByteArray &packet, const QList<FieldDef> &fields,
                  internal::Table &loaded, QString *error)
{
    try {
        bool declined = false;
        bool ok = false;
        {
            // The inner block ends the first reader and sink before the table they filled is
            // replaced below.
            internal::PacketReader reader(packet);
            internal::TableSink sink(fields, loaded);
            sink.setInputBytes(packet.size());
            ok = reader.read(sink, error, &declined);
        }
        if (declined) { // another encoding, or damage: the full reader decides
            // The second pass starts from an empty table, so that rows taken before the first one
            // gave up cannot appear twice.
            loaded = internal::Table(fields);
            internal::PacketReader reader(packet);
            internal::TableSink sink(fields, loaded);
            sink.setInputBytes(packet.size());
            ok = reader.read(sink, error);
        }
        if (ok)
            loaded.squeeze();
        return ok;
    } catch (const Error &e) {
        *error = e.message();
        return false;
    }
}

} // namespace

void RecordSet::setData(const QByteArray &packet)
{
    QString error;
    if (!loadPacket(packet, &error))
        throw Error(error);
}

bool RecordSet::loadPacket(const QByteArray &packet, QString *error)
{
    // Only the packet's own faults give false; a failure of a handler the
    // load runs (closing, afterScroll, a state change) travels on.
    internal::Table loaded(d->layout.fields);
    // The caller's pointer may be null, so the decoder writes to a local string. The caller's
    // string is set only on failure, with the set's name in front.
    QString why;
    const bool ok = decodeForSet(packet, d->layout.fields, loaded, &why);
    close();
    if (!ok) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(d->setName(), why);
        return false;
    }
    d->openWith(std::move(loaded));
    return true;
}

void RecordSet::setData(const Packet &packet)
{
    internal::Table loaded(d->layout.fields);
    std::vector<int> columnOfField;
    QString error;
    // Entry f is the column of a packet row that feeds the set's field f: {1, 0} fills field 0
    // from the row's second value.
    bool ok = internal::matchFields(d->layout.fields, packet.fields, &columnOfField, &error);
    if (ok) {
        loaded.reserve(size_t(packet.rows.size()));
        try {
            for (qsizetype r = 0; ok && r < packet.rows.size(); ++r) {
                const QVariantList &row = packet.rows.at(r);
                for (int f = 0; ok && f < loaded.fieldCount(); ++f) {
                    const int column = columnOfField[size_t(f)];
                    // A row may be shorter than the field list: with two values, a field fed from
                    // column 2 becomes null.
                    const QVariant cell = column < row.size() ? row.at(column) : QVariant();
                    if (!appendCell(loaded, f, d->layout.fields.at(f), cell, &error)) {
                        error = QStringLiteral("row %1: %2").arg(r + 1).arg(error);
                        ok = false;
                    }
                }
                if (ok)
                    loaded.commitAppendedRow();
            }
        } catch (const Error &e) {
            // The message is kept instead of letting the exception through, so that the set is
            // closed before the error is thrown, as for a cell that does not fit.
            error = e.message();
            ok = false;
        }
    }
    close();
    if (!ok)
        throw Error(QStringLiteral("%1: %2").arg(d->setName(), error));
    d->openWith(std::move(loaded));
}

QByteArray RecordSet::data()
{
    if (isOpen())
        d->postPending();
    // This follows the post, which may itself add a row not yet placed. Without it such rows would
    // be written at the end instead of in their sorted position.
    d->place();
    // The layout of internal::writePacketStart, written directly: a take-out
    // of many rows costs the copying of their cells and little more.
    QByteArray out;
    internal::CborBytes cbor(out);
    const QList<FieldDef> &fields = d->layout.fields;
    const auto columns = quint64(fields.size());
    // CBOR maps and arrays state their length first. The 4 must match the keys written below:
    // format, version, fields and rows.
    cbor.map(4);
    cbor.latin1("format");
    cbor.latin1(internal::PacketFormatTag);
    cbor.latin1("version");
    cbor.integer(internal::PacketVersion);
    cbor.latin1("fields");
    cbor.array(columns);
    for (const FieldDef &def : fields) {
        const QByteArray name = def.name.toUtf8();
        const QByteArray kind = kindName(def.kind).toUtf8();
        cbor.map(4);
        cbor.latin1("name");
        cbor.text(name.constData(), name.size());
        cbor.latin1("kind");
        cbor.text(kind.constData(), kind.size());
        cbor.latin1("size");
        // A negative text size is written as 0, and so is the size of any other kind.
        cbor.integer(def.kind == FieldKind::Text ? qint64(std::max(def.size, 0)) : qint64(0));
        cbor.latin1("fixed");
        cbor.boolean(def.fixed);
    }
    cbor.latin1("rows");
    cbor.array(quint64(d->order.size()));
    // A row at a time into room for all of its cells but the long texts
    // (each cell at most 9 bytes): no check and no call per cell.
    const internal::Table &table = d->table;
    // Exactly one of the two pointers is set, which settles the kind of each column once instead
    // of for each cell.
    struct Column
    {
        const internal::TextColumn *text;
        const internal::NumberColumn *number;
    };
    std::vector<Column> plan;
    plan.reserve(size_t(columns));
    for (int f = 0; f < int(columns); ++f)
        plan.push_back(table.isText(f) ? Column{&table.text(f), nullptr} : Column{nullptr, &table.number(f)});
    // 9 bytes for the head of the row's array and 9 for each cell, a double being one head byte
    // and 8 of value: 36 bytes for three columns.
    const qsizetype rowRoom = 9 + 9 * qsizetype(columns);
    for (const RowId row : d->order) {
        char *at = internal::CborBytes::headAt(cbor.open(rowRoom), 4, columns);
        for (const Column &column : plan) {
            if (column.text) {
                const internal::TextRef t = column.text->get(row);
                if (t.null) {
                    *at++ = internal::CborBytes::Null;
                } else if (t.size <= internal::TextColumn::InCellBytes) {
                    *at++ = char(0x60 | t.size);
                    // Copies a constant number of bytes, which is cheaper than a variable one, so
                    // t.data must be readable that far even for a shorter text. A 3-byte text gets
                    // the head 0x63 and moves `at` by 3; the next cell overwrites the surplus.
                    std::memcpy(at, t.data, internal::TextColumn::InCellBytes);
                    at += t.size;
                } else {
                    // A long text does not fit the room reserved for the row. What is written so
                    // far is committed, then room is opened for the text, its head and a whole row
                    // again, which covers the cells still to come however many they are. The old
                    // `at` must not be used after open().
                    cbor.commit(at);
                    at = cbor.open(9 + t.size + rowRoom);
                    at = internal::CborBytes::headAt(at, 3, quint64(t.size));
                    internal::copyBytes(at, t.data, t.size);
                    at += t.size;
                }
            } else if (column.number->isNull(row)) {
                *at++ = internal::CborBytes::Null;
            } else {
                at = internal::CborBytes::numberAt(at, column.number->value(row));
            }
        }
        // Only the bytes up to `at` belong to the packet; the rest of the reserved room is not
        // used.
        cbor.commit(at);
    }
    cbor.finish();
    return out;
}

} // namespace records
