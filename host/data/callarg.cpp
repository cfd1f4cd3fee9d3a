/*
 * Wraps a call's argument together with what is needed to bring a changed value back into the
 * caller's variable. Each byRef overload builds a check, which describes an unacceptable type, and
 * a store, which assigns. writeBack runs the check itself before it stores.
 */
#include "host/callarg.h"

#include "protocol/value.h"

namespace host {

namespace {
namespace texts {
const QString NotText = QStringLiteral("esperava-se um texto e veio %1");
const QString NotNumber = QStringLiteral("esperava-se um número e veio %1");
} // namespace texts

QString kindOf(const QVariant &value)
{
    // Tested ahead of the switch: the id of a type registered at run time cannot be a case label.
    if (value.metaType() == QMetaType::fromType<protocol::OleDate>())
        return QStringLiteral("uma data");
    switch (value.metaType().id()) {
    case QMetaType::QString: return QStringLiteral("um texto");
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int: return QStringLiteral("um número");
    case QMetaType::QByteArray: return QStringLiteral("um pacote de dados");
    case QMetaType::QVariantList: return QStringLiteral("uma lista");
    default: return QString::fromLatin1(value.typeName());
    }
}

bool isNumber(const QVariant &value)
{
    const int id = value.metaType().id();
    return id == QMetaType::Double || id == QMetaType::LongLong || id == QMetaType::Int;
}

} // namespace

CallArg::CallArg(records::OleDate date) : m_value(QVariant::fromValue(protocol::OleDate{date.days})) {}

CallArg::CallArg(const QVariant &value, std::function<QString(const QVariant &)> check,
                 std::function<void(const QVariant &)> store)
    : m_value(value), m_check(std::move(check)), m_store(std::move(store))
{
}

// An empty string means the value is acceptable. An argument without a check accepts anything.
QString CallArg::writeBackProblem(const QVariant &returned) const
{
    return m_check ? m_check(returned) : QString();
}

void CallArg::writeBack(const QVariant &returned) const
{
    // A refused value is dropped without a word and the variable keeps its old content; the reason
    // comes only from writeBackProblem.
    if (m_store && writeBackProblem(returned).isEmpty())
        m_store(returned);
}

// The store holds a reference to the variable, which must outlive the CallArg and its copies. The
// same goes for the other overloads.
CallArg byRef(QString &variable)
{
    return CallArg(
        QVariant(variable),
        [](const QVariant &returned) {
            if (!returned.isValid() || returned.metaType().id() == QMetaType::QString)
                return QString();
            return texts::NotText.arg(kindOf(returned));
        },
        [&variable](const QVariant &returned) {
            // An invalid QVariant passes the check and empties the text; in the double overload it
            // gives 0.0.
            variable = returned.isValid() ? returned.toString() : QString();
        });
}

CallArg byRef(double &variable)
{
    return CallArg(
        QVariant(variable),
        [](const QVariant &returned) {
            // Whole numbers pass too, so a returned Int 7 is stored as 7.0, while the text "7" is
            // refused.
            if (!returned.isValid() || isNumber(returned))
                return QString();
            return texts::NotNumber.arg(kindOf(returned));
        },
        [&variable](const QVariant &returned) {
            variable = returned.isValid() ? returned.toDouble() : 0.0;
        });
}

CallArg byRef(QVariant &variable)
{
    return CallArg(
        variable, [](const QVariant &) { return QString(); },
        [&variable](const QVariant &returned) { variable = returned; });
}

} // namespace host
