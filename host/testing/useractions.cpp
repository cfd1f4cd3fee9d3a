/*
 * Drives widgets as a user would, through activation, focus, keys and mouse clicks sent with
 * QTest. Each action ends by settling the event queue, so the caller sees its consequences,
 * deferred deletions included. The window functions return false on a null window or a timeout.
 */
#include "host/testing/useractions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

namespace host::testing {

void settle(int milliseconds)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (milliseconds > 0)
        QTest::qWait(milliseconds);
    // processEvents leaves deferred deletions alone when called outside an event loop, so they are
    // sent by name. The last round then handles whatever the deletions posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool showAndActivate(QWidget *window, int timeoutMs)
{
    if (!window)
        return false;
    QWidget *top = window->window();
    if (!top->isVisible())
        top->show();
    // Activation is tried only once the window is exposed; each of the two waits may take the full
    // timeout.
    if (!QTest::qWaitForWindowExposed(top, timeoutMs))
        return false;
    return activate(top, timeoutMs);
}

bool activate(QWidget *window, int timeoutMs)
{
    if (!window)
        return false;
    QWidget *top = window->window();
    top->activateWindow();
    const bool active = QTest::qWaitForWindowActive(top, timeoutMs);
    settle();
    return active;
}

void focusByUser(QWidget *widget)
{
    if (!widget)
        return;
    // Keyboard focus takes effect only in an active window, so that comes first.
    if (!widget->window()->isActiveWindow())
        activate(widget->window());
    widget->setFocus(Qt::MouseFocusReason);
    settle();
}

void pressTab(QWidget *anyWidgetOfWindow, bool backwards)
{
    QWidget *top = anyWidgetOfWindow->window();
    // With no focus widget in the window, the key goes to the window itself.
    QWidget *target = top->focusWidget() ? top->focusWidget() : top;
    QTest::keyClick(target, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    settle();
}

void typeText(QWidget *widget, const QString &text)
{
    // Focus is moved only if it is elsewhere, so a second call types on from where the first
    // stopped.
    if (QApplication::focusWidget() != widget)
        focusByUser(widget);
    QTest::keyClicks(widget, text);
    settle();
}

void pressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(widget, key, modifiers);
    settle();
}

// QTest takes a null position, which includes 0,0, as the widget's centre.
void click(QWidget *widget, QPoint position)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    settle();
}

void doubleClick(QWidget *widget, QPoint position)
{
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, position);
    settle();
}

} // namespace host::testing
