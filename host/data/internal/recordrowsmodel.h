#pragma once

#include <QAbstractTableModel>
#include <QPointer>

namespace records {
class RecordSet;
}

namespace host::internal {

// The rows a record set shows, read-only, for the choosers: one column per
// field under its display label, the cells as the set displays them. Reads
// the set live (no copy); the set must not change while a chooser runs.
class RecordRowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RecordRowsModel(records::RecordSet *set, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QPointer<records::RecordSet> m_set;
};

} // namespace host::internal
