#pragma once

#include "records/export.h"
#include "records/recordset.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace records {

// Links a record set (or a host query, which is one) to the views that show
// it. Views listen to the Qt signals; the window's own handler for state
// changes is the onStateChange callback, run synchronously so that its
// failures travel to whoever changed the state.
//
// When the set's view updates are suspended the source emits
// suspendedChanged(true) and then nothing while they stay suspended; when
// the last suspension ends it emits suspendedChanged(false), refreshed()
// once, then currentRowChanged(), then stateChange if the state changed
// meanwhile.
class QTR_RECORDS_EXPORT DataSource : public QObject
{
    Q_OBJECT

public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;
    DataSource(const DataSource &) = delete;
    DataSource &operator=(const DataSource &) = delete;

    void setDataSet(RecordSet *set);
    RecordSet *dataSet() const;
    RecordSet::State state() const;              // Inactive without a set

    std::function<void(DataSource &)> onStateChange;

    // Called by the linked set only. notifyStateChange() emits
    // stateChanged() and then runs onStateChange, whose exception travels
    // out to the operation that changed the state. setDataSet() emits
    // refreshed() and stateChanged() (it runs no callback).
    void notifyStateChange();
    void notifyRefresh();                // rows shown changed as a whole
    void notifyRowChanged(int shownRow); // one row's values changed
    void notifyCurrentRowChanged(int shownRow);
    // The first suspension began (true) or the last one is ending (false,
    // before the refresh).
    void notifySuspended(bool suspended);

Q_SIGNALS:
    void stateChanged();
    void refreshed();
    void rowChanged(int shownRow);
    void currentRowChanged(int shownRow);
    // View updates of the set were suspended (true) or resumed (false).
    // Views hold their painting meanwhile: the set changes under them and
    // they hear nothing of it until the refresh that follows the resume.
    void suspendedChanged(bool suspended);

private:
    QPointer<RecordSet> m_set;
};

} // namespace records
