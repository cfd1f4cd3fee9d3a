#pragma once

#include <QSortFilterProxyModel>
#include <QString>

// The transit list as the clerk filters and sorts it: by pair (sending and
// receiving branch, each blank for any) and by age band ("0-2", "3-7",
// "8-30", "31+"; blank for any). Sorting follows each column's sort value
// (TransitFilter::SortRole), so dates, ages and amounts sort as such and not
// as their texts.
class TransitFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    // Columns of the list, in this order.
    enum Column { Sending, Receiving, Entry, Number, Series, Exit, Age, Value, Items, ColumnCount };
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit TransitFilter(QObject *parent = nullptr);

    void setPair(const QString &sending, const QString &receiving);
    void setBand(const QString &band);

    // The band of an age in whole days.
    static QString bandOf(int days);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_sending;
    QString m_receiving;
    QString m_band;
};
