/*
 * Tests packets against a layout without loading them into a record set. Both public functions go
 * through readPacket, which lets PacketReader drive a sink: ShapeSink looks only at the declared
 * fields and the number of rows, TextCellSink also collects chosen text columns. Each sink first
 * maps the layout's fields to packet columns with matchLayout. The reader's outcome then passes
 * through the sink's finish or failed, which settles the result and the message.
 */
#include "records/packetcheck.h"

#include "internal/packetreader.h"

#include <vector>

namespace records {

namespace {

// The packet column of each layout field; false with *error when a field
// is missing or of another kind.
bool matchLayout(const QList<FieldDef> &declared, const Layout &layout, std::vector<int> *columns, QString *error)
{
    columns->clear();
    for (const FieldDef &def : layout.fields) {
        int found = -1;
        // The search stops at the first column of that name. Packet columns the layout does not
        // name are passed over, and their order is free.
        for (qsizetype i = 0; i < declared.size() && found < 0; ++i) {
            if (sameFieldName(declared.at(i).name, def.name))
                found = int(i);
        }
        if (found < 0) {
            *error = QStringLiteral("field %1 is missing").arg(def.name);
            return false;
        }
        if (declared.at(found).kind != def.kind) {
            *error = QStringLiteral("field %1 is %2, not %3")
                         .arg(def.name, kindName(declared.at(found).kind), kindName(def.kind));
            return false;
        }
        // Entry i belongs to layout field i: if the packet holds B, A and the layout A, B, the
        // result is 1, 0.
        columns->push_back(found);
    }
    return true;
}

// Reads with the fast row reader and, where it declines, again with the
// full one and a fresh sink: the way a record set loads.
template <class Sink, class... Args>
bool readPacket(const QByteArray &bytes, QString *error, Args &&...args)
{
    bool declined = false;
    {
        // The arguments are passed on as they are, not forwarded: forwarding could move from them,
        // and the second sink below needs them again.
        Sink sink(args...);
        internal::PacketReader reader(bytes);
        if (reader.read(sink, error, &declined))
            return sink.finish(error);
        // Only a declined read is worth repeating; any other failure is final.
        if (!declined)
            return sink.failed(error);
    }
    // What the first attempt left behind is undone by the new sink: ShapeSink clears the fault
    // flag in its constructor, TextCellSink empties the cell list in columns().
    Sink sink(args...);
    internal::PacketReader reader(bytes);
    if (reader.read(sink, error))
        return sink.finish(error);
    return sink.failed(error);
}

// The shape check: no cell reaches it; a fault of the bytes is no fault
// of shape.
class ShapeSink
{
public:
    ShapeSink(const Layout &layout, qsizetype maxRows, bool *shapeFault)
        : m_layout(layout), m_maxRows(maxRows), m_shapeFault(shapeFault)
    {
        *m_shapeFault = false; // a fresh read decides afresh
    }

    bool columns(const QList<FieldDef> &fields, quint64 rowsHint, std::vector<bool> *wanted, QString *error)
    {
        std::vector<int> columns;
        if (!matchLayout(fields, m_layout, &columns, &m_why))
            return shapeFault(error);
        // An announced count over the limit ends the read before any row is gone through. endRow
        // still counts, because the hint need not equal the real number of rows.
        if (rowsHint > quint64(m_maxRows)) {
            m_why = QStringLiteral("%1 rows, more than the %2 a packet may hold").arg(rowsHint).arg(m_maxRows);
            return shapeFault(error);
        }
        // With no column wanted, the cell methods below have nothing to do but return true.
        wanted->assign(wanted->size(), false);
        return true;
    }
    bool text(int, const char *, qsizetype, QString *) { return true; }
    bool number(int, double, QString *) { return true; }
    bool null(int, QString *) { return true; }
    qsizetype byteLimit(int) const { return 0; }
    bool endRow(QString *error)
    {
        if (++m_rows <= m_maxRows)
            return true;
        m_why = QStringLiteral("more than the %1 rows a packet may hold").arg(m_maxRows);
        return shapeFault(error);
    }
    // Records the fault without touching an error string; failed() later puts this message in
    // place of the one the read left.
    void rowShapeFault(const QString &message)
    {
        m_why = message;
        *m_shapeFault = true;
    }
    bool finish(QString *) { return true; }
    bool failed(QString *error)
    {
        if (*m_shapeFault)
            *error = m_why;
        return false;
    }

private:
    bool shapeFault(QString *error)
    {
        *m_shapeFault = true;
        *error = m_why;
        return false;
    }

    const Layout &m_layout;
    const qsizetype m_maxRows;
    // Belongs to checkPacketShape: the sink is gone by the time readPacket returns, and the flag
    // must still tell a shape fault from other failures.
    bool *m_shapeFault;
    qsizetype m_rows = 0;
    QString m_why;
};

// The key reader: the wanted text cells of each row into their places.
class TextCellSink
{
public:
    TextCellSink(const Layout &layout, const QList<int> &keyFields, QStringList *cells)
        : m_layout(layout), m_keyFields(keyFields), m_cells(cells)
    {
    }

