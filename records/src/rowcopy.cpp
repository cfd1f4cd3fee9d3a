#include "records/rowcopy.h"

#include "records/recordset.h"
#include "recordset_p.h"

namespace records {

RowCopy::RowCopy(RecordSet &from, RecordSet &to, const QStringList &names) : m_from(&from), m_to(&to)
{
    m_fields.reserve(size_t(names.size()));
    for (const QString &name : names)
        m_fields.emplace_back(from.fieldByName(name).index(), to.fieldByName(name).index());
}

void RowCopy::run()
{
    RecordSetPrivate &source = *m_from->d;
    RecordSetPrivate &target = *m_to->d;
    // Writing the target changes neither which row the source's reads look
    // at nor its state, also when both are one set.
    RowId row = 0;
    bool fromPending = false;
    const bool hasRow = source.readTarget(&row, &fromPending);
    for (const auto &[from, to] : m_fields) {
        target.checkField(to);
        source.checkField(from);
        const FieldKind kind = target.def(to).kind;
        if (kind != source.def(from).kind) {
            Field(m_to, to).assignFrom(Field(m_from, from)); // converted, as the handles would
            continue;
        }
        target.requireEditing(to);
        const RecordSetPrivate::CellView cell =
            hasRow ? source.cellAt(row, fromPending, from) : RecordSetPrivate::CellView();
        if (kind == FieldKind::Text)
            target.storeTextBytes(to, cell.null ? nullptr : cell.text.data, cell.null ? 0 : cell.text.size);
        else
            target.storeNumber(to, cell.null ? 0 : cell.number);
    }
}

} // namespace records
