/*
 * Holds one cursor value for the whole process and mirrors it to Qt's override cursor stack. An
 * unknown value throws before anything changes; otherwise the observer is told last, even when the
 * value is the same as before.
 */
#include "host/screen.h"

#include "host/errors.h"

#include <QCursor>
#include <QGuiApplication>

namespace host {

namespace {
int cursorValue = crDefault;
bool overridePlaced = false; // whether the wait cursor on Qt's stack is ours
std::function<void(int)> observer;
} // namespace

void SetScreenCursor(int cursor)
{
    if (cursor != crDefault && cursor != crHourGlass)
        throw Failure(QStringLiteral("Cursor de tela desconhecido: %1.").arg(cursor));
    const bool gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    // Two crHourGlass calls in a row push one entry, so a single crDefault removes it. Without a
    // GUI application only the value is kept.
    if (cursor == crHourGlass && !overridePlaced && gui) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        overridePlaced = true;
    } else if (cursor == crDefault && overridePlaced) {
        if (gui)
            QGuiApplication::restoreOverrideCursor();
        overridePlaced = false;
    }
    cursorValue = cursor;
    if (observer)
        observer(cursor);
}

int ScreenCursor()
{
    return cursorValue;
}

std::function<void(int)> setScreenCursorObserver(std::function<void(int)> next)
{
    std::function<void(int)> previous = std::move(observer);
    observer = std::move(next);
    return previous;
}

} // namespace host
