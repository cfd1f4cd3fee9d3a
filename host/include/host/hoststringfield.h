#pragma once

#include "host/export.h"

#include "records/field.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace host {

class HostQuery;

// A text field declared on a HostQuery before it is opened: the result
// column of that name (matched without regard to letter case) becomes a
// text field of at most `size` characters with `displayLabel` as its
// caption in pickers and lookups. Declared fields are the query's fields,
// in the order of declaration. A change made while the query is open takes
// effect at its next opening.
class QTR_HOST_EXPORT HostStringField : public QObject
{
    Q_OBJECT

public:
    HostStringField(HostQuery *query, const QString &fieldName, const QString &displayLabel,
                    int size);
    ~HostStringField() override;

    QString FieldName() const { return m_fieldName; } // upper case
    QString DisplayLabel() const { return m_displayLabel; }
    int Size() const { return m_size; }
    void setSize(int size);

    // The field's value on the query's current row (empty without one).
    // Throws host::Failure when the query was destroyed.
    QString AsString() const;
    bool IsNull() const;
    // The record-set field behind it; throws host::Failure when the query
    // was destroyed.
    records::Field field() const;

    records::FieldDef definition() const;

private:
    friend class HostQuery;
    QPointer<HostQuery> m_query;
    QString m_fieldName;
    QString m_displayLabel;
    int m_size = 0;
};

} // namespace host
