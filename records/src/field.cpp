/*
 * Matches field names without regard to case and gives typed access to a single cell through
 * Field. A Field keeps no value, only a set and a column index. Its accessors first make sure that
 * it is bound, then have the index checked, and only then let RecordSetPrivate read, convert or
 * store. Copying and comparing two fields skip the conversion when the kinds allow it.
 */
#include "records/field.h"

#include "records/error.h"
#include "records/recordset.h"
#include "recordset_p.h"

#include <cstring>

namespace records {

QString kindName(FieldKind kind)
{
    switch (kind) {
    case FieldKind::Text: return QStringLiteral("text");
    case FieldKind::Float: return QStringLiteral("float");
    case FieldKind::DateTime: return QStringLiteral("datetime");
    }
    return QStringLiteral("unknown");
}

Qt::Alignment FieldDef::effectiveAlignment() const
{
    // An alignment of zero counts as not set, and the kind then decides.
    if (alignment)
        return alignment;
    return kind == FieldKind::Float ? Qt::AlignRight : Qt::AlignLeft;
}

// toUpper does not depend on the system locale, so the same names match on every machine.
QString fieldNameKey(const QString &name)
{
    return name.toUpper();
}

bool sameFieldName(const QString &a, const QString &b)
{
    // The exact comparison comes first because it spares building two upper-case strings when the
    // spelling is identical.
    return a == b || fieldNameKey(a) == fieldNameKey(b);
}

// A linear search in which the first match wins; -1 means that no field has the name.
int Layout::indexOf(const QString &fieldName) const
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (sameFieldName(fields.at(i).name, fieldName))
            return int(i);
    }
    return -1;
}

namespace {

[[noreturn]] void unbound()
{
    throw Error(QStringLiteral("The field is not bound to a record set."));
}

// Field methods pass through here before touching d, so an unbound field throws an Error instead
// of dereferencing a null pointer.
inline RecordSet *bound(RecordSet *set)
{
    if (!set) [[unlikely]]
        unbound();
    return set;
}

} // namespace

const FieldDef &Field::def() const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    return d.def(m_index);
}

// Null text reads as an empty string, so asString alone cannot tell the two apart.
bool Field::isNull() const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    return d.cellIsNull(m_index);
}

QString Field::asString() const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    return d.readAsString(m_index);
}

void Field::setAsString(const QString &value)
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    d.writeAsString(m_index, value);
}

double Field::asFloat() const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    return d.readAsFloat(m_index);
}

void Field::setAsFloat(double value)
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    d.writeAsFloat(m_index, value);
}

// Copies one cell, possibly between two sets. Fields of the same kind are copied in stored form,
// while differing kinds go through the accessors of the target's kind: a Float source assigned to
// a Text field is read with asString and written with setAsString.
void Field::assignFrom(const Field &source)
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    RecordSetPrivate &from = *bound(source.m_set)->d;
    from.checkField(source.m_index);
    const FieldKind kind = d.def(m_index).kind;
    if (kind != from.def(source.m_index).kind) {
        switch (kind) {
        case FieldKind::Text: setAsString(source.asString()); return;
        case FieldKind::Float: setAsFloat(source.asFloat()); return;
        case FieldKind::DateTime: setAsOleDate(source.asOleDate()); return;
        }
    }
    // The direct copy goes around the setters, so it has to require editing itself. It does so
    // before taking a view of the source cell, which may belong to the same set.
    d.requireEditing(m_index);
    // The view's null flag is not passed on: a null text goes to storeTextBytes as a null pointer
    // with size 0, and a null number goes to storeNumber as 0.
    const RecordSetPrivate::CellView cell = from.readCell(source.m_index);
    if (kind == FieldKind::Text)
        d.storeTextBytes(m_index, cell.null ? nullptr : cell.text.data, cell.null ? 0 : cell.text.size);
    else
        d.storeNumber(m_index, cell.null ? 0 : cell.number);
}

// Two Text fields are compared by their stored bytes, without building strings. If either is of
// another kind, both are converted with asString and the results compared. The comparison is
// case-sensitive, unlike that of field names.
bool Field::sameText(const Field &other) const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    RecordSetPrivate &o = *bound(other.m_set)->d;
    o.checkField(other.m_index);
    if (d.def(m_index).kind != FieldKind::Text || o.def(other.m_index).kind != FieldKind::Text)
        return asString() == other.asString();
    // Stored texts are valid UTF-8: equal bytes, equal texts. Null reads as
    // the empty text.
    const RecordSetPrivate::CellView a = d.readCell(m_index);
    const RecordSetPrivate::CellView b = o.readCell(other.m_index);
    const qsizetype sizeA = a.null ? 0 : a.text.size;
    const qsizetype sizeB = b.null ? 0 : b.text.size;
    // Sizes are compared first, and two empty texts are equal without calling memcmp, which must
    // not receive a null pointer even for zero bytes.
    return sizeA == sizeB && (sizeA == 0 || std::memcmp(a.text.data, b.text.data, size_t(sizeA)) == 0);
}

double Field::asOleDate() const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    return d.readAsOleDate(m_index);
}

void Field::setAsOleDate(double value)
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    d.writeAsOleDate(m_index, value);
}

QDateTime Field::asDateTime() const
{
    // Dates travel as OLE date numbers in both directions, so the binding and index checks happen
    // in asOleDate and setAsOleDate.
    return fromOleDate(asOleDate());
}

void Field::setAsDateTime(const QDateTime &value)
{
    setAsOleDate(toOleDate(value));
}

QVariant Field::value() const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    return d.readValue(m_index);
}

void Field::setValue(const QVariant &value)
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    d.writeValue(m_index, value);
}

QString Field::displayText() const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    return d.readDisplayText(m_index);
}

QString Field::editMask() const
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    // Masks are kept per column, so the result does not depend on a row.
    return d.masks[size_t(m_index)];
}

void Field::setEditMask(const QString &mask)
{
    RecordSetPrivate &d = *bound(m_set)->d;
    d.checkField(m_index);
    d.masks[size_t(m_index)] = mask;
    // A mask belongs to the whole column, so a general refresh is sent rather than a change of one
    // row. No cell is written, and editing is not required here.
    d.notifyRefresh();
}

} // namespace records
