#include "host/modal.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

namespace host {

int runModal(QDialog &dialog)
{
    QPointer<QWidget> previous = QApplication::activeWindow();
    const int result = dialog.exec();
    // Platforms differ in what becomes active when a modal box closes (the
    // offscreen one activates nothing); the window that opened it must get
    // its activation back, as the platform's forms did.
    if (previous && previous != &dialog && previous->isVisible())
        previous->activateWindow();
    return result;
}

} // namespace host
