#pragma once

#include <QIdentityProxyModel>
#include <QList>
#include <QSet>

namespace host::internal {

// Adds a check box to the first column of each row of its source model;
// the checks are kept here, by source row, and the source is not changed.
class CheckedRowsProxy : public QIdentityProxyModel
{
    Q_OBJECT

public:
    explicit CheckedRowsProxy(QObject *parent = nullptr);

    void setChecked(int sourceRow, bool checked);
    bool isChecked(int sourceRow) const { return m_checked.contains(sourceRow); }
    QList<int> checkedRows() const; // ascending

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    QSet<int> m_checked;
};

} // namespace host::internal
