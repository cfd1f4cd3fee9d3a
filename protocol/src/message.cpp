/*
 * Turns messages into CBOR maps and back, holding what arrives to strict limits. Encoding has a
 * direct writer for calls whose arguments are plain wire values, and builds a value tree for the
 * rest. Decoding first walks the bytes to check their shape, then tries a direct reader for calls
 * in the writer's own key order, and leaves other bodies to the general reader, which also words
 * the errors. The direct and general paths have to agree on what they accept and produce, so a
 * change to one needs the same change in the other.
 */
#include "protocol/message.h"
#include "protocol/value.h"
#include "protocol/wirevalue.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace protocol {

namespace {

// Names and credentials longer than these are no honest peer's.
constexpr qsizetype MaxNameChars = 256;
constexpr qsizetype MaxTicketChars = 256;
// Counted in UTF-16 units, which take at most 3 UTF-8 bytes: 65536 * 3 = 196608 bytes, so an error
// text cut to this length stays below MaxTextBytes (262144).
constexpr qsizetype MaxErrorChars = 64 * 1024;

// The shape every message keeps, checked on the bytes before any value is
// built from them: so a body costs little more than its own bytes, whatever
// it holds (an unknown key with millions of nulls, a list of millions of
// empty lists).
constexpr int MaxNesting = 16;                // the root map, "args", 8 value levels and room
// For a map this counts pairs, so 1024 entries are 2048 keys and values.
constexpr quint64 MaxContainerItems = 1024;   // in one array or map
// Containers, map keys, map values and tags each count as an item, besides the plain values.
constexpr int MaxItems = 16 * 1024;           // in the whole body
constexpr quint64 MaxTextBytes = 256 * 1024;  // one text string (packets are byte strings)

// The keys as they stand on the wire. Encoder and decoder share these constants, so changing one
// changes both directions here and breaks the exchange with a peer that keeps the old spelling.
const QString kType = QStringLiteral("type");
const QString kVersion = QStringLiteral("version");
const QString kMaxFrame = QStringLiteral("maxFrame");
const QString kOperator = QStringLiteral("operator");
const QString kSecret = QStringLiteral("secret");
const QString kTicket = QStringLiteral("ticket");
const QString kId = QStringLiteral("id");
const QString kObject = QStringLiteral("object");
const QString kMethod = QStringLiteral("method");
const QString kArgs = QStringLiteral("args");
const QString kAnswer = QStringLiteral("answer");
const QString kSame = QStringLiteral("same");
const QString kCode = QStringLiteral("code");
const QString kMessage = QStringLiteral("message");

// Read in both directions: typeName() looks up the name for a type, decodeMessage() the type for a
// name. A new type needs a row here before it can be sent or understood.
struct TypeEntry
{
    Message::Type type;
    const char *name;
};

constexpr TypeEntry typeTable[] = {
    {Message::Type::Hello, "hello"},     {Message::Type::Welcome, "welcome"},
    {Message::Type::Login, "login"},     {Message::Type::LoginOk, "login-ok"},
    {Message::Type::Call, "call"},       {Message::Type::Result, "result"},
    {Message::Type::Error, "error"},
};

// Reads the keys of one decoded map, collecting the first problem met.
class MapReader
{
public:
    // Only a reference is kept, so the map has to outlive the reader.
    explicit MapReader(const QCborMap &map) : m_map(map) {}

    QString problem() const { return m_problem; }
    bool ok() const { return m_problem.isEmpty(); }

    // A missing key gives an undefined value, which is no string, and so fails like a value of the
    // wrong kind. The empty string returned on failure means nothing by itself; ok() tells the two
    // apart.
    QString text(const QString &key, qsizetype maxChars, bool allowEmpty = false)
    {
        const QCborValue v = m_map.value(key);
        if (!v.isString())
            return fail(key, QStringLiteral("must be a text")), QString();
        const QString s = v.toString();
        if (s.size() > maxChars)
            return fail(key, QStringLiteral("is longer than %1 characters").arg(maxChars)), QString();
        if (s.isEmpty() && !allowEmpty)
            return fail(key, QStringLiteral("must not be empty")), QString();
        return s;
    }

