#include "host/queryparam.h"

namespace host {

QueryParam::QueryParam(const QString &name) : m_name(name.toUpper())
{
}

void QueryParam::Clear()
{
    m_value.clear();
    m_null = true;
}

void QueryParam::setAsString(const QString &value)
{
    // An empty text is a value, not NULL: the caller asked for it.
    m_value = value.isNull() ? QStringLiteral("") : value;
    m_null = false;
}

QVariant QueryParam::boundValue() const
{
    // A null QString is bound as SQL NULL by Qt's drivers; keeping the type
    // tells the driver the parameter is a text.
    return m_null ? QVariant(QString()) : QVariant(m_value);
}

} // namespace host
