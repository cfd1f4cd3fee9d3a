/*
 * A declared text field of a query: it registers itself with the query when built, withdraws when
 * destroyed, and reads its value from the query's record set.
 */
#include "host/hoststringfield.h"

#include "host/errors.h"
#include "host/hostquery.h"

namespace host {

HostStringField::HostStringField(HostQuery *query, const QString &fieldName,
                                 const QString &displayLabel, int size)
    : QObject(query),
      m_query(query),
      m_fieldName(fieldName.trimmed().toUpper()),
      m_displayLabel(displayLabel),
      m_size(size)
{
    // Registering makes the query ask for definition() at once if it is closed, so the name, label
    // and size must be set by now.
    if (m_query)
        m_query->fieldDeclared(this);
}

HostStringField::~HostStringField()
{
    if (m_query)
        m_query->fieldRemoved(this);
}

void HostStringField::setSize(int size)
{
    // On an open query the new size only counts from the next opening.
    m_size = size;
    if (m_query)
        m_query->fieldChanged();
}

records::Field HostStringField::field() const
{
    // The query clears this pointer in its own destructor, so a field asked after that throws.
    if (!m_query)
        throw Failure(QStringLiteral("O campo %1 não pertence mais a uma consulta.").arg(m_fieldName));
    return m_query->fieldByName(m_fieldName);
}

QString HostStringField::AsString() const
{
    return field().asString();
}

bool HostStringField::IsNull() const
{
    return field().isNull();
}

records::FieldDef HostStringField::definition() const
{
    records::FieldDef def;
    def.name = m_fieldName;
    def.kind = records::FieldKind::Text;
    def.size = m_size;
    def.displayLabel = m_displayLabel;
    return def;
}

} // namespace host