    // Both bounds are allowed values. The 0 returned on failure may lie outside them, so the
    // result counts only while ok() holds.
    qint64 integer(const QString &key, qint64 min, qint64 max)
    {
        const QCborValue v = m_map.value(key);
        if (!v.isInteger())
            return fail(key, QStringLiteral("must be an integer")), 0;
        const qint64 i = v.toInteger();
        if (i < min || i > max)
            return fail(key, QStringLiteral("must be between %1 and %2").arg(min).arg(max)), 0;
        return i;
    }

    QCborArray array(const QString &key)
    {
        const QCborValue v = m_map.value(key);
        if (!v.isArray())
            return fail(key, QStringLiteral("must be an array")), QCborArray();
        return v.toArray();
    }

    // Asks only that the key is there: a null under it is a valid value, such as the answer of a
    // call that returns nothing.
    QCborValue any(const QString &key)
    {
        if (!m_map.contains(key))
            fail(key, QStringLiteral("is missing"));
        return m_map.value(key);
    }

private:
    // Later problems are dropped, so a caller can read several keys in a row, check ok() once and
    // still report the first fault.
    void fail(const QString &key, const QString &what)
    {
        if (m_problem.isEmpty())
            m_problem = QStringLiteral("\"%1\" %2").arg(key, what);
    }

    const QCborMap &m_map;
    QString m_problem;
};

// Fills *out only when the whole list converts. The position in the error counts from 1, so a
// fault at index 0 reads "argument 1".
bool decodeArguments(const QCborArray &array, QVariantList *out, QString *error)
{
    QVariantList list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QVariant v;
        QString why;
        if (!fromCbor(array.at(i), &v, &why)) {
            *error = QStringLiteral("argument %1: %2").arg(i + 1).arg(why);
            return false;
        }
        list.append(v);
    }
    *out = list;
    return true;
}

// Appends while it converts, so after a failure *out may hold the arguments before the bad one;
// the callers here then drop it.
bool encodeArguments(const QVariantList &list, QCborArray *out, QString *error)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        QCborValue v;
        QString why;
        if (!toCbor(list.at(i), &v, &why)) {
            *error = QStringLiteral("argument %1: %2").arg(i + 1).arg(why);
            return false;
        }
        out->append(v);
    }
    return true;
}

} // namespace

// Gives a null string for a type that has no row in the table.
QString typeName(Message::Type type)
{
    for (const TypeEntry &e : typeTable) {
        if (e.type == type)
            return QString::fromLatin1(e.name);
    }
    return QString();
}

Message Message::hello(qint64 maxFrameBytes)
{
    Message m;
    m.type = Type::Hello;
    m.version = ProtocolVersion;
    m.maxFrameBytes = maxFrameBytes;
    return m;
}

Message Message::welcome(qint64 maxFrameBytes)
{
    Message m = hello(maxFrameBytes);
    m.type = Type::Welcome;
    return m;
}

Message Message::login(const QString &operatorName, const QString &secret)
{
    Message m;
    m.type = Type::Login;
    m.operatorName = operatorName;
    m.secret = secret;
    return m;
}

// The secret stays empty. A filled ticket makes encodeMessage() write the ticket key in place of
// the secret.
Message Message::ticketLogin(const QString &operatorName, const QString &ticket)
{
    Message m;
    m.type = Type::Login;
    m.operatorName = operatorName;
    m.ticket = ticket;
    return m;
}

// An empty ticket is allowed and leaves the key out of the encoded message.
Message Message::loginOk(const QString &ticket)
{
    Message m;
    m.type = Type::LoginOk;
    m.ticket = ticket;
    return m;
}

Message Message::call(quint64 id, const QString &object, const QString &method,
                      const QVariantList &arguments)
{
    Message m;
    m.type = Type::Call;
    m.id = id;
    m.object = object;
    m.method = method;
    m.arguments = arguments;
    return m;
}

// Leaves the list of same arguments empty; a caller that wants to use it sets it on the returned
// message.
Message Message::result(quint64 id, const QVariant &answer, const QVariantList &arguments)
{
    Message m;
    m.type = Type::Result;
    m.id = id;
    m.answer = answer;
    m.arguments = arguments;
    return m;
}

// An id of 0 stands for an error that belongs to no call; decodeMessage() accepts 0 here but not
// in a call or a result.
Message Message::error(quint64 id, const QString &code, const QString &text)
{
    Message m;
    m.type = Type::Error;
    m.id = id;
    m.code = code;
    m.text = text;
    return m;
}

