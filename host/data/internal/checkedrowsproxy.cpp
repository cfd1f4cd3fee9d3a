/*
 * Overlays a set of checked row numbers on an identity proxy: reads and writes of the check state
 * in column 0 are answered from the set, and other reads pass to the source.
 */
#include "data/internal/checkedrowsproxy.h"

#include <algorithm>

namespace host::internal {

CheckedRowsProxy::CheckedRowsProxy(QObject *parent) : QIdentityProxyModel(parent)
{
}

void CheckedRowsProxy::setChecked(int sourceRow, bool checked)
{
    // A row out of range or already in the wanted state is ignored, so views get no needless
    // change signal.
    if (sourceRow < 0 || sourceRow >= rowCount() || isChecked(sourceRow) == checked)
        return;
    if (checked)
        m_checked.insert(sourceRow);
    else
        m_checked.remove(sourceRow);
    const QModelIndex cell = index(sourceRow, 0);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

QList<int> CheckedRowsProxy::checkedRows() const
{
    // QSet keeps no order, hence the sort.
    QList<int> rows(m_checked.cbegin(), m_checked.cend());
    std::sort(rows.begin(), rows.end());
    return rows;
}

Qt::ItemFlags CheckedRowsProxy::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QIdentityProxyModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CheckedRowsProxy::data(const QModelIndex &index, int role) const
{
    if (role == Qt::CheckStateRole && index.isValid() && index.column() == 0)
        return isChecked(mapToSource(index).row()) ? Qt::Checked : Qt::Unchecked;
    return QIdentityProxyModel::data(index, role);
}

bool CheckedRowsProxy::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Other edits are refused, so nothing is written to the source through this proxy.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0)
        return false;
    // Only Qt::Checked checks the row; any other value, partially checked included, unchecks it.
    setChecked(mapToSource(index).row(), value.toInt() == Qt::Checked);
    return true;
}

} // namespace host::internal
