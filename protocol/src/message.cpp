#include "protocol/message.h"
#include "protocol/value.h"
#include "protocol/wirevalue.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>

#include <algorithm>

namespace protocol {

namespace {

// Names and credentials longer than these are no honest peer's.
constexpr qsizetype MaxNameChars = 256;
constexpr qsizetype MaxSecretChars = 1024;
constexpr qsizetype MaxErrorChars = 64 * 1024;

const QString kType = QStringLiteral("type");
const QString kVersion = QStringLiteral("version");
const QString kMaxFrame = QStringLiteral("maxFrame");
const QString kOperator = QStringLiteral("operator");
const QString kSecret = QStringLiteral("secret");
const QString kId = QStringLiteral("id");
const QString kObject = QStringLiteral("object");
const QString kMethod = QStringLiteral("method");
const QString kArgs = QStringLiteral("args");
const QString kAnswer = QStringLiteral("answer");
const QString kSame = QStringLiteral("same");
const QString kCode = QStringLiteral("code");
const QString kMessage = QStringLiteral("message");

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
    explicit MapReader(const QCborMap &map) : m_map(map) {}

    QString problem() const { return m_problem; }
    bool ok() const { return m_problem.isEmpty(); }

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

    QCborValue any(const QString &key)
    {
        if (!m_map.contains(key))
            fail(key, QStringLiteral("is missing"));
        return m_map.value(key);
    }

private:
    void fail(const QString &key, const QString &what)
    {
        if (m_problem.isEmpty())
            m_problem = QStringLiteral("\"%1\" %2").arg(key, what);
    }

    const QCborMap &m_map;
    QString m_problem;
};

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

Message Message::loginOk()
{
    Message m;
    m.type = Type::LoginOk;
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

Message Message::result(quint64 id, const QVariant &answer, const QVariantList &arguments)
{
    Message m;
    m.type = Type::Result;
    m.id = id;
    m.answer = answer;
    m.arguments = arguments;
    return m;
}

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
    qsizetype size = 256;
    for (const QVariant &argument : message.arguments) {
        if (argument.metaType().id() == QMetaType::QByteArray)
            size += argument.toByteArray().size() + 16;
    }
    body->clear();
    body->reserve(size);
    QCborStreamWriter writer(body);
    writer.startMap(5);
    writer.append(kType);
    writer.append(typeName(message.type));
    writer.append(kId);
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

bool encodeMessage(const Message &message, QByteArray *body, QString *error)
{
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
        map.insert(kSecret, message.secret);
        break;
    case Message::Type::LoginOk:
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
        map.insert(kMessage, message.text.left(MaxErrorChars));
        break;
    }
    *body = map.toCborValue().toCbor();
    return true;
}

bool decodeMessage(const QByteArray &body, Message *out, DecodeFailure *failure)
{
    auto fail = [&](const QString &why, quint64 callId = 0) {
        if (failure) {
            failure->callId = callId;
            failure->message = why;
        }
        return false;
    };

    QCborStreamReader reader(body);
    const QCborValue root = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        return fail(QStringLiteral("malformed CBOR at byte %1: %2")
                        .arg(reader.currentOffset()).arg(reader.lastError().toString()));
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
    switch (m.type) {
    case Message::Type::Hello:
    case Message::Type::Welcome:
        m.version = int(r.integer(kVersion, 1, 1 << 20));
        m.maxFrameBytes = r.integer(kMaxFrame, 16, 0xFFFFFFFFll);
        break;
    case Message::Type::Login:
        m.operatorName = r.text(kOperator, MaxNameChars);
        m.secret = r.text(kSecret, MaxSecretChars, true);
        break;
    case Message::Type::LoginOk:
        break;
    case Message::Type::Call: {
        m.id = quint64(r.integer(kId, 1, maxId));
        m.object = r.text(kObject, MaxNameChars);
        m.method = r.text(kMethod, MaxNameChars);
        const QCborArray args = r.array(kArgs);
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
        if (!same.isUndefined()) {
            if (!same.isArray())
                return fail(QStringLiteral("\"same\" must be an array of argument indexes"));
            for (const QCborValue index : same.toArray()) {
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
    *out = m;
    return true;
}

} // namespace protocol
