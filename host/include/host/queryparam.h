#pragma once

#include "host/export.h"

#include <QString>
#include <QVariant>

namespace host {

// One named parameter of a HostQuery (":P_NAME" in its SQL). Its value is
// always bound to the statement, never written into the SQL text. A new or
// cleared parameter binds NULL (as a text); set as text it binds that text.
// Not copyable: ParamByName hands out the query's own parameter.
class QTR_HOST_EXPORT QueryParam
{
public:
    explicit QueryParam(const QString &name);
    QueryParam(const QueryParam &) = delete;
    QueryParam &operator=(const QueryParam &) = delete;

    QString Name() const { return m_name; } // upper case

    void Clear();
    bool IsNull() const { return m_null; }
    QString AsString() const { return m_value; } // empty when null
    void setAsString(const QString &value);

    // The value the statement receives: a null text, or the text.
    QVariant boundValue() const;

private:
    QString m_name;
    QString m_value;
    bool m_null = true;
};

} // namespace host
