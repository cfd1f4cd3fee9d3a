#pragma once

#include "records/datasource.h"
#include "records/export.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace records {

// A table model over a data source for the grids. Rows are the rows shown by
// the source's set; columns are fields found by name (a name the set lacks
// gives an empty column). DisplayRole is the field's display text,
// EditRole the raw value (both an invalid QVariant for a null cell),
// TextAlignmentRole the field's alignment (vertically centred).
//
// The current row is followed both ways: currentRowChanged() when the set
// moves, setCurrentRow() to move the set (which runs the set's afterScroll
// and may throw records::Error or whatever that callback throws). While the
// set's view updates are suspended the model neither changes nor follows;
// it refreshes once when the last suspension ends.
class QTR_RECORDS_EXPORT RecordSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RecordSetModel(DataSource *source, QObject *parent = nullptr);
    ~RecordSetModel() override;

    void setColumnFields(const QStringList &fieldNames);
    QStringList columnFields() const;
    int columnOfField(const QString &fieldName) const; // -1 when absent
    DataSource *dataSource() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    int currentRow() const;
    void setCurrentRow(int row);

Q_SIGNALS:
    void currentRowChanged(int row);

private:
    void rebind();
    QPointer<DataSource> m_source;
    QStringList m_fieldNames;
    QList<int> m_fieldIndexes;
    int m_rows = 0;
};

} // namespace records