namespace {

// A call written item by item, the bytes the map below gives: its packets
// are copied once into the body instead of through a tree of values.
void writeCall(const Message &message, QByteArray *body)
{
    // Only an estimate for the reserve: 256 bytes for keys, names and small values, and 16 above
    // each packet's size for its header. If it falls short, the body grows as it is written.
    qsizetype size = 256;
    for (const QVariant &argument : message.arguments) {
        if (argument.metaType().id() == QMetaType::QByteArray)
            size += argument.toByteArray().size() + 16;
    }
    body->clear();
    body->reserve(size);
    QCborStreamWriter writer(body);
    // The count must match the pairs written below, and their order is the one readPlainCall()
    // looks for. Another order would still decode, but through the slower general reader.
    writer.startMap(5);
    writer.append(kType);
    writer.append(typeName(message.type));
    writer.append(kId);
    // CBOR integers are written from a signed value here, so an id has to lie between 1 and the
    // largest qint64; the decoder takes no other.
    writer.append(qint64(message.id));
    writer.append(kObject);
    writer.append(message.object);
    writer.append(kMethod);
    writer.append(message.method);
    writer.append(kArgs);
    writer.startArray(quint64(message.arguments.size()));
    for (const QVariant &argument : message.arguments)
        writeWireValue(writer, argument);
    writer.endArray();
    writer.endMap();
}

} // namespace

// On failure *error says which value could not be encoded, and *body is left as it was. The error
// pointer is written without a check, so callers must pass one.
bool encodeMessage(const Message &message, QByteArray *body, QString *error)
{
    // A call without arguments passes this test too. One argument that is no wire value sends the
    // whole call through the tree below, where toCbor() may refuse it with a reason.
    if (message.type == Message::Type::Call
        && std::all_of(message.arguments.begin(), message.arguments.end(), isWireValue)) {
        writeCall(message, body);
        return true;
    }
    QCborMap map;
    map.insert(kType, typeName(message.type));
    switch (message.type) {
    case Message::Type::Hello:
    case Message::Type::Welcome:
        map.insert(kVersion, message.version);
        map.insert(kMaxFrame, message.maxFrameBytes);
        break;
    case Message::Type::Login:
        map.insert(kOperator, message.operatorName);
        // The decoder refuses a login that holds both keys, so just one of them is written; an
        // empty secret is still sent, as the decoder wants the key.
        if (message.ticket.isEmpty())
            map.insert(kSecret, message.secret);
        else
            map.insert(kTicket, message.ticket);
        break;
    case Message::Type::LoginOk:
        if (!message.ticket.isEmpty())
            map.insert(kTicket, message.ticket);
        break;
    case Message::Type::Call: {
        QCborArray args;
        if (!encodeArguments(message.arguments, &args, error))
            return false;
        map.insert(kId, qint64(message.id));
        map.insert(kObject, message.object);
        map.insert(kMethod, message.method);
        map.insert(kArgs, args);
        break;
    }
    case Message::Type::Result: {
        QCborArray args;
        if (!encodeArguments(message.arguments, &args, error))
            return false;
        QCborValue answer;
        QString why;
        if (!toCbor(message.answer, &answer, &why)) {
            *error = QStringLiteral("answer: %1").arg(why);
            return false;
        }
        map.insert(kId, qint64(message.id));
        map.insert(kAnswer, answer);
        map.insert(kArgs, args);
        // Holds indexes into the arguments, counted from 0. The decoder wants each one to point at
        // a null argument, so the sender has to put null there.
        if (!message.same.isEmpty()) {
            QCborArray same;
            for (const int index : message.same)
                same.append(index);
            map.insert(kSame, same);
        }
        break;
    }
    case Message::Type::Error:
        map.insert(kId, qint64(message.id));
        map.insert(kCode, message.code);
        // Cut rather than refused, so that an overlong error still reaches the peer; the decoder
        // turns down anything longer.
        map.insert(kMessage, message.text.left(MaxErrorChars));
        break;
    }
    *body = map.toCborValue().toCbor();
    return true;
}

