#include "core/internal/mdiframe.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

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

    // Ctrl+F4 belongs to the work window's "Sair" (ChildWindowBase), on
    // every platform; the frame keeps its other close keys.
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    if (QMenu *menu = systemMenu()) {
        for (QAction *action : menu->actions()) {
            QList<QKeySequence> keys = action->shortcuts();
            if (keys.removeAll(ctrlF4) > 0)
                action->setShortcuts(keys);
        }
    }
}

MdiFrame::~MdiFrame()
{
    m_dying = true;
}

} // namespace host::internal
