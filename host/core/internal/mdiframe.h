#pragma once

#include <QMdiSubWindow>

namespace host::internal {

// The MDI sub-window around a work window. It knows when it is being
// destroyed, so the work window it holds does not delete it a second time.
class MdiFrame : public QMdiSubWindow
{
    Q_OBJECT

public:
    explicit MdiFrame(QWidget *parent = nullptr);
    ~MdiFrame() override;

    bool dying() const { return m_dying; }

private:
    bool m_dying = false;
};

} // namespace host::internal