namespace {

// A whole text or byte string of known length at the reader, as the value
// tree gives it: null when empty. False on a fault of the stream, and for
// a string in chunks of unknown total (the tree reads those otherwise).
template <typename Container, typename Read>
bool readWhole(QCborStreamReader &reader, Container *out, Read read)
{
    if (!reader.isLengthKnown())
        return false;
    Container whole;
    // The reader hands out a string in pieces and moves past it only when the end is reported, so
    // the loop must run until then, even after a single piece.
    for (auto chunk = read();; chunk = read()) {
        if (chunk.status == QCborStreamReader::EndOfString)
            break;
        if (chunk.status != QCborStreamReader::Ok)
            return false;
        // The first piece is moved, not copied, so a string that comes in one piece is not copied
        // again here.
        if (whole.isEmpty())
            whole = std::move(chunk.data);
        else
            whole += chunk.data;
    }
    *out = whole.isEmpty() ? Container() : std::move(whole);
    return true;
}

bool readText(QCborStreamReader &reader, QString *out)
{
    return reader.isString() && readWhole(reader, out, [&] { return reader.readString(); });
}

bool readBytes(QCborStreamReader &reader, QByteArray *out)
{
    return reader.isByteArray() && readWhole(reader, out, [&] { return reader.readByteArray(); });
}

// One argument in a kind fromCbor() takes as it is; false for anything it
// would refuse or read otherwise (the general reader then decides).
bool readPlainValue(QCborStreamReader &reader, QVariant *out, int depth)
{
    switch (reader.type()) {
    case QCborStreamReader::String: {
        QString text;
        if (!readText(reader, &text))
            return false;
        *out = text;
        return true;
    }
    case QCborStreamReader::ByteArray: {
        QByteArray bytes;
        if (!readBytes(reader, &bytes))
            return false;
        *out = bytes;
        return true;
    }
    case QCborStreamReader::UnsignedInteger: {
        const quint64 value = reader.toUnsignedInteger();
        // CBOR reaches 2^64 - 1 without a sign, but the value is stored as qint64, which ends at
        // 2^63 - 1.
        if (value > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = qint64(value);
        return reader.next();
    }
    case QCborStreamReader::NegativeInteger: {
        // The value's magnitude, 0 for -2^64.
        const auto magnitude = quint64(reader.toNegativeInteger());
        // The subtraction runs unsigned and wraps: a magnitude of 5 becomes 2^64 - 5, which as
        // qint64 is -5. The largest one let through, 2^63, gives the smallest qint64, so no valid
        // value overflows.
        if (magnitude == 0 || magnitude > quint64(1) << 63)
            return false;
        *out = qint64(0 - magnitude);
        return reader.next();
    }
    case QCborStreamReader::Double:
        *out = reader.toDouble();
        return reader.next();
    case QCborStreamReader::SimpleType:
        // Booleans and undefined arrive as simple types as well; they are left to the general
        // reader.
        if (!reader.isNull())
            return false;
        *out = QVariant();
        return reader.next();
    case QCborStreamReader::Tag: {
        // Other tags go to the general reader. For this one, next() steps from the tag to the
        // number it marks.
        if (quint64(reader.toTag()) != OleDateTag || !reader.next())
            return false;
        double days = 0;
        // A date is a count of days, written as a double or as a whole number; a negative whole
        // number is left to the general reader.
        if (reader.isDouble()) {
            days = reader.toDouble();
        } else if (reader.isUnsignedInteger()
                   && reader.toUnsignedInteger() <= quint64(std::numeric_limits<qint64>::max())) {
            days = double(qint64(reader.toUnsignedInteger()));
        } else {
            return false;
        }
        // Infinity and NaN are no dates, so they are not taken here.
        if (!std::isfinite(days))
            return false;
        *out = QVariant::fromValue(OleDate{days});
        return reader.next();
    }
    case QCborStreamReader::Array: {
        // An argument itself stands at depth 0 and each list around a value adds 1, so this bounds
        // the recursion.
        if (depth >= MaxValueDepth || !reader.isLengthKnown())
            return false;
        QVariantList list;
        // The length is the peer's claim, so it may steer the reserve only up to 1024 entries.
        list.reserve(qsizetype(std::min<quint64>(reader.length(), 1024)));
        if (!reader.enterContainer())
            return false;
        while (reader.hasNext()) {
            QVariant item;
            if (!readPlainValue(reader, &item, depth + 1))
                return false;
            list.append(item);
        }
        if (!reader.leaveContainer())
            return false;
        *out = list;
        return true;
    }
    default:
        return false;
    }
}

// A call in the form writeCall gives it, read straight from the bytes: no
// tree of values, each packet copied once out of the body. Builds what the
// general reader would; false, with *out untouched, for any other body
// (another key order, other kinds, any fault), which the general reader
// then decides and words.
bool readPlainCall(const QByteArray &body, Message *out)
{
    QCborStreamReader reader(body);
    // A map's length counts pairs: type, id, object, method and args.
    if (!reader.isMap() || !reader.isLengthKnown() || reader.length() != 5 || !reader.enterContainer())
        return false;
    QString key;
    QString type;
    if (!readText(reader, &key) || key != kType || !readText(reader, &type)
        || type != QLatin1String("call"))
        return false;
    // Filled apart from *out and moved there at the very end, so giving up halfway leaves the
    // caller's message untouched for the general reader.
    Message m;
    m.type = Message::Type::Call;
    if (!readText(reader, &key) || key != kId || !reader.isUnsignedInteger())
        return false;
    const quint64 id = reader.toUnsignedInteger();
    // The same range the general reader asks for. The number has to be stepped over with next(),
    // while the string helpers move on by themselves.
    if (id < 1 || id > quint64(std::numeric_limits<qint64>::max()) || !reader.next())
        return false;
    m.id = id;
    if (!readText(reader, &key) || key != kObject || !readText(reader, &m.object)
        || m.object.isEmpty() || m.object.size() > MaxNameChars)
        return false;
    if (!readText(reader, &key) || key != kMethod || !readText(reader, &m.method)
        || m.method.isEmpty() || m.method.size() > MaxNameChars)
        return false;
    if (!readText(reader, &key) || key != kArgs || !reader.isArray() || !reader.isLengthKnown())
        return false;
    m.arguments.reserve(qsizetype(std::min<quint64>(reader.length(), 1024)));
    if (!reader.enterContainer())
        return false;
    while (reader.hasNext()) {
        QVariant argument;
        if (!readPlainValue(reader, &argument, 0))
            return false;
        m.arguments.append(argument);
    }
    // Leaves the argument list, makes sure that no sixth pair follows, then leaves the map.
    if (!reader.leaveContainer() || reader.hasNext() || !reader.leaveContainer())
        return false;
    // Bytes after the map make the offset fall short of the body's size; the general reader then
    // reports how many there are.
    if (reader.lastError() != QCborError::NoError || reader.currentOffset() != body.size())
        return false;
    *out = std::move(m);
    return true;
}

// Walks a body without building anything, counting items and nesting.
// False with *why at the first item beyond a limit; true when the body keeps
// them, and also when it is malformed (the reader below then says how).
class ShapeCheck
{
public:
    explicit ShapeCheck(const QByteArray &body) : m_reader(body) {}

    bool run(QString *why)
    {
        // refuse() writes through this pointer, and an empty text afterwards means that no limit
        // was passed, so the caller has to hand in an empty string.
        m_why = why;
        item(1);
        return m_why->isEmpty();
    }

private:
    // Gives false in each case, so a check can set the reason and stop the walk in one statement.
    bool refuse(const QString &what)
    {
        *m_why = QStringLiteral("malformed CBOR at byte %1: %2").arg(m_reader.currentOffset()).arg(what);
        return false;
    }

    // False to stop the walk: a limit passed (*m_why set) or the bytes broke.
    bool item(int depth)
    {
        if (m_reader.lastError() != QCborError::NoError)
            return false;
        // The root map is level 1, so 16 levels pass and the 17th is refused. This also bounds the
        // recursion of item() itself.
        if (depth > MaxNesting)
            return refuse(QStringLiteral("nested deeper than %1 levels").arg(MaxNesting));
        if (++m_items > MaxItems)
            return refuse(QStringLiteral("a message holds at most %1 items").arg(MaxItems));
        switch (m_reader.type()) {
        case QCborStreamReader::Array:
        case QCborStreamReader::Map: {
            // The walk meets a map's keys and values one by one, so a map may show twice as many
            // items as an array.
            const quint64 perItem = m_reader.isMap() ? 2 : 1;
            // Refuses on the declared length, before any item is visited; for a map that length is
            // in pairs.
            if (m_reader.isLengthKnown() && m_reader.length() > MaxContainerItems)
                return refuse(QStringLiteral("a container of %1 items (at most %2)").arg(m_reader.length()).arg(MaxContainerItems));
            if (!m_reader.enterContainer())
                return false;
            // Needed for containers of unknown length, which show their size only while being
            // walked. The 1025th item of an array stops it, or the 2049th of a map.
            quint64 count = 0;
            while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext()) {
                if (++count > MaxContainerItems * perItem)
                    return refuse(QStringLiteral("a container of more than %1 items").arg(MaxContainerItems));
                if (!item(depth + 1))
                    return false;
            }
            return m_reader.lastError() == QCborError::NoError && m_reader.leaveContainer();
        }
        case QCborStreamReader::String:
            if (m_reader.isLengthKnown() && m_reader.length() > MaxTextBytes)
                return refuse(QStringLiteral("a text of %1 bytes (at most %2)").arg(m_reader.length()).arg(MaxTextBytes));
            return skipString();
        case QCborStreamReader::ByteArray:
            return skipString();
        case QCborStreamReader::Tag:
            if (!m_reader.next())
                return false;
            // The tagged value counts as one level deeper, so a long chain of tags runs into the
            // nesting limit like nested lists do.
            return m_reader.hasNext() ? item(depth + 1) : false;
        default:
            return m_reader.next();
        }
    }

    // Passes over a string, chunk by chunk, without keeping it.
    bool skipString()
    {
        // Only text is held to MaxTextBytes; a byte string has no limit of its own here.
        const bool text = m_reader.isString();
        quint64 total = 0;
        for (;;) {
            const auto chunk = m_reader.readStringChunk(nullptr, 0);
            if (chunk.status == QCborStreamReader::EndOfString)
                return true;
            if (chunk.status != QCborStreamReader::Ok)
                return false;
            total += quint64(chunk.data);
            if (text && total > MaxTextBytes)
                return refuse(QStringLiteral("a text of more than %1 bytes").arg(MaxTextBytes));
        }
    }

    QCborStreamReader m_reader;
    QString *m_why = nullptr;
    int m_items = 0;
};

} // namespace

