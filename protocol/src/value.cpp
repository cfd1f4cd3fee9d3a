/*
 * Turns QVariant values into CBOR and back, letting through nulls, texts, byte strings, numbers,
 * dates and lists of these. toCbor and fromCbor go by way of QCborValue and say why a value is
 * refused. isWireValue and writeWireValue serve a stream instead: the first answers yes or no, the
 * second writes without checking, so the first has to come before it. The type tests in toCborAt,
 * travels and writeWireValue must therefore change together. Lists recurse in all of them.
 */
#include "protocol/value.h"
#include "protocol/wirevalue.h"

#include <QCborArray>
#include <QCborStreamWriter>
#include <QCborValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace protocol {

namespace {

// QMetaType::Bool is not among these, so a boolean is refused on the way out just as fromCborAt
// refuses it on the way in.
bool isNumberType(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Writes *out only on success and *error only on failure; neither may be null. depth is the number
// of lists around the value, 0 for the outermost.
bool toCborAt(const QVariant &value, QCborValue *out, QString *error, int depth)
{
    const int id = value.metaType().id();
    // A variant that has a type but no value is null too. With a text or byte string type it goes
    // on to the branches below and travels as an empty one, not as null.
    if (!value.isValid() || (value.isNull() && id != QMetaType::QString && id != QMetaType::QByteArray)) {
        *out = QCborValue(QCborValue::Null);
        return true;
    }
    if (id == QMetaType::QString) {
        *out = QCborValue(value.toString());
        return true;
    }
    if (id == QMetaType::QByteArray) {
        *out = QCborValue(value.toByteArray());
        return true;
    }
    if (id == QMetaType::Double || id == QMetaType::Float) {
        *out = QCborValue(value.toDouble());
        return true;
    }
    if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
        const quint64 v = value.toULongLong();
        // The item holds a signed 64-bit integer: 9223372036854775807 still fits,
        // 9223372036854775808 would turn negative in the cast.
        if (v > quint64(std::numeric_limits<qint64>::max())) {
            *error = QStringLiteral("integer %1 is out of range").arg(v);
            return false;
        }
        *out = QCborValue(qint64(v));
        return true;
    }
    // Has to follow the two branches above, since isNumberType also accepts their types: a double
    // would lose its fraction here, and a large unsigned value its range check. What is left fits
    // qint64.
    if (isNumberType(id)) {
        *out = QCborValue(value.toLongLong());
        return true;
    }
    if (id == qMetaTypeId<OleDate>()) {
        const double days = value.value<OleDate>().days;
        if (!std::isfinite(days)) {
            *error = QStringLiteral("date is not a finite number");
            return false;
        }
        *out = QCborValue(QCborTag(OleDateTag), QCborValue(days));
        return true;
    }
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        // Tested before the elements are looked at, so even an empty list is refused at depth
        // MaxValueDepth. Lists at depths 0 to MaxValueDepth - 1 pass.
        if (depth >= MaxValueDepth) {
            *error = QStringLiteral("arrays nested deeper than %1 levels").arg(MaxValueDepth);
            return false;
        }
        QCborArray array;
        // toList also turns a QStringList into a list of text variants, so one loop serves both
        // types.
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            QCborValue item;
            // Each level puts its index in front of the message, which ends up as a path from the
            // outside in: a bad third entry in the first inner list gives "element 0: element 2:
            // ...".
            if (!toCborAt(list.at(i), &item, error, depth + 1)) {
                *error = QStringLiteral("element %1: %2").arg(i).arg(*error);
                return false;
            }
            array.append(item);
        }
        *out = QCborValue(array);
        return true;
    }
    *error = QStringLiteral("a value of type %1 cannot travel").arg(QString::fromLatin1(value.typeName()));
    return false;
}

// The way back from toCborAt, with the same rules for *out, *error and depth. Types are not kept
// exactly: any integer comes back as a 64-bit signed one, a float as a double and a QStringList as
// a QVariantList.
bool fromCborAt(const QCborValue &value, QVariant *out, QString *error, int depth)
{
    switch (value.type()) {
    // Undefined is taken as null although toCborAt does not write it.
    case QCborValue::Null:
    case QCborValue::Undefined:
        *out = QVariant();
        return true;
    case QCborValue::String:
        *out = value.toString();
        return true;
    case QCborValue::ByteArray:
        *out = value.toByteArray();
        return true;
    case QCborValue::Integer:
        *out = value.toInteger();
        return true;
    case QCborValue::Double:
        *out = value.toDouble();
        return true;
    case QCborValue::Array: {
        if (depth >= MaxValueDepth) {
            *error = QStringLiteral("arrays nested deeper than %1 levels").arg(MaxValueDepth);
            return false;
        }
        const QCborArray array = value.toArray();
        QVariantList list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            QVariant item;
            if (!fromCborAt(array.at(i), &item, error, depth + 1)) {
                *error = QStringLiteral("element %1: %2").arg(i).arg(*error);
                return false;
            }
            list.append(item);
        }
        *out = list;
        return true;
    }
    default:
        break;
    }
    // Tagged items fall through the switch above, including those Qt turns into types of its own,
    // such as date-times and URLs; isTag is true for these as well.
    if (value.isTag() && quint64(value.tag()) == OleDateTag) {
        const QCborValue inner = value.taggedValue();
        // A peer may write whole days as a CBOR integer: 45000 is read as 45000.0. toCborAt itself
        // writes a double.
        if (inner.isDouble() || inner.isInteger()) {
            const double days = inner.toDouble();
            if (std::isfinite(days)) {
                *out = QVariant::fromValue(OleDate{days});
                return true;
            }
        }
        *error = QStringLiteral("a date must be a finite number of days");
        return false;
    }
    if (value.isTag()) {
        *error = QStringLiteral("CBOR tag %1 is not allowed").arg(quint64(value.tag()));
        return false;
    }
    switch (value.type()) {
    case QCborValue::Map:
        *error = QStringLiteral("a map is not allowed as a value");
        break;
    case QCborValue::False:
    case QCborValue::True:
        *error = QStringLiteral("a boolean is not allowed as a value");
        break;
    default:
        *error = QStringLiteral("CBOR item of type 0x%1 is not allowed as a value")
                     .arg(int(value.type()), 0, 16);
        break;
    }
    return false;
}

} // namespace

