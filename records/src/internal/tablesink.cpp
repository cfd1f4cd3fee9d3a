/*
 * Maps the fields of an incoming packet onto the columns of a table and takes in texts that need a
 * length check. columns() has to come first: it pairs the fields through matchFields and leaves
 * the lookups and the row hint that longText and reservePools rely on. A mismatch or an overlong
 * value is reported by returning false with *error set, while a text the column itself cannot hold
 * throws from append.
 */
#include "internal/tablesink.h"

#include "internal/utf8.h"

#include <algorithm>
#include <new>

namespace records::internal {

bool matchFields(const QList<FieldDef> &declared, const QList<FieldDef> &packetFields,
                 std::vector<int> *columnOfField, QString *error)
{
    // When two packet fields share a key the later one wins, since insert replaces the earlier
    // column.
    QHash<QString, int> byName;
    for (qsizetype c = 0; c < packetFields.size(); ++c)
        byName.insert(fieldNameKey(packetFields.at(c).name), int(c));
    columnOfField->assign(size_t(declared.size()), -1);
    for (qsizetype f = 0; f < declared.size(); ++f) {
        const FieldDef &def = declared.at(f);
        const auto found = byName.constFind(fieldNameKey(def.name));
        if (found == byName.constEnd()) {
            *error = QStringLiteral("the packet lacks field %1.").arg(def.name);
            return false;
        }
        const FieldDef &given = packetFields.at(found.value());
        if (given.kind != def.kind) {
            *error = QStringLiteral("field %1 is a %2 in the packet but a %3 in the set.")
                         .arg(def.name, kindName(given.kind), kindName(def.kind));
            return false;
        }
        (*columnOfField)[size_t(f)] = found.value();
    }
    return true;
}

bool TableSink::columns(const QList<FieldDef> &packetFields, quint64 rowsHint,
                        std::vector<bool> *wanted, QString *error)
{
    std::vector<int> columnOfField;
    if (!matchFields(m_fields, packetFields, &columnOfField, error))
        return false;
    // Turns the mapping round, to go from packet column to declared field. Declared A, B against
    // packet B, X, A gives columnOfField {2, 0} and m_target {1, -1, 0}, where -1 marks a column
    // to skip.
    m_target.assign(size_t(packetFields.size()), -1);
    m_size.assign(size_t(packetFields.size()), 0);
    m_texts.assign(size_t(packetFields.size()), nullptr);
    m_numbers.assign(size_t(packetFields.size()), nullptr);
    for (size_t f = 0; f < columnOfField.size(); ++f) {
        const auto c = size_t(columnOfField[f]);
        m_target[c] = int(f);
        m_size[c] = m_fields.at(qsizetype(f)).size;
        if (m_table.isText(int(f)))
            m_texts[c] = &m_table.text(int(f));
        else
            m_numbers[c] = &m_table.number(int(f));
    }
    // The caller sizes wanted to at least one entry per packet field; it is not resized here.
    for (size_t c = 0; c < m_target.size(); ++c)
        (*wanted)[c] = m_target[c] >= 0;
    m_table.reserve(size_t(rowsHint));
    m_rowsHint = rowsHint;
    return true;
}

void TableSink::reservePools()
{
    if (m_rowsHint < 2 * SampleRows)
        return;
    for (size_t i = 0; i < m_table.textColumnCount(); ++i) {
        TextColumn &column = m_table.textColumn(i);
        // The average holds only if SampleRows rows are in when this runs. At 50 pool bytes a row
        // and a hint of 100000 rows, the request below is 50 * 1.05 * 100000 + 4096 = 5254096
        // bytes, unless the input cap is lower.
        const double perRow = double(column.poolSize()) / SampleRows;
        if (perRow <= 0)
            continue;
        // The texts still to come are in the input: never more room than that.
        const double wanted = std::min(perRow * 1.05 * double(m_rowsHint) + 4096,
                                       double(column.poolSize()) + double(m_inputBytes));
        try {
            column.reservePool(size_t(wanted));
        } catch (const std::bad_alloc &) {
            // Only a head start: the pool still grows as texts come.
        }
    }
}

bool TableSink::longText(int column, const char *data, qsizetype size, QString *error)
{
    const int f = m_target[size_t(column)];
    const FieldDef &def = m_fields.at(f);
    // The limit applies to this count and not to bytes: six two-byte letters take 12 bytes yet fit
    // a field of size 10.
    const qsizetype length = utf16Length(data, size);
    if (length > def.size) {
        *error = QStringLiteral("row %1: the value \"%2\" has %3 characters; field %4 holds at most %5.")
                     .arg(m_table.rowCount() + 1)
                     .arg(QString::fromUtf8(data, std::min<qsizetype>(size, 60)))
                     .arg(length)
                     .arg(def.name)
                     .arg(def.size);
        return false;
    }
    m_table.text(f).append(data, size);
    return true;
}

} // namespace records::internal
