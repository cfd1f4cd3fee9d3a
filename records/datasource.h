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
// Nothing is reported while the set's view updates are suspended; when the
// last suspension ends the source emits refreshed() once, then
// currentRowChanged(), then stateChange if the state changed meanwhile.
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

Q_SIGNALS:
    void stateChanged();
    void refreshed();
    void rowChanged(int shownRow);
    void currentRowChanged(int shownRow);

private:
    QPointer<RecordSet> m_set;
};

} // namespace records
