#pragma once

#include "records/field.h"
#include "internal/table.h"

#include <QHash>

#include <vector>

namespace records::internal {

// Receives a decoded packet straight into a set's columns (see
// PacketReader): every declared field must be in the packet with the same
// kind; the packet's other fields are not read. Text cells come from the
// reader's padded buffer (see PacketReader::TextPadding).
class TableSink
{
public:
    TableSink(const QList<FieldDef> &fields, Table &table) : m_fields(fields), m_table(table) {}

    // The size of the whole input, which bounds the room reserved for texts.
    void setInputBytes(qsizetype bytes) { m_inputBytes = quint64(bytes); }
    bool columns(const QList<FieldDef> &packetFields, quint64 rowsHint, std::vector<bool> *wanted,
                 QString *error);
    bool text(int column, const char *data, qsizetype size, QString *error)
    {
        const int limit = m_size[size_t(column)];
        // A character takes at least one byte: only longer byte counts need counting.
        if (limit > 0 && size > limit)
            return longText(column, data, size, error);
        m_texts[size_t(column)]->appendPadded(data, size);
        return true;
    }
    bool number(int column, double value, QString *error)
    {
        Q_UNUSED(error);
        m_numbers[size_t(column)]->append(value);
        return true;
    }
    bool null(int column, QString *error)
    {
        Q_UNUSED(error);
        if (TextColumn *text = m_texts[size_t(column)])
            text->appendNull();
        else
            m_numbers[size_t(column)]->appendNull();
        return true;
    }
    // A UTF-16 unit takes at most three bytes of UTF-8, so a text of more
    // bytes than three per character cannot fit its field.
    qsizetype byteLimit(int column) const
    {
        const int size = m_size[size_t(column)];
        return size > 0 ? 3 * qsizetype(size) + 1 : 0;
    }
    bool endRow(QString *error)
    {
        Q_UNUSED(error);
        m_table.commitAppendedRow();
        if (m_table.rowCount() == SampleRows) [[unlikely]]
            reservePools();
        return true;
    }

private:
    // The pools are sized from the packet's first rows: a large packet's
    // long texts then go into their pool without its growing by copies.
    static constexpr RowId SampleRows = 1024;
    void reservePools();
    bool longText(int column, const char *data, qsizetype size, QString *error);

    const QList<FieldDef> &m_fields;
    Table &m_table;
    std::vector<int> m_target; // packet column -> set field, -1 when not read
    std::vector<int> m_size;   // packet column -> declared size of its field
    std::vector<TextColumn *> m_texts;     // packet column -> its text column, if any
    std::vector<NumberColumn *> m_numbers; // packet column -> its number column, if any
    quint64 m_rowsHint = 0;
    quint64 m_inputBytes = 0;
};

// The check both packet forms make: every declared field present, with the
// same kind. Returns, for each declared field, its packet column; false and
// a message when a field is missing or of another kind.
bool matchFields(const QList<FieldDef> &declared, const QList<FieldDef> &packetFields,
                 std::vector<int> *columnOfField, QString *error);

} // namespace records::internal
