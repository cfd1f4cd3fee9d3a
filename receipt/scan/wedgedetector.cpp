/*
 * Key events reach the detector by two paths, the application filter and the host's tap, and both
 * end in takePress(), which grows m_held and m_text together or closes the run. A closed run is
 * either emitted through scanned() with its held events discarded, or goes through flush() to
 * deliverHeld(), which sends clones to the original receivers. The single-shot timer, a slower
 * key, a focus change and switching off all lead to that same flush. While clones are being sent
 * m_delivering is set, so the filter lets them pass instead of holding them again.
 */
#include "receipt/scan/wedgedetector.h"

#include "host/keytap.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScopedValueRollback>
#include <QWidget>

namespace {

bool isTerminator(const QKeyEvent *key)
{
    const int k = key->key();
    return (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Tab)
           && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// A key that types one visible character: what a scanner sends of a code.
bool isPrintable(const QKeyEvent *key)
{
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    // Shift is allowed, so capitals count, and so does a space. A key without text, or whose text
    // takes two UTF-16 units, does not.
    return text.size() == 1 && text.at(0).isPrint();
}

qint64 monotonicMs()
{
    // Starts at the first call, so its values only serve to be subtracted from each other.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

// The busy gate's tap: the same rule, for keys the gate would drop.
class WedgeDetector::GateTap : public QObject
{
public:
    explicit GateTap(WedgeDetector *detector) : m_detector(detector) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_detector->refreshGap() || !m_detector->inScope(watched))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::KeyPress)
            return m_detector->takePress(watched, key, true);
        if (event->type() == QEvent::KeyRelease && m_detector->isHolding()) {
            // Marked as from the gate, so the release is dropped together with its press.
            m_detector->m_held.push_back({watched, std::unique_ptr<QKeyEvent>(key->clone()), true});
            return true;
        }
        return false;
    }

private:
    WedgeDetector *m_detector;
};

WedgeDetector::WedgeDetector(QWidget *window, QObject *parent)
    : QObject(parent), m_window(window), m_gateTap(std::make_unique<GateTap>(this))
{
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &WedgeDetector::flush);
}

WedgeDetector::~WedgeDetector()
{
    // Takes the tap back from the host before m_gateTap is destroyed.
    setEnabled(false);
}

void WedgeDetector::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on) {
        qApp->installEventFilter(this);
        host::addBusyKeyTap(m_gateTap.get());
        return;
    }
    // Must come before the filters go, while the detector can still hand over what it holds.
    flush();
    qApp->removeEventFilter(this);
    host::removeBusyKeyTap(m_gateTap.get());
}

void WedgeDetector::flush()
{
    m_timeout.stop();
    deliverHeld();
}

bool WedgeDetector::isWindowActive() const
{
    if (!m_window || !m_window->isVisible())
        return false;
    for (QWidget *w = m_window; w; w = w->parentWidget()) {
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub->mdiArea() && sub->mdiArea()->currentSubWindow() == sub;
    }
    return true;
}

bool WedgeDetector::inScope(QObject *watched) const
{
    // The application filter also sees the key on its way through the native window object;
    // counting only widgets keeps one key from entering the run twice.
    if (!m_window || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget == m_window || m_window->isAncestorOf(widget))
        return true;
    // A box or chooser over the window: the keys meant for the window's
    // work reach it while it is up.
    QWidget *top = widget->window();
    return (top == QApplication::activeModalWidget() || top == QApplication::activePopupWidget()
            || (top->isModal() && top->isVisible()))
           && isWindowActive();
}

bool WedgeDetector::refreshGap()
{
    if (!m_gapSource)
        return true;
    const int gap = m_gapSource();
    if (gap <= 0) {
        flush();
        return false;
    }
    m_gapMs = gap;
    return true;
}

qint64 WedgeDetector::timeOf(const QKeyEvent *key) const
{
    // Events made by a program usually carry no timestamp.
    if (key->timestamp() != 0)
        return qint64(key->timestamp());
    return m_clock ? m_clock() : monotonicMs();
}

bool WedgeDetector::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Held typing goes where it was typed before the focus moves on or a
    // click acts.
    if (isHolding() && !m_delivering
        && (type == QEvent::FocusAboutToChange || type == QEvent::MouseButtonPress)) {
        flush();
        return false;
    }
    if (m_delivering
        || (type != QEvent::KeyPress && type != QEvent::KeyRelease
            && type != QEvent::ShortcutOverride)
        || !refreshGap() || !inScope(watched))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    switch (type) {
    case QEvent::ShortcutOverride: {
        // Held keys and a scan's end must not run a shortcut first (a
        // dialog's Enter); the press that follows is decided below.
        const bool scanEnd = isTerminator(key) && m_text.size() >= m_minLength
                             && timeOf(key) - m_lastTime <= m_gapMs;
        if (isPrintable(key) || scanEnd) {
            // Accepting the override makes Qt send the key as an ordinary press rather than look
            // for a shortcut.
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease:
        // A release waits behind its held press so that the widget gets them in order; it neither
        // joins m_text nor restarts the timer.
        if (isHolding() && !key->isAutoRepeat()) {
            m_held.push_back({watched, std::unique_ptr<QKeyEvent>(key->clone()), false});
            return true;
        }
        return false;
    default: return takePress(watched, key, false);
    }
}

bool WedgeDetector::takePress(QObject *watched, QKeyEvent *key, bool fromGate)
{
    const qint64 now = timeOf(key);
    // The limit is inclusive: with a gap of 30, a key 30 ms later joins and one 31 ms later does
    // not. m_lastTime outlives its run, hence the isHolding() test.
    const bool inRun = isHolding() && now - m_lastTime <= m_gapMs;
    if (isTerminator(key)) {
        if (inRun && m_text.size() >= m_minLength) {
            // Copied and cleared before the signal, so a slot that lets new keys in starts with an
            // empty run. With the defaults, 1234 typed at 0, 10, 20 and 30 ms and Enter at 40 ms
            // emit "1234"; after only 123 the Enter flushes and goes on.
            const QString code = m_text;
            m_timeout.stop();
            m_held.clear();
            m_text.clear();
            emit scanned(code);
            return true;
        }
        flush();
        return false; // the Enter or Tab goes on, after what was held
    }
    // A key kept down repeats quickly by itself, so repeats may not build a run.
    if (!isPrintable(key) || key->isAutoRepeat()) {
        flush();
        return false;
    }
    if (!inRun)
        flush();
    // Cloned because Qt's event does not outlive this call.
    m_held.push_back({watched, std::unique_ptr<QKeyEvent>(key->clone()), fromGate});
    m_text += key->text();
    m_lastTime = now;
    // One past the gap, since a key exactly m_gapMs later still joins.
    m_timeout.start(m_gapMs + 1);
    return true;
}

void WedgeDetector::deliverHeld()
{
    if (m_held.empty())
        return;
    // Emptied before sending, so a handler that leads back to flush() finds nothing to deliver
    // twice.
    const std::vector<Held> held = std::move(m_held);
    m_held.clear();
    m_text.clear();
    const QScopedValueRollback delivering(m_delivering, true);
    // The receiver is tested at each step because an earlier key may have destroyed it.
    for (const Held &h : held) {
        // What arrived while the gate was closed is dropped, as the gate
        // drops typing; the rest goes where it was typed.
        if (h.fromGate || !h.receiver)
            continue;
        const std::unique_ptr<QKeyEvent> copy(h.event->clone());
        QCoreApplication::sendEvent(h.receiver, copy.get());
    }
}