namespace {

// What toCborAt accepts, without building the value: a packet of many
// megabytes is not copied to learn that it can travel.
bool travels(const QVariant &value, int depth)
{
    const int id = value.metaType().id();
    // Any null variant passes, whatever its type, because it is written as null or, for text and
    // bytes, as an empty string.
    if (!value.isValid() || value.isNull() || id == QMetaType::QString
        || id == QMetaType::QByteArray || id == QMetaType::Double || id == QMetaType::Float)
        return true;
    if (id == QMetaType::ULongLong || id == QMetaType::ULong)
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    if (isNumberType(id))
        return true;
    if (id == qMetaTypeId<OleDate>())
        return std::isfinite(value.value<OleDate>().days);
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        if (depth >= MaxValueDepth)
            return false;
        const QVariantList list = value.toList();
        return std::all_of(list.begin(), list.end(),
                           [depth](const QVariant &item) { return travels(item, depth + 1); });
    }
    return false;
}

} // namespace

bool isWireValue(const QVariant &value)
{
    return travels(value, 0);
}

// Call it only with a value that isWireValue accepts. There is no way to report a failure, and
// whatever matches no earlier branch is written as a list.
void writeWireValue(QCborStreamWriter &writer, const QVariant &value)
{
    // The items toCborAt builds, in the bytes QCborValue::toCbor gives them.
    const int id = value.metaType().id();
    if (!value.isValid() || (value.isNull() && id != QMetaType::QString && id != QMetaType::QByteArray)) {
        writer.appendNull();
    } else if (id == QMetaType::QString) {
        writer.append(value.toString());
    } else if (id == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        writer.appendByteString(bytes.constData(), bytes.size());
    } else if (id == QMetaType::Double || id == QMetaType::Float) {
        writer.append(value.toDouble());
    } else if (id == QMetaType::ULongLong || id == QMetaType::ULong) {
        // The cast keeps the value, as travels lets no unsigned number above the qint64 maximum
        // through.
        writer.append(qint64(value.toULongLong()));
    } else if (isNumberType(id)) {
        writer.append(value.toLongLong());
    } else if (id == qMetaTypeId<OleDate>()) {
        // A tag applies to the item that follows it in the stream, so the two appends must stay
        // together and in this order.
        writer.append(QCborTag(OleDateTag));
        writer.append(value.value<OleDate>().days);
    } else {
        const QVariantList list = value.toList();
        // The length is written up front, so exactly that many items must follow before endArray.
        // A list of three starts with the byte 83.
        writer.startArray(quint64(list.size()));
        for (const QVariant &item : list)
            writeWireValue(writer, item);
        writer.endArray();
    }
}

// On failure *out keeps its old value. error may be null: the recursion works on a local message,
// which it writes and extends without asking.
bool toCbor(const QVariant &value, QCborValue *out, QString *error)
{
    QCborValue result;
    QString message;
    if (!toCborAt(value, &result, &message, 0)) {
        if (error)
            *error = message;
        return false;
    }
    *out = result;
    return true;
}

// Gives the same promises as toCbor: *out is untouched on failure, and error may be null.
bool fromCbor(const QCborValue &value, QVariant *out, QString *error)
{
    QVariant result;
    QString message;
    if (!fromCborAt(value, &result, &message, 0)) {
        if (error)
            *error = message;
        return false;
    }
    *out = result;
    return true;
}

// Only an invalid variant is called "null"; one with a type but no value is named after its type.
// A type outside the wire set gets Qt's own name for it.
QString wireKindName(const QVariant &value)
{
    const int id = value.metaType().id();
    if (!value.isValid())
        return QStringLiteral("null");
    if (id == QMetaType::QString)
        return QStringLiteral("text");
    if (id == QMetaType::QByteArray)
        return QStringLiteral("packet");
    if (id == qMetaTypeId<OleDate>())
        return QStringLiteral("date");
    if (isNumberType(id))
        return QStringLiteral("number");
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
        return QStringLiteral("array");
    return QString::fromLatin1(value.typeName());
}

} // namespace protocol
