#include "core/internal/inputgate.h"

#include "host/keytap.h"

#include <QApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <QWidget>

namespace host {

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool isKey(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease
           || type == QEvent::ShortcutOverride;
}

QList<QPointer<QObject>> &keyTaps()
{
    static QList<QPointer<QObject>> taps;
    return taps;
}

// Offers a key event about to be dropped to the taps; true when one took it.
bool tapped(QObject *watched, QEvent *event)
{
    QList<QPointer<QObject>> &taps = keyTaps();
    taps.removeAll(nullptr);
    const QList<QPointer<QObject>> now = taps; // a tap may add or remove taps
    for (const QPointer<QObject> &tap : now) {
        if (tap && tap->eventFilter(watched, event))
            return true;
    }
    return false;
}

} // namespace

void addBusyKeyTap(QObject *tap)
{
    if (tap && !keyTaps().contains(tap))
        keyTaps().append(tap);
}

void removeBusyKeyTap(QObject *tap)
{
    keyTaps().removeAll(tap);
}

namespace internal {

InputGate &InputGate::instance()
{
    static InputGate gate;
    return gate;
}

void InputGate::close()
{
    // Without widgets there is no input to hold back.
    if (m_closed || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    m_closed = true;
    m_modalAtClose = QApplication::activeModalWidget();
    QCoreApplication::instance()->installEventFilter(this);
}

void InputGate::open()
{
    if (!m_closed)
        return;
    drain();
    reset();
}

void InputGate::reset()
{
    if (!m_closed)
        return;
    m_closed = false;
    m_modalAtClose = nullptr;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void InputGate::drain()
{
    if (!m_closed || !QCoreApplication::instance())
        return;
    // Nothing is admitted while draining: all that is pending arrived while
    // the work ran. Timers and sockets wait for the event loop, which also
    // keeps the server link's socket out of it.
    QScopedValueRollback noAdmission(m_admissions, 0);
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers
                                    | QEventLoop::X11ExcludeTimers);
}

bool InputGate::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_closed || !isUserInput(event->type()))
        return false;
    // Widgets only (and shortcuts, which go to actions): the windows below
    // them keep their own book of buttons and grabs.
    if (!watched->isWidgetType() && event->type() != QEvent::Shortcut)
        return false;
    if (admitted(watched))
        return false;
    if (isKey(event->type()))
        tapped(watched, event);
    return true;
}

bool InputGate::admitted(QObject *watched) const
{
    if (m_admissions == 0 || !watched->isWidgetType())
        return false;
    QWidget *window = static_cast<QWidget *>(watched)->window();
    if (window == QApplication::activePopupWidget())
        return true;
    return window == QApplication::activeModalWidget() && window != m_modalAtClose;
}

InputGate::Admission::Admission()
{
    InputGate &gate = instance();
    if (gate.m_closed)
        gate.drain();
    ++gate.m_admissions;
}

InputGate::Admission::~Admission()
{
    --instance().m_admissions;
}

} // namespace internal

} // namespace host