    bool columns(const QList<FieldDef> &fields, quint64 rowsHint, std::vector<bool> *wanted, QString *error)
    {
        std::vector<int> columns;
        if (!matchLayout(fields, m_layout, &columns, error))
            return false;
        // These three lists go by packet column, as the reader's calls do, while m_keyFields holds
        // positions in the layout.
        m_slot.assign(size_t(fields.size()), -1);
        m_size.assign(size_t(fields.size()), 0);
        m_names.assign(size_t(fields.size()), QString());
        wanted->assign(size_t(fields.size()), false);
        for (qsizetype k = 0; k < m_keyFields.size(); ++k) {
            const FieldDef &def = m_layout.fields.at(m_keyFields.at(k));
            const auto column = size_t(columns[size_t(m_keyFields.at(k))]);
            m_slot[column] = int(k);
            m_size[column] = def.size;
            m_names[column] = def.name;
            (*wanted)[column] = true;
        }
        m_row.assign(size_t(m_keyFields.size()), QString());
        m_cells->clear();
        // The hint comes from the packet, so the room reserved up front stops at 1,048,576 rows; a
        // longer packet makes the list grow as it is read.
        m_cells->reserve(qsizetype(std::min<quint64>(rowsHint, 1u << 20)) * m_keyFields.size());
        return true;
    }
    bool text(int column, const char *data, qsizetype size, QString *error)
    {
        QString text = QString::fromUtf8(data, size);
        const int limit = m_size[size_t(column)];
        // The limit counts UTF-16 units, not bytes: "ação" takes 6 bytes but fits a size of 4.
        if (limit > 0 && text.size() > limit) {
            *error = QStringLiteral("row %1: %2 is longer than %3 characters")
                         .arg(m_rows + 1)
                         .arg(m_names[size_t(column)])
                         .arg(limit);
            return false;
        }
        m_row[size_t(m_slot[size_t(column)])] = std::move(text);
        return true;
    }
    bool number(int column, double, QString *error) { return notText(column, error); }
    bool null(int column, QString *error) { return notText(column, error); }
    qsizetype byteLimit(int column) const
    {
        // A UTF-16 unit takes at most three bytes: more is surely too long.
        const int size = m_size[size_t(column)];
        // For a size of 4 this gives 13: four units fill at most 12 bytes, so a text that reaches
        // 13 cannot fit.
        return size > 0 ? 3 * qsizetype(size) + 1 : 0;
    }
    bool endRow(QString *)
    {
        ++m_rows;
        // The cells form one flat list, row after row: with two key fields, the second cell of the
        // third row is at 2 * 2 + 1 = 5. The strings are moved out, but m_row keeps its length for
        // the next row's text() calls.
        for (QString &cell : m_row)
            m_cells->append(std::move(cell));
        return true;
    }
    bool finish(QString *) { return true; }
    bool failed(QString *) { return false; }

private:
    // A key cell has to be a text, so a null ends the read just as a number does. Rows are counted
    // at their end, hence the + 1 for the row in progress.
    bool notText(int column, QString *error)
    {
        *error = QStringLiteral("row %1: %2 is not a text").arg(m_rows + 1).arg(m_names[size_t(column)]);
        return false;
    }

    const Layout &m_layout;
    const QList<int> &m_keyFields;
    QStringList *m_cells;
    std::vector<int> m_slot;     // packet column -> place in a row's cells, -1 when not read
    std::vector<int> m_size;
    std::vector<QString> m_names;
    std::vector<QString> m_row;
    qsizetype m_rows = 0;
};

} // namespace

bool checkPacketShape(const QByteArray &bytes, const Layout &layout, qsizetype maxRows, QString *error)
{
    bool shapeFault = false;
    QString why;
    if (readPacket<ShapeSink>(bytes, &why, layout, maxRows, &shapeFault))
        return true;
    // A read that failed for another reason still returns true here. The result therefore says
    // that no shape fault was found, not that the packet can be decoded.
    if (!shapeFault)
        return true;
    *error = why;
    return false;
}

bool readTextCells(const QByteArray &bytes, const Layout &layout, const QStringList &fieldNames, QStringList *cells,
                   QString *error)
{
    QString why;
    QList<int> keyFields;
    for (const QString &name : fieldNames) {
        const int at = layout.indexOf(name);
        // The names are checked against the layout before any byte is read, so a wrong name fails
        // whatever the packet holds.
        if (at < 0 || layout.fields.at(at).kind != FieldKind::Text) {
            if (error)
                *error = QStringLiteral("no text field %1 in the layout").arg(name);
            return false;
        }
        keyFields.append(at);
    }
    // Cells are gathered in a local list and handed over only after a complete read; on failure
    // the caller's list stays unchanged.
    QStringList read;
    if (!readPacket<TextCellSink>(bytes, &why, layout, keyFields, &read)) {
        if (error)
            *error = why;
        return false;
    }
    *cells = std::move(read);
    return true;
}

} // namespace records
