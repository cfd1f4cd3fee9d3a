#pragma once

#include "records/field.h"
#include "records/internal/table.h"

#include <QHash>

#include <vector>

namespace records::internal {

// Receives a decoded packet straight into a set's columns (see
// PacketReader): every declared field must be in the packet with the same
// kind; the packet's other fields are not read.
class TableSink
{
public:
    TableSink(const QList<FieldDef> &fields, Table &table) : m_fields(fields), m_table(table) {}

    bool columns(const QList<FieldDef> &packetFields, quint64 rowsHint, std::vector<bool> *wanted,
                 QString *error);
    bool text(int column, const char *data, qsizetype size, QString *error);
    bool number(int column, double value, QString *error)
    {
        Q_UNUSED(error);
        m_table.number(m_target[size_t(column)]).append(value);
        return true;
    }
    bool null(int column, QString *error)
    {
        Q_UNUSED(error);
        const int f = m_target[size_t(column)];
        if (m_table.isText(f))
            m_table.text(f).appendNull();
        else
            m_table.number(f).appendNull();
        return true;
    }
    bool endRow(QString *error)
    {
        Q_UNUSED(error);
        m_table.commitAppendedRow();
        return true;
    }

private:
    const QList<FieldDef> &m_fields;
    Table &m_table;
    std::vector<int> m_target; // packet column -> set field, -1 when not read
};

// The check both packet forms make: every declared field present, with the
// same kind. Returns, for each declared field, its packet column; false and
// a message when a field is missing or of another kind.
bool matchFields(const QList<FieldDef> &declared, const QList<FieldDef> &packetFields,
                 std::vector<int> *columnOfField, QString *error);

} // namespace records::internal
