#include "core/internal/mdiframe.h"

namespace host::internal {

MdiFrame::MdiFrame(QWidget *parent)
    : QMdiSubWindow(parent)
{
    // The frame is never a stop of Tab. QMdiSubWindow keeps the reason it
    // last took the focus for and replays it at every activation: after a
    // Tab once landed on the frame, each message box that closed over the
    // window would pass the focus on to the next field, leaving the one the
    // box sent the clerk back to, whose exit rule then showed the box again.
    setFocusPolicy(Qt::ClickFocus);
}

MdiFrame::~MdiFrame()
{
    m_dying = true;
}

} // namespace host::internal
