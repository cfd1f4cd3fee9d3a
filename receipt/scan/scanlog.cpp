/*
 * Stores log lines newest first for a list view. Every add shifts the older lines down a row, so a
 * line is later found by the id that add returned, not by its row. Changes are wrapped in the
 * model's begin and end calls, which keep attached views in step.
 */
#include "receipt/scan/scanlog.h"

#include <QBrush>
#include <QColor>

ScanLog::ScanLog(QObject *parent) : QAbstractListModel(parent) {}

quint64 ScanLog::add(const QString &code, const QString &outcome, bool ok)
{
    if (m_entries.size() >= capacity) {
        // At 500 lines, row 499 goes first, so the insertion below brings the total back to 500.
        beginRemoveRows(QModelIndex(), capacity - 1, int(m_entries.size()) - 1);
        m_entries.resize(capacity - 1);
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, 0);
    // Ids keep rising after a clear, so an old id cannot match a newer line.
    const quint64 id = m_nextId++;
    m_entries.prepend({id, {QTime::currentTime(), code, outcome, ok, false}});
    endInsertRows();
    return id;
}

void ScanLog::markUndone(quint64 id)
{
    for (int row = 0; row < m_entries.size(); ++row) {
        // An id whose line was already dropped matches nothing, and the call has no effect.
        if (m_entries.at(row).id == id) {
            m_entries[row].entry.undone = true;
            const QModelIndex changed = index(row);
            emit dataChanged(changed, changed);
            return;
        }
    }
}

void ScanLog::clear()
{
    beginResetModel();
    m_entries.clear();
    endResetModel();
}

QString ScanLog::lineOf(const Entry &entry)
{
    QString line =
        QStringLiteral("%1  %2  %3")
            .arg(entry.time.toString(QStringLiteral("HH:mm:ss")), entry.code, entry.outcome);
    if (entry.undone)
        line += QStringLiteral(" (desfeita)");
    return line;
}

int ScanLog::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ScanLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &e = m_entries.at(index.row()).entry;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return lineOf(e);
    case Qt::ForegroundRole:
        // Undone is tested first, so grey wins over red.
        if (e.undone)
            return QBrush(QColor(Qt::gray));
        return e.ok ? QVariant() : QVariant(QBrush(QColor(Qt::red)));
    default: return {};
    }
}
