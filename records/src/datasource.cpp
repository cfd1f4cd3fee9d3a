/*
 * Links a record set to its listeners by registering with the set and turning notify calls into Qt
 * signals. Both the destructor and setDataSet detach from the old set first, so it does not keep a
 * pointer to a source that has left it.
 */
#include "records/datasource.h"

namespace records {

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    if (m_set)
        m_set->detachDataSource(this);
}

void DataSource::setDataSet(RecordSet *set)
{
    // Setting the same set again neither registers twice nor emits signals.
    if (set == m_set)
        return;
    if (m_set)
        m_set->detachDataSource(this);
    m_set = set;
    if (set)
        set->attachDataSource(this);
    // Views re-read everything: a new set, or none.
    Q_EMIT refreshed();
    Q_EMIT stateChanged();
}

RecordSet *DataSource::dataSet() const
{
    return m_set;
}

RecordSet::State DataSource::state() const
{
    return m_set ? m_set->state() : RecordSet::State::Inactive;
}

// The signal goes out before the callback, so directly connected slots have run by the time
// onStateChange is called.
void DataSource::notifyStateChange()
{
    Q_EMIT stateChanged();
    if (onStateChange)
        onStateChange(*this);
}

void DataSource::notifyRefresh()
{
    Q_EMIT refreshed();
}

void DataSource::notifyRowChanged(int shownRow)
{
    Q_EMIT rowChanged(shownRow);
}

void DataSource::notifyCurrentRowChanged(int shownRow)
{
    Q_EMIT currentRowChanged(shownRow);
}

void DataSource::notifySuspended(bool suspended)
{
    Q_EMIT suspendedChanged(suspended);
}

} // namespace records