// Writes *out only on success. The failure pointer may be null when the caller does not need the
// reason.
bool decodeMessage(const QByteArray &body, Message *out, DecodeFailure *failure)
{
    // The call id stays 0 unless the body is a call whose id was read, so the caller can tie the
    // failure to that call.
    auto fail = [&](const QString &why, quint64 callId = 0) {
        if (failure) {
            failure->callId = callId;
            failure->message = why;
        }
        return false;
    };

    QString beyond;
    // Has to come before both readers, as they build values from the bytes. A body that is merely
    // broken leaves the text empty and goes on, so that the general reader can name the fault.
    if (!ShapeCheck(body).run(&beyond))
        return fail(beyond);
    if (readPlainCall(body, out))
        return true;

    QCborStreamReader reader(body);
    const QCborValue root = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        return fail(QStringLiteral("malformed CBOR at byte %1: %2")
                        .arg(reader.currentOffset()).arg(reader.lastError().toString()));
    // The parser stops after one complete value, so anything behind it would go unnoticed without
    // this check.
    if (reader.currentOffset() != body.size())
        return fail(QStringLiteral("%1 bytes after the message").arg(body.size() - reader.currentOffset()));
    if (!root.isMap())
        return fail(QStringLiteral("a message must be a CBOR map"));

    const QCborMap map = root.toMap();
    MapReader r(map);
    const QString type = r.text(kType, 32);
    if (!r.ok())
        return fail(r.problem());

    Message m;
    bool known = false;
    for (const TypeEntry &e : typeTable) {
        if (type == QLatin1String(e.name)) {
            m.type = e.type;
            known = true;
        }
    }
    if (!known)
        return fail(QStringLiteral("unknown message type \"%1\"").arg(type));

    constexpr qint64 maxId = std::numeric_limits<qint64>::max();
    // The reads below note faults in r and carry on with empty or zero values. Those never reach
    // the caller, because ok() is checked before *out is written.
    switch (m.type) {
    case Message::Type::Hello:
    case Message::Type::Welcome:
        // The upper bound, 1048576, keeps the value within an int, so the cast loses nothing.
        m.version = int(r.integer(kVersion, 1, 1 << 20));
        // The upper bound is the largest length that the 32-bit frame header can state.
        m.maxFrameBytes = r.integer(kMaxFrame, 16, 0xFFFFFFFFll);
        break;
    case Message::Type::Login:
        m.operatorName = r.text(kOperator, MaxNameChars);
        // A secret or a ticket, never both.
        if (map.contains(kTicket)) {
            m.ticket = r.text(kTicket, MaxTicketChars);
            // A fault in the ticket itself is reported first, through the check after the switch.
            if (r.ok() && map.contains(kSecret))
                return fail(QStringLiteral("a login holds a secret or a ticket, not both"));
        } else {
            // The secret may be empty, but its key has to be there; a login with neither key fails
            // here.
            m.secret = r.text(kSecret, MaxSecretChars, true);
        }
        break;
    case Message::Type::LoginOk:
        if (map.contains(kTicket))
            m.ticket = r.text(kTicket, MaxTicketChars);
        break;
    case Message::Type::Call: {
        m.id = quint64(r.integer(kId, 1, maxId));
        m.object = r.text(kObject, MaxNameChars);
        m.method = r.text(kMethod, MaxNameChars);
        const QCborArray args = r.array(kArgs);
        // Checked before the arguments are converted: from here on the id is known to be good, so
        // a bad argument can be reported under it.
        if (!r.ok())
            return fail(r.problem());
        QString why;
        if (!decodeArguments(args, &m.arguments, &why))
            return fail(why, m.id);
        break;
    }
    case Message::Type::Result: {
        m.id = quint64(r.integer(kId, 1, maxId));
        const QCborValue answer = r.any(kAnswer);
        const QCborArray args = r.array(kArgs);
        if (!r.ok())
            return fail(r.problem());
        QString why;
        if (!fromCbor(answer, &m.answer, &why))
            return fail(QStringLiteral("answer: %1").arg(why));
        if (!decodeArguments(args, &m.arguments, &why))
            return fail(why);
        const QCborValue same = map.value(kSame);
        // The key is optional, and a missing one reads as undefined.
        if (!same.isUndefined()) {
            if (!same.isArray())
                return fail(QStringLiteral("\"same\" must be an array of argument indexes"));
            for (const QCborValue index : same.toArray()) {
                // The range is tested before the argument is looked up. With arguments 7, null,
                // null the indexes 1 and 2 pass, 0 is refused because 7 is not null, and 3 because
                // it is past the end.
                if (!index.isInteger() || index.toInteger() < 0 || index.toInteger() >= m.arguments.size()
                    || !m.arguments.at(int(index.toInteger())).isNull())
                    return fail(QStringLiteral("\"same\" names no null argument"));
                m.same.append(int(index.toInteger()));
            }
        }
        break;
    }
    case Message::Type::Error:
        m.id = quint64(r.integer(kId, 0, maxId));
        m.code = r.text(kCode, MaxNameChars);
        m.text = r.text(kMessage, MaxErrorChars, true);
        break;
    }
    if (!r.ok())
        return fail(r.problem());
    // A key this version does not know is refused, not passed over: what a
    // peer sends is exactly what both ends agreed on.
    const QStringList *allowed = nullptr;
    static const QStringList hello{kType, kVersion, kMaxFrame};
    // Lists both the secret and the ticket, since the switch above has already refused a login
    // that holds the two together.
    static const QStringList login{kType, kOperator, kSecret, kTicket};
    static const QStringList loginOk{kType, kTicket};
    static const QStringList call{kType, kId, kObject, kMethod, kArgs};
    static const QStringList result{kType, kId, kAnswer, kArgs, kSame};
    static const QStringList error{kType, kId, kCode, kMessage};
    switch (m.type) {
    case Message::Type::Hello:
    case Message::Type::Welcome: allowed = &hello; break;
    case Message::Type::Login: allowed = &login; break;
    case Message::Type::LoginOk: allowed = &loginOk; break;
    case Message::Type::Call: allowed = &call; break;
    case Message::Type::Result: allowed = &result; break;
    case Message::Type::Error: allowed = &error; break;
    }
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // A key that is no text becomes empty here and is refused like an unknown one.
        const QString key = it.key().isString() ? it.key().toString() : QString();
        // Only the first 40 characters of the key are repeated, which keeps the error short
        // whatever the peer sent.
        if (key.isEmpty() || !allowed->contains(key))
            return fail(QStringLiteral("unknown key \"%1\" in a \"%2\" message").arg(key.left(40), type),
                        m.type == Message::Type::Call ? m.id : 0);
    }
    *out = m;
    return true;
}

} // namespace protocol
