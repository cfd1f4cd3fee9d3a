#include "core/internal/mdiframe.h"

namespace host::internal {

MdiFrame::MdiFrame(QWidget *parent)
    : QMdiSubWindow(parent)
{
}

MdiFrame::~MdiFrame()
{
    m_dying = true;
}

} // namespace host::internal
