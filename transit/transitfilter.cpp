/*
 * Decides which transit rows are shown and by which value they sort. Each setter stores its
 * criterion and invalidates the filter, which makes Qt ask filterAcceptsRow() again; a row must
 * pass every criterion that is not empty.
 */
#include "transit/transitfilter.h"

TransitFilter::TransitFilter(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setSortRole(SortRole);
}

void TransitFilter::setPair(const QString &sending, const QString &receiving)
{
    m_sending = sending.trimmed();
    m_receiving = receiving.trimmed();
    invalidateFilter();
}

void TransitFilter::setBand(const QString &band)
{
    m_band = band;
    invalidateFilter();
}

QString TransitFilter::bandOf(int days)
{
    // The upper bounds are inclusive and tested in rising order: 7 gives "3-7" and 8 gives "8-30".
    // A negative age would fall into "0-2".
    if (days <= 2)
        return QStringLiteral("0-2");
    if (days <= 7)
        return QStringLiteral("3-7");
    if (days <= 30)
        return QStringLiteral("8-30");
    return QStringLiteral("31+");
}

bool TransitFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *rows = sourceModel();
    auto text = [&](int column) { return rows->index(sourceRow, column, sourceParent).data().toString(); };
    if (!m_sending.isEmpty() && text(Sending) != m_sending)
        return false;
    if (!m_receiving.isEmpty() && text(Receiving) != m_receiving)
        return false;
    if (!m_band.isEmpty()
        && bandOf(rows->index(sourceRow, Age, sourceParent).data(SortRole).toInt()) != m_band)
        return false;
    return true;
}
