/*
 * Presents a record set as a flat read-only table, fetching counts, texts, labels and alignments
 * from the set at each request. The set is held by a guarded pointer, so once it is destroyed the
 * model reports no rows or columns instead of reading freed memory.
 */
#include "data/internal/recordrowsmodel.h"

#include "records/recordset.h"

namespace host::internal {

RecordRowsModel::RecordRowsModel(records::RecordSet *set, QObject *parent)
    : QAbstractTableModel(parent), m_set(set)
{
}

int RecordRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent asks for the children of a cell, and a flat table has none.
    if (parent.isValid() || !m_set || !m_set->isOpen())
        return 0;
    return m_set->recordCount();
}

int RecordRowsModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_set)
        return 0;
    return m_set->fieldCount();
}

QVariant RecordRowsModel::data(const QModelIndex &index, int role) const
{
    // The row is compared with the present count, so an index left over from a longer set gives an
    // empty value.
    if (!index.isValid() || !m_set || index.row() >= rowCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_set->displayText(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(m_set->layout().fields.at(index.column()).effectiveAlignment()
                                   | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant RecordRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_set)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal && section >= 0 && section < m_set->fieldCount())
        return m_set->layout().fields.at(section).label();
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace host::internal
