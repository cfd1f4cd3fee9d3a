/*
 * Shows a record set, reached through a DataSource, as a Qt table model with one column for each
 * chosen field name. The row count and the resolved field indexes are cached by rebind(), while
 * cells are read from the set on demand. The source's refresh signal resets the model around
 * rebind(), so views see the shape change in one step. Between refreshes the set may differ from
 * the cached shape, which is why data() checks a position against both.
 */
#include "records/recordsetmodel.h"

#include "records/recordset.h"

#include <utility>

namespace records {

RecordSetModel::RecordSetModel(DataSource *source, QObject *parent)
    : QAbstractTableModel(parent), m_source(source)
{
    if (source) {
        connect(source, &DataSource::refreshed, this, [this] {
            beginResetModel();
            rebind();
            endResetModel();
        });
        connect(source, &DataSource::rowChanged, this, [this](int row) {
            // The row is checked against m_rows, the count the views know. Without columns the
            // last column would be -1, which makes no valid index.
            if (row >= 0 && row < m_rows && !m_fieldIndexes.isEmpty())
                Q_EMIT dataChanged(index(row, 0), index(row, int(m_fieldIndexes.size()) - 1));
        });
        connect(source, &DataSource::currentRowChanged, this,
                [this](int row) { Q_EMIT currentRowChanged(row); });
    }
    // No view can be attached yet, so this first binding needs no model reset.
    rebind();
}

RecordSetModel::~RecordSetModel() = default;

void RecordSetModel::rebind()
{
    RecordSet *set = m_source ? m_source->dataSet() : nullptr;
    m_rows = set ? set->recordCount() : 0;
    // A refresh mostly finds the fields where they were: check there first.
    const QList<int> previous = std::exchange(m_fieldIndexes, {});
    m_fieldIndexes.reserve(m_fieldNames.size());
    // Without a set the columns stay, each with index -1: headers then show the field names and
    // there are no rows.
    if (!set) {
        m_fieldIndexes.fill(-1, m_fieldNames.size());
        return;
    }
    const QList<FieldDef> &defs = set->layout().fields;
    for (qsizetype i = 0; i < m_fieldNames.size(); ++i) {
        const QString &name = m_fieldNames.at(i);
        // value() gives -1 past the end of the old list, for instance after setColumnFields() has
        // lengthened it, and the name is then looked up. A hint counts only when the name at that
        // position matches exactly, letter case included.
        const int hint = previous.value(i, -1);
        if (hint >= 0 && hint < defs.size() && defs.at(hint).name == name)
            m_fieldIndexes.append(hint);
        else
            m_fieldIndexes.append(set->fieldIndex(name));
    }
}

void RecordSetModel::setColumnFields(const QStringList &fieldNames)
{
    beginResetModel();
    m_fieldNames = fieldNames;
    rebind();
    endResetModel();
}

QStringList RecordSetModel::columnFields() const
{
    return m_fieldNames;
}

int RecordSetModel::columnOfField(const QString &fieldName) const
{
    // Only the argument is trimmed, not the stored names. When a field is shown twice, the first
    // column wins.
    for (qsizetype i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames.at(i).compare(fieldName.trimmed(), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

DataSource *RecordSetModel::dataSource() const
{
    return m_source;
}

int RecordSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int RecordSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fieldNames.size());
}

QVariant RecordSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_fieldIndexes.size())
        return {};
    RecordSet *set = m_source ? m_source->dataSet() : nullptr;
    const int field = m_fieldIndexes.at(index.column());
    // While updates are suspended the set may hold fewer rows than the
    // model last showed: such rows read as empty until the refresh.
    if (!set || field < 0 || field >= set->fieldCount() || index.row() >= set->recordCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (set->isNull(index.row(), field))
            return {};
        return set->displayText(index.row(), field);
    case Qt::EditRole:
        return set->value(index.row(), field);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment(set->layout().fields.at(field).effectiveAlignment() | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant RecordSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= m_fieldNames.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    RecordSet *set = m_source ? m_source->dataSet() : nullptr;
    const int field = section < m_fieldIndexes.size() ? m_fieldIndexes.at(section) : -1;
    if (set && field >= 0 && field < set->fieldCount())
        return set->layout().fields.at(field).label();
    // A column whose field is not resolved is headed by the name it was asked for.
    return m_fieldNames.at(section);
}

int RecordSetModel::currentRow() const
{
    RecordSet *set = m_source ? m_source->dataSet() : nullptr;
    return set ? set->currentRow() : -1;
}

void RecordSetModel::setCurrentRow(int row)
{
    RecordSet *set = m_source ? m_source->dataSet() : nullptr;
    // Rows out of range are ignored, not reported. Dropping the current row as well keeps a view
    // that answers currentRowChanged by selecting that same row from starting another move.
    if (!set || !set->isOpen() || row < 0 || row >= set->recordCount() || row == set->currentRow())
        return;
    set->moveTo(row);
}

} // namespace records
